#pragma once

#include <array>
#include <cstdint>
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

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace hk

template <>
struct std::hash<hk::Uuid> {
    std::size_t operator()(const hk::Uuid& id) const noexcept;
};
