#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hap {

// The item types of the pairing messages.
namespace tlv {
enum Type : std::uint8_t {
    method = 0x00,
    identifier = 0x01,
    salt = 0x02,
    publicKey = 0x03,
    proof = 0x04,
    encryptedData = 0x05,
    state = 0x06,
    error = 0x07,
    retryDelay = 0x08,
    certificate = 0x09,
    signature = 0x0A,
    permissions = 0x0B,
    fragmentData = 0x0C,
    fragmentLast = 0x0D,
    separator = 0xFF,
};
}  // namespace tlv

// A TLV8 message: items of a one-byte type, a one-byte length and that many bytes.
//
// A value longer than 255 bytes travels as consecutive items of the same type, each but the
// last exactly 255 bytes long; parse() joins them and encode() splits them. A list of
// records puts a zero-length separator item (0xFF) between records; records() splits there.
class Tlv8 {
public:
    struct Item {
        std::uint8_t type = 0;
        Bytes value;
        bool operator==(const Item&) const = default;
    };

    // The largest message parse() accepts: far above any pairing message or pairing list.
    static constexpr std::size_t maxEncodedSize = 64 * 1024;

    Tlv8() = default;

    // Malformed input (a truncated item, a separator with a value, too many bytes) gives an
    // error naming the offset, never a partial message.
    static Result<Tlv8> parse(ByteView bytes);

    Tlv8& add(std::uint8_t type, ByteView value);
    Tlv8& add(std::uint8_t type, std::string_view text) { return add(type, asBytes(text)); }
    Tlv8& addByte(std::uint8_t type, std::uint8_t value);
    Tlv8& addSeparator();
    Bytes encode() const;

    const std::vector<Item>& items() const { return items_; }
    // The first item of that type.
    const Bytes* find(std::uint8_t type) const;
    // A one-byte item (State, Method, Error ...); absent when missing or of another length.
    std::optional<std::uint8_t> byte(std::uint8_t type) const;
    // A little-endian unsigned integer of 1 to 8 bytes (RetryDelay).
    std::optional<std::uint64_t> integer(std::uint8_t type) const;
    // The records of a list, split at separators.
    std::vector<Tlv8> records() const;

    bool operator==(const Tlv8&) const = default;

private:
    std::vector<Item> items_;
};

}  // namespace hap
