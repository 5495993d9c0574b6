#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/SecretBytes.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

// The cryptography of pairing and sessions, on OpenSSL 3's EVP interfaces. Keys and derived
// secrets are SecretBytes (wiped when dropped); nothing here logs.
namespace hap::crypto {

constexpr std::size_t keySize = 32;       // ChaCha20 keys, Ed25519 and X25519 keys
constexpr std::size_t tagSize = 16;       // Poly1305
constexpr std::size_t nonceSize = 12;
constexpr std::size_t signatureSize = 64; // Ed25519

using Nonce = std::array<std::uint8_t, nonceSize>;

// 4 zero bytes then an 8-character label ("PS-Msg05").
Nonce labelNonce(std::string_view label);
// 4 zero bytes then a 64-bit little-endian counter (the session frames).
Nonce counterNonce(std::uint64_t counter);

// HKDF with SHA-512. Empty on a library failure.
SecretBytes hkdfSha512(ByteView key, std::string_view salt, std::string_view info, std::size_t length = keySize);

// SHA-512 over the parts in order; the secret form when the digest is a secret (SRP's x, K).
Bytes sha512(std::initializer_list<ByteView> parts);
SecretBytes secretSha512(std::initializer_list<ByteView> parts);

// ChaCha20-Poly1305: the ciphertext followed by the 16-byte tag.
Bytes seal(ByteView key, const Nonce& nonce, ByteView plaintext, ByteView aad = {});
// Absent when the tag does not match (or the input is shorter than a tag).
std::optional<Bytes> open(ByteView key, const Nonce& nonce, ByteView sealed, ByteView aad = {});

// Random bytes from OpenSSL's generator.
SecretBytes randomBytes(std::size_t size);

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using PkeyPointer = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// An Ed25519 key pair: the controller's long-term identity.
class Ed25519Key {
public:
    static Ed25519Key generate();
    // From the 32-byte private key (as stored). Absent when it is not 32 bytes.
    static std::optional<Ed25519Key> fromPrivateKey(ByteView privateKey);

    Bytes publicKey() const;
    SecretBytes privateKey() const;
    Bytes sign(ByteView message) const;

private:
    explicit Ed25519Key(PkeyPointer key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// Checks an Ed25519 signature against a 32-byte public key.
bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature);

// A fresh X25519 key pair for one pair-verify exchange.
class X25519Key {
public:
    static X25519Key generate();
    static std::optional<X25519Key> fromPrivateKey(ByteView privateKey);

    Bytes publicKey() const;
    // The shared secret with the peer's 32-byte public key. Absent for a key of the wrong
    // size or a degenerate (all-zero) result from a low-order point.
    std::optional<SecretBytes> sharedSecret(ByteView peerPublicKey) const;

private:
    explicit X25519Key(PkeyPointer key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace hap::crypto
