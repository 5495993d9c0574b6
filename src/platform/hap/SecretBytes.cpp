/*
 * Overwrites old secrets before their memory is reused or released, and joins several parts into
 * one buffer.
 */
#include "platform/hap/SecretBytes.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace hap {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    // Without this test, self-assignment would wipe the source before copying it.
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::wipe() {
    // clear() only resets the size and leaves the bytes in memory, so they are overwritten first.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

SecretBytes secretConcat(std::initializer_list<ByteView> parts) {
    // Sizing the buffer once means no regrowth leaves unwiped copies behind.
    std::size_t total = 0;
    for (ByteView p : parts) total += p.size();
    SecretBytes out(total);
    std::size_t at = 0;
    for (ByteView p : parts) {
        std::copy(p.begin(), p.end(), out.data() + at);
        at += p.size();
    }
    return out;
}

}  // namespace hap
