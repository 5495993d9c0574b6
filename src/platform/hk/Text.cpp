#include "platform/hk/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace hk::text {

namespace {

// Text whose every byte is below 0xCC holds no scalar at or above U+0300. Below that point
// every character is already in composed form and none composes with a neighbour, so such
// text is its own NFC form (and invalid bytes in it are compared as they are anyway).
bool isOwnNfc(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0xCC; });
}

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// The NFC form of valid UTF-8; the bytes unchanged when they are not valid UTF-8.
std::string normalized(std::string_view s) {
    utf8proc_uint8_t* out = nullptr;
    utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                      static_cast<utf8proc_ssize_t>(s.size()), &out,
                                      static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
    std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
    if (n < 0) return std::string(s);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
}

}  // namespace

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string searchKey(std::string_view s) {
    auto lowered = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    if (isAscii(s)) return lowered(s);
    utf8proc_uint8_t* out = nullptr;
    utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()), &out,
        static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
    std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
    if (n < 0) return lowered(s);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

std::string nfc(std::string_view s) {
    if (isOwnNfc(s)) return std::string(s);
    return normalized(s);
}

// Each text is compared through its key: the NFC form of valid UTF-8, the raw bytes
// otherwise. Keys give one consistent total order, and UTF-8 byte order of valid text is
// the order of its scalar values.
std::strong_ordering compare(std::string_view a, std::string_view b) {
    if (a == b) return std::strong_ordering::equal;
    const bool ownA = isOwnNfc(a), ownB = isOwnNfc(b);
    if (ownA && ownB) return bytewise(a, b);
    std::string keyA = ownA ? std::string() : normalized(a);
    std::string keyB = ownB ? std::string() : normalized(b);
    return bytewise(ownA ? a : std::string_view(keyA), ownB ? b : std::string_view(keyB));
}

bool equal(std::string_view a, std::string_view b) { return compare(a, b) == 0; }

bool isBlank(std::string_view s) {
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    auto left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t scalar = 0;
        utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &scalar);
        if (length <= 0) return false;
        bytes += length;
        left -= length;
        // The separators (Zs, Zl, Zp), the controls (Cc: tab, line feed ... draw nothing) and
        // the format characters (Cf).
        switch (utf8proc_category(scalar)) {
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
            continue;
        default:
            break;
        }
        // Characters that draw nothing although their category says otherwise: the Hangul
        // fillers, the combining grapheme joiner and the variation selectors.
        if (scalar == 0x115F || scalar == 0x1160 || scalar == 0x3164 || scalar == 0xFFA0 || scalar == 0x034F ||
            (scalar >= 0xFE00 && scalar <= 0xFE0F) || (scalar >= 0xE0100 && scalar <= 0xE01EF))
            continue;
        return false;
    }
    return true;
}

}  // namespace hk::text
