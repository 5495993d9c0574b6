#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

// A 128-bit identifier, shown as 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
class Uuid {
public:
    Uuid() = default;  // all zero
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();  // version 4
    // Accepts the 8-4-4-4-12 form in either case; anything else gives no result.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    std::string description() const { return toString(); }
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNull() const;

    auto operator<=>(const Uuid&) const = default;
    // Two words compared in place: identifiers are compared in the hottest loops (finding a
    // characteristic among an accessory's), where a call to memcmp cost more than the compare.
    friend bool operator==(const Uuid& a, const Uuid& b) noexcept {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.bytes_.data(), 8);
        std::memcpy(&a1, a.bytes_.data() + 8, 8);
        std::memcpy(&b0, b.bytes_.data(), 8);
        std::memcpy(&b1, b.bytes_.data() + 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace hk

template <>
struct std::hash<hk::Uuid> {
    std::size_t operator()(const hk::Uuid& id) const noexcept;
};
