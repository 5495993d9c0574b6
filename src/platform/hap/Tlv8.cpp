/*
 * Converts between TLV8 bytes and an ordered list of typed items, and looks values up in that
 * list. parse() joins fragments, so an item holds its whole value whatever the length, and
 * encode() cuts it up again; the two must agree on when a 255-byte item continues. Order is kept
 * throughout, because find() takes the first match and records() splits by position.
 */
#include "platform/hap/Tlv8.h"

#include <algorithm>

namespace hap {

namespace {
constexpr std::size_t fragmentSize = 255;
}

Result<Tlv8> Tlv8::parse(ByteView bytes) {
    if (bytes.size() > maxEncodedSize) {
        return Error::make(ErrorKind::tooLarge, "TLV8 message of " + std::to_string(bytes.size()) +
                                                    " bytes exceeds the limit of " + std::to_string(maxEncodedSize));
    }
    Tlv8 out;
    // Whether the last item read was a full fragment that the next item of its type continues.
    bool continues = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 2) {
            return Error::make(ErrorKind::malformed, "TLV8 item header cut short at offset " + std::to_string(at));
        }
        std::uint8_t type = bytes[at];
        std::size_t length = bytes[at + 1];
        // The two header bytes are known to be there, so this subtraction cannot wrap below zero.
        if (bytes.size() - at - 2 < length) {
            return Error::make(ErrorKind::malformed, "TLV8 item of type " + std::to_string(type) + " at offset " +
                                                         std::to_string(at) + " claims " + std::to_string(length) +
                                                         " bytes but only " + std::to_string(bytes.size() - at - 2) +
                                                         " remain");
        }
        if (type == tlv::separator && length != 0) {
            return Error::make(ErrorKind::malformed, "TLV8 separator with a value at offset " + std::to_string(at));
        }
        auto value = bytes.subspan(at + 2, length);
        // Joins only after a full fragment: lengths 255 and 45 of one type become one value of 300
        // bytes, while 45 and 45 stay two items. continues is true only once an item has been
        // stored, so back() is valid here.
        if (continues && out.items_.back().type == type) {
            append(out.items_.back().value, value);
        } else {
            out.items_.push_back(Item{type, Bytes(value.begin(), value.end())});
        }
        // An empty item after a full one adds no bytes but sets this to false, which ends the
        // value.
        continues = length == fragmentSize;
        at += 2 + length;
    }
    return out;
}

// Appends without replacing: a type added twice is kept twice, and find() returns the first. The
// value may be longer than 255 bytes, since encode() does the splitting.
Tlv8& Tlv8::add(std::uint8_t type, ByteView value) {
    items_.push_back(Item{type, Bytes(value.begin(), value.end())});
    return *this;
}

Tlv8& Tlv8::addByte(std::uint8_t type, std::uint8_t value) {
    items_.push_back(Item{type, Bytes{value}});
    return *this;
}

Tlv8& Tlv8::addSeparator() {
    items_.push_back(Item{tlv::separator, {}});
    return *this;
}

Bytes Tlv8::encode() const {
    Bytes out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        std::size_t at = 0;
        // Runs once even for an empty value, which is how a separator gets its type and zero
        // length written. n is at most 255, so it fits the length byte.
        do {
            std::size_t n = std::min(fragmentSize, item.value.size() - at);
            out.push_back(item.type);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), item.value.begin() + static_cast<std::ptrdiff_t>(at),
                       item.value.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } while (at < item.value.size());
        // A value that is a whole number of fragments would swallow a following item of the
        // same type when read back; an empty item of that type ends it. (Two items of one type
        // in a row are otherwise read as two items.)
        if (!item.value.empty() && item.value.size() % fragmentSize == 0 && i + 1 < items_.size() &&
            items_[i + 1].type == item.type) {
            out.push_back(item.type);
            out.push_back(0);
        }
    }
    return out;
}

// The pointer leads into items_, so adding items afterwards may leave it dangling. Null means the
// type is missing, while an empty value gives a pointer to empty Bytes.
const Bytes* Tlv8::find(std::uint8_t type) const {
    for (const Item& item : items_) {
        if (item.type == type) return &item.value;
    }
    return nullptr;
}

std::optional<std::uint8_t> Tlv8::byte(std::uint8_t type) const {
    const Bytes* v = find(type);
    if (!v || v->size() != 1) return std::nullopt;
    return (*v)[0];
}

std::optional<std::uint64_t> Tlv8::integer(std::uint8_t type) const {
    const Bytes* v = find(type);
    if (!v || v->empty() || v->size() > 8) return std::nullopt;
    std::uint64_t n = 0;
    // Walks from the last byte, the most significant, to the first: 2C 01 gives 0x01, then 0x012C,
    // which is 300.
    for (std::size_t i = v->size(); i-- > 0;) n = (n << 8) | (*v)[i];
    return n;
}

// Starts with one open record, and each separator opens the next. A separator at the start or end
// therefore yields an empty record; only a message without items gives an empty list.
std::vector<Tlv8> Tlv8::records() const {
    std::vector<Tlv8> out(1);
    for (const Item& item : items_) {
        if (item.type == tlv::separator) {
            out.emplace_back();
        } else {
            out.back().items_.push_back(item);
        }
    }
    if (out.size() == 1 && out.front().items_.empty()) out.clear();
    return out;
}

}  // namespace hap
