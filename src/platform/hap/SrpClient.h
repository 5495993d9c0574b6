#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Error.h"
#include "platform/hap/SecretBytes.h"

#include <string_view>

namespace hap {

// The client side of SRP-6a as pair-setup uses it: the 3072-bit group of RFC 5054, g = 5,
// SHA-512, user name "Pair-Setup", the set-up code (with its dashes) as the password.
//
// compute() does all the math once the accessory's salt and public key are known: the
// controller's public key A, its proof M1 and the shared session key K.
class SrpClient {
public:
    static constexpr std::size_t groupBytes = 384;
    static constexpr std::string_view userName = "Pair-Setup";

    // `privateKey` (a) is random unless given (tests pass a fixed one). Refuses an accessory
    // key B that is 0 modulo N, and an empty salt.
    static Result<SrpClient> compute(ByteView password, ByteView salt, ByteView accessoryPublicKey,
                                     ByteView privateKey = {});

    const Bytes& publicKey() const { return publicKey_; }  // A, 384 bytes
    const Bytes& proof() const { return proof_; }          // M1, 64 bytes
    const SecretBytes& sessionKey() const { return sessionKey_; }  // K, 64 bytes
    // Whether the accessory's proof equals H(A ‖ M1 ‖ K), compared in constant time.
    bool verifyAccessoryProof(ByteView accessoryProof) const;

    // The group's prime N, big-endian (384 bytes), for tests and the accessory side of tests.
    static Bytes prime();

private:
    SrpClient() = default;
    Bytes publicKey_;
    Bytes proof_;
    SecretBytes sessionKey_;
    Bytes expectedAccessoryProof_;
};

}  // namespace hap
