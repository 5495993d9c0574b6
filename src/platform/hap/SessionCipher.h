#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Error.h"
#include "platform/hap/Pairing.h"

#include <cstdint>

namespace hap {

// The framing of an encrypted session: each frame is a 2-byte little-endian length L
// (at most 1,024), L bytes of ChaCha20-Poly1305 ciphertext and a 16-byte tag, with the
// length bytes as additional data and a 64-bit little-endian counter per direction as nonce.
//
// seal() cuts outgoing plaintext into frames. open() takes whatever bytes arrived (frames may
// be cut anywhere), keeps an unfinished frame for the next call and returns the plaintext of
// the frames completed. A frame that does not open, or claims more than 1,024 bytes, breaks
// the session for good: every later open() gives the same error.
class SessionCipher {
public:
    static constexpr std::size_t maxFrameLength = 1024;

    // `sendKey` encrypts what this side sends, `receiveKey` opens what it receives.
    SessionCipher(SecretBytes sendKey, SecretBytes receiveKey);
    // The controller's side of a session made by pair-verify.
    static SessionCipher forController(const SessionKeys& keys);

    Bytes seal(ByteView plaintext);
    Result<Bytes> open(ByteView received);

    bool broken() const { return error_.has_value(); }
    std::uint64_t sentFrames() const { return sendCounter_; }
    std::uint64_t receivedFrames() const { return receiveCounter_; }

private:
    SecretBytes sendKey_;
    SecretBytes receiveKey_;
    std::uint64_t sendCounter_ = 0;
    std::uint64_t receiveCounter_ = 0;
    Bytes pending_;
    std::optional<Error> error_;
};

}  // namespace hap
