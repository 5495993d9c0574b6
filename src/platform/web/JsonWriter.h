#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// Writes JSON text straight into a string, without building a document first: the frame
// encoder writes every frame with it, many times a second, so there is no tree of nodes to
// allocate and free. Commas are placed by the writer; the caller names keys in objects and
// writes values in order. The text is complete when the writer is finished (finish(), or
// its destructor).
//
// Strings are written as UTF-8 with the escapes JSON requires (quote, backslash, control
// characters); a byte that is not part of valid UTF-8 is written as U+FFFD, so a frame is
// always valid JSON whatever a name contains. Numbers that JSON cannot carry (NaN, infinity)
// are written as null.
class JsonWriter {
public:
    // Appends to out.
    explicit JsonWriter(std::string& out) : out_(out), size_(out.size()) {}
    // Writes into out from byte `at` on, using what lies beyond as room (out's existing
    // length is taken as room to write into, so nothing is allocated while it lasts).
    JsonWriter(std::string& out, std::size_t at) : out_(out), size_(at) {}
    ~JsonWriter() { finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Trims the string to the text written so far (the writer writes ahead into spare room).
    void finish() { out_.resize(size_); }

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }

    // The key of the next value in the enclosing object. Keys are the writer's caller's own
    // names, written as they are: a key with a quote, a backslash or a control character in
    // it would make invalid JSON, so keys that come from outside go through escapedKey().
    template <std::size_t N>
    JsonWriter& key(const char (&name)[N]) {
        constexpr std::size_t length = N - 1;
        char* p = room(length + 4);
        if (needsComma_) *p++ = ',';
        *p++ = '"';
        std::memcpy(p, name, length);
        p += length;
        *p++ = '"';
        *p++ = ':';
        size_ = static_cast<std::size_t>(p - out_.data());
        afterKey_ = true;
        return *this;
    }
    JsonWriter& escapedKey(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& stringOrNull(const std::optional<std::string>& text);  // null when absent
    JsonWriter& number(std::int64_t value);
    JsonWriter& number(std::uint64_t value);
    JsonWriter& number(int value) { return number(static_cast<std::int64_t>(value)); }
    JsonWriter& number(double value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();

private:
    // Room for n more bytes at the end of the text, returned as where to write them.
    char* room(std::size_t n) {
        if (size_ + n > out_.size()) grow(n);
        return out_.data() + size_;
    }
    void grow(std::size_t n);
    // Writes escaped text at p (room for 6 bytes per byte of text must be there); returns the end.
    static char* writeEscaped(char* p, std::string_view text);

    // A value follows a key directly, or the previous value in its container after a comma.
    // One flag is enough: a container just opened has no value yet, and a container just
    // closed is itself the previous value of the one around it.
    char* beginValue(std::size_t n) {
        char* p = room(n + 1);
        if (needsComma_ && !afterKey_) *p++ = ',';
        afterKey_ = false;
        needsComma_ = true;
        return p;
    }
    void endValue(char* p) { size_ = static_cast<std::size_t>(p - out_.data()); }
    JsonWriter& open(char bracket) {
        char* p = beginValue(1);
        *p++ = bracket;
        endValue(p);
        needsComma_ = false;
        return *this;
    }
    JsonWriter& close(char bracket) {
        char* p = room(1);
        *p++ = bracket;
        endValue(p);
        needsComma_ = true;
        return *this;
    }

    std::string& out_;
    std::size_t size_;  // bytes written; out_ may be longer (spare room)
    bool needsComma_ = false;
    bool afterKey_ = false;
};

}  // namespace web
