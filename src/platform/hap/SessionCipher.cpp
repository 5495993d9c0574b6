/*
 * Turns plaintext into encrypted frames and received bytes back into plaintext, with one key and
 * one frame counter per direction. The counter is not sent, so both sides must count alike: frames
 * have to travel in the order seal() made them, and open() has to get the bytes in the order they
 * arrived. Unfinished frames and the first error carry over between calls of open().
 */
#include "platform/hap/SessionCipher.h"

#include "platform/hap/Crypto.h"

#include <algorithm>

namespace hap {

SessionCipher::SessionCipher(SecretBytes sendKey, SecretBytes receiveKey)
    : sendKey_(std::move(sendKey)), receiveKey_(std::move(receiveKey)) {}

SessionCipher SessionCipher::forController(const SessionKeys& keys) {
    return SessionCipher(keys.controllerToAccessory, keys.accessoryToController);
}

Bytes SessionCipher::seal(ByteView plaintext) {
    Bytes out;
    std::size_t at = 0;
    // The body runs at least once, so empty plaintext still gives one frame, of length 0. 2,500
    // bytes give frames of 1,024, 1,024 and 452.
    do {
        std::size_t n = std::min(maxFrameLength, plaintext.size() - at);
        std::uint8_t length[2] = {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
        out.insert(out.end(), length, length + 2);
        append(out, crypto::seal(sendKey_, crypto::counterNonce(sendCounter_++), plaintext.subspan(at, n), length));
        at += n;
    } while (at < plaintext.size());
    return out;
}

Result<Bytes> SessionCipher::open(ByteView received) {
    if (error_) return *error_;
    append(pending_, received);
    Bytes plain;
    std::size_t at = 0;
    while (pending_.size() - at >= 2) {
        std::size_t length = pending_[at] | (std::size_t(pending_[at + 1]) << 8);
        if (length > maxFrameLength) {
            error_ = Error::make(ErrorKind::sessionBroken, "encrypted frame of " + std::to_string(length) +
                                                               " bytes exceeds the limit of 1024");
            pending_.clear();
            return *error_;
        }
        // A frame with L = 5 takes 2 + 5 + 16 = 23 bytes; if only 20 are there, they wait in
        // pending_ for the next call.
        if (pending_.size() - at < 2 + length + crypto::tagSize) break;
        ByteView aad(pending_.data() + at, 2);
        ByteView sealed(pending_.data() + at + 2, length + crypto::tagSize);
        auto frame = crypto::open(receiveKey_, crypto::counterNonce(receiveCounter_), sealed, aad);
        // The plaintext of frames opened earlier in this call is dropped along with the error.
        if (!frame) {
            error_ = Error::make(ErrorKind::sessionBroken, "an encrypted frame failed to open; the session is over");
            pending_.clear();
            return *error_;
        }
        // Advances only after a frame has opened, to stay in step with the sender's nonce.
        ++receiveCounter_;
        append(plain, *frame);
        at += 2 + length + crypto::tagSize;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return plain;
}

}  // namespace hap
