#pragma once

#include "platform/hap/Bytes.h"

#include <cstddef>

namespace hap {

// Bytes that must not outlive their use: keys, the set-up code, shared secrets. The buffer
// is wiped (OPENSSL_cleanse) when the value is dropped or overwritten, and the type has no
// way to be printed.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    explicit SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    ByteView view() const { return {bytes_.data(), bytes_.size()}; }
    operator ByteView() const { return view(); }
    // Wipes and empties.
    void wipe();

private:
    std::vector<std::uint8_t> bytes_;
};

// The parts one after the other, as a secret (a derived key followed by public data).
SecretBytes secretConcat(std::initializer_list<ByteView> parts);

}  // namespace hap
