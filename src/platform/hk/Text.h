#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace hk::text {

// The one text comparison of names and type identifiers in the whole system:
// equality is canonical equivalence (NFC forms are equal), order is the
// lexicographic order of the Unicode scalar values of the NFC forms. No locale,
// no case folding. Invalid UTF-8 is compared byte for byte.
std::string nfc(std::string_view s);
bool equal(std::string_view a, std::string_view b);
std::strong_ordering compare(std::string_view a, std::string_view b);
inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

// Comparison when one or both sides are already NFC (cheap: no allocation when ASCII).
bool isAscii(std::string_view s);

}  // namespace hk::text
