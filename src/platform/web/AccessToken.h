#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// The secret a browser must present when the display serves the network: 32 random bytes
// written as 64 lower-case hexadecimal characters.
class AccessToken {
public:
    static constexpr std::size_t byteCount = 32;

    // A fresh token from the system's random source.
    static AccessToken generate();

    // Reads the token kept in `file`, or creates one there (the file readable and writable
    // by its owner only, made so before the secret is written). A kept file that is
    // readable by others has its permissions narrowed; one owned by another user than the
    // process's is refused. Returns nothing, with `error` set, when the file cannot be
    // read or written, belongs to another user or holds no valid token.
    static std::optional<AccessToken> loadOrCreate(const std::filesystem::path& file, std::string& error);

    // The token from its text form; nothing unless it is exactly 64 hexadecimal characters.
    static std::optional<AccessToken> fromText(std::string_view text);

    const std::string& text() const { return text_; }

    // Compares in time that does not depend on where the texts differ.
    bool matches(std::string_view candidate) const;

private:
    explicit AccessToken(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace web
