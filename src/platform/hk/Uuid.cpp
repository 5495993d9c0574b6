/*
 * Makes, reads, prints and hashes 128-bit identifiers. Text and bytes run in the same order, two
 * hexadecimal digits per byte with the high one first, so parsing what toString gives returns the
 * same identifier. Lower-case input parses too, but prints in upper case.
 */
#include "platform/hk/Uuid.h"

#include <algorithm>
#include <random>

namespace hk {

namespace {

// Positions of the hyphens in the 36-character text form.
constexpr bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::mt19937_64& generator() {
    // One generator per thread, seeded from the system's entropy source.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

}  // namespace

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes;
    auto& engine = generator();
    // Each 64-bit draw fills eight bytes, lowest first, so two draws fill all sixteen.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t r = engine();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    // Only the top bits change: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF below. The
    // result is therefore never the null identifier.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // With 36 characters and hyphens required at four of them, exactly 32 digits remain, so nibble
    // / 2 stays within the 16 bytes.
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        // An even nibble is the high half: for "3F", 3 gives 0x30, then F is OR-ed in to give
        // 0x3F.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // These are byte indexes: four bytes make eight characters, so the first hyphen lands at
        // position 8.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += digits[bytes_[i] >> 4];
        s += digits[bytes_[i] & 0x0F];
    }
    return s;
}

bool Uuid::isNull() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace hk

std::size_t std::hash<hk::Uuid>::operator()(const hk::Uuid& id) const noexcept {
    // FNV-1a over the 16 bytes.
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : id.bytes()) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}
