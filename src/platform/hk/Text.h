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

// The form in which texts are searched: NFC, case-folded, accents and other combining marks
// left out, so that "entree" finds "Entrée" and "LAMPE" finds "lampe". Invalid UTF-8 keeps
// its bytes (ASCII letters lowered). Only for finding text, never for showing or ordering it.
std::string searchKey(std::string_view s);

// Whether a name has no visible character: empty, or only white space (any Unicode space
// separator, line or paragraph separator), control characters (tab, line feed ...) and
// invisible format characters (zero-width space, word joiner, byte-order mark ...). The one
// test of every name the platform takes. Invalid UTF-8 is not blank: its bytes are kept and
// shown replaced, so they are something to see.
bool isBlank(std::string_view s);

}  // namespace hk::text
