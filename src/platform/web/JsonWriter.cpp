/*
 * Appends JSON tokens to a growing buffer through raw pointers. Each value writer asks for room
 * for its longest possible text, writes without further bounds checks, and hands the end pointer
 * to endValue. Strings and escaped keys share writeEscaped, which copies plain runs whole and
 * replaces invalid UTF-8. The size asked for must cover the worst case, or the writes would run
 * past the room obtained.
 */
#include "platform/web/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace web {

namespace {

// What a byte needs when written in a JSON string: nothing, an escape, or (from 0x80 up) a
// check that it starts valid UTF-8.
enum ByteClass : unsigned char { plainByte, escapedByte, highByte };

// Built at compile time, so classifying a byte is one table lookup. 0x7F counts as plain, since
// JSON does not require it to be escaped.
constexpr auto byteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        classes[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' ? escapedByte
                                               : c >= 0x80                         ? highByte
                                                                                   : plainByte;
    }
    return classes;
}();

// This also covers invalid UTF-8, where one bad byte grows to the three bytes of U+FFFD.
constexpr std::size_t worstCaseEscapedBytesPerByte = 6;  // "\u00XX"

// The length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes there
// are not one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF,
// or a sequence cut short).
std::size_t validSequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise go past the end of a truncated
    // sequence.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

void JsonWriter::grow(std::size_t n) {
    // Doubling keeps repeated appends cheap: with size_ 250, n 100 and 256 bytes held, wanted is
    // max(350, 512) = 512. The resize may move the buffer, so pointers taken earlier become
    // invalid.
    std::size_t wanted = std::max(size_ + n, out_.size() * 2);
    out_.resize(std::max<std::size_t>(wanted, 256));
}

// The caller must have reserved worstCaseEscapedBytesPerByte for each byte of text; returns the
// position after the last byte written.
char* JsonWriter::writeEscaped(char* p, std::string_view text) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text is plain: copy each run of it at once.
        std::size_t run = i;
        while (run < text.size() && byteClasses[static_cast<unsigned char>(text[run])] == plainByte) ++run;
        if (run != i) {
            std::memcpy(p, text.data() + i, run - i);
            p += run - i;
            i = run;
            if (i == text.size()) break;
        }
        auto c = static_cast<unsigned char>(text[i]);
        switch (byteClasses[c]) {
            case highByte:
                if (std::size_t length = validSequenceLength(text, i)) {
                    std::memcpy(p, text.data() + i, length);
                    p += length;
                    i += length;
                } else {
                    std::memcpy(p, "\xEF\xBF\xBD", 3);  // U+FFFD
                    p += 3;
                    // Skips one byte only, so good text after a broken sequence survives: E2 82 41
                    // gives two U+FFFD and then "A".
                    ++i;
                }
                continue;
            default: break;
        }
        *p++ = '\\';
        switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                std::memcpy(p, "u00", 3);
                p += 3;
                *p++ = hexDigits[c >> 4];
                *p++ = hexDigits[c & 0xF];
        }
        ++i;
    }
    return p;
}

JsonWriter& JsonWriter::escapedKey(std::string_view name) {
    // The 4 extra bytes are the comma, two quotes and the colon.
    char* p = room(name.size() * worstCaseEscapedBytesPerByte + 4);
    if (needsComma_) *p++ = ',';
    *p++ = '"';
    p = writeEscaped(p, name);
    *p++ = '"';
    *p++ = ':';
    endValue(p);
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    char* p = beginValue(text.size() * worstCaseEscapedBytesPerByte + 2);
    *p++ = '"';
    p = writeEscaped(p, text);
    *p++ = '"';
    endValue(p);
    return *this;
}

JsonWriter& JsonWriter::stringOrNull(const std::optional<std::string>& text) {
    // An empty string is still written as ""; only an absent one becomes null.
    return text ? string(std::string_view(*text)) : null();
}

JsonWriter& JsonWriter::number(std::int64_t value) {
    // The longest 64-bit values take 20 characters, so to_chars cannot run out of room.
    char* p = beginValue(24);
    endValue(std::to_chars(p, p + 24, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
    char* p = beginValue(24);
    endValue(std::to_chars(p, p + 24, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) return null();
    char* p = beginValue(32);
    // The shortest text that reads back as the same double.
    endValue(std::to_chars(p, p + 32, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    char* p = beginValue(5);
    if (value) {
        std::memcpy(p, "true", 4);
        p += 4;
    } else {
        std::memcpy(p, "false", 5);
        p += 5;
    }
    endValue(p);
    return *this;
}

JsonWriter& JsonWriter::null() {
    char* p = beginValue(4);
    std::memcpy(p, "null", 4);
    endValue(p + 4);
    return *this;
}

}  // namespace web
