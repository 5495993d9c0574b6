/*
 * Wraps OpenSSL's EVP calls into functions that return plain values for key derivation, hashing,
 * authenticated encryption, signing and key agreement. Input of the wrong size or content mostly
 * comes back as false, null or an absent optional, while most failures of the library itself, and
 * a wrong key size given to seal, end the process through libraryFailure. OpenSSL objects sit in a
 * unique_ptr with a matching deleter, except the KDF pair in hkdfSha512, which is freed by hand.
 * Buffers are sized before each call, and the length OpenSSL reports for keys, signatures and
 * digests is checked against the expected one.
 */
#include "platform/hap/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hap::crypto {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// The library failing to do what it always can (allocate, run a known algorithm) is not a
// condition callers can act on; it ends the process rather than yield a weak key.
[[noreturn]] void libraryFailure(const char* what) {
    // The message carries only a fixed description of the operation, so key material must not be
    // passed in here. Since this does not return, the code after a failed check can rely on the
    // call having succeeded.
    std::fprintf(stderr, "hap: OpenSSL failure: %s\n", what);
    std::abort();
}

PkeyPointer generateKey(int type) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> ctx(EVP_PKEY_CTX_new_id(type, nullptr));
    // Must start as null: keygen then allocates the key itself, and the PkeyPointer below takes
    // ownership of it.
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0) {
        libraryFailure("key generation");
    }
    return PkeyPointer(key);
}

PkeyPointer privateKeyFrom(int type, ByteView bytes) {
    // OpenSSL is given no wrong-sized buffer; null here becomes an absent key in both
    // fromPrivateKey methods.
    if (bytes.size() != keySize) return nullptr;
    return PkeyPointer(EVP_PKEY_new_raw_private_key(type, nullptr, bytes.data(), bytes.size()));
}

Bytes rawPublicKey(EVP_PKEY* key) {
    Bytes out(keySize);
    // On input this is the room in the buffer, on return the bytes written. A key type whose raw
    // form is not 32 bytes would end up in libraryFailure.
    std::size_t n = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &n) <= 0 || n != keySize) libraryFailure("public key");
    return out;
}

SecretBytes rawPrivateKey(EVP_PKEY* key) {
    SecretBytes out(keySize);
    std::size_t n = out.size();
    if (EVP_PKEY_get_raw_private_key(key, out.data(), &n) <= 0 || n != keySize) libraryFailure("private key");
    return out;
}

}  // namespace

// Defined here because the header only forward-declares EVP_PKEY. The shared_ptr in the key
// classes takes this deleter over from the PkeyPointer it is built from.
void PkeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Nonce labelNonce(std::string_view label) {
    Nonce n{};
    // The label lands in bytes 4 to 11. A shorter one leaves zeros after it and a longer one is
    // cut at 8 characters, so labels must differ within their first 8 to give different nonces.
    std::memcpy(n.data() + 4, label.data(), std::min<std::size_t>(label.size(), 8));
    return n;
}

Nonce counterNonce(std::uint64_t counter) {
    Nonce n{};
    // Shifting gives the same bytes on every host byte order: counter 0x0102 puts 0x02 in n[4] and
    // 0x01 in n[5].
    for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return n;
}

SecretBytes hkdfSha512(ByteView key, std::string_view salt, std::string_view info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) libraryFailure("HKDF fetch");
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the KDF, so this one can go before the context is
    // used.
    EVP_KDF_free(kdf);
    if (!ctx) libraryFailure("HKDF context");
    // A writable array because the parameter constructor takes a char*; the length 0 given below
    // makes it use strlen.
    char digest[] = "SHA512";
    // OSSL_PARAM takes non-const buffers for every direction; the KDF only reads its
    // inputs, so casting away const from the key, salt and info is safe.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    // The size of this buffer is what tells the KDF how many bytes to derive.
    SecretBytes out(length);
    int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    // Freed before the result is checked so that both outcomes pass through it.
    EVP_KDF_CTX_free(ctx);
    if (ok <= 0) libraryFailure("HKDF derive");
    return out;
}

namespace {
// The parts are hashed as one run of bytes with nothing between them: "ab","c" gives the same
// digest as "a","bc". Callers that need the boundaries to count must fix the lengths or encode
// them. `out` must have room for 64 bytes.
void digestParts(std::initializer_list<ByteView> parts, std::uint8_t* out) {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
    unsigned n = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) <= 0) libraryFailure("SHA-512");
    for (ByteView p : parts) {
        if (EVP_DigestUpdate(ctx.get(), p.data(), p.size()) <= 0) libraryFailure("SHA-512");
    }
    if (EVP_DigestFinal_ex(ctx.get(), out, &n) <= 0 || n != 64) libraryFailure("SHA-512");
}
}  // namespace

Bytes sha512(std::initializer_list<ByteView> parts) {
    Bytes out(64);
    digestParts(parts, out.data());
    return out;
}

SecretBytes secretSha512(std::initializer_list<ByteView> parts) {
    SecretBytes out(64);
    digestParts(parts, out.data());
    return out;
}

// A null output pointer marks the input as associated data, which has to go in before the
// plaintext. The tag exists only after the final step and is written behind the ciphertext: 5
// bytes of plaintext give 21, with the tag at offset 5. A nonce must not be used twice with the
// same key, and nothing here checks that.
Bytes seal(ByteView key, const Nonce& nonce, ByteView plaintext, ByteView aad) {
    if (key.size() != keySize) libraryFailure("seal with a key of the wrong size");
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    Bytes out(plaintext.size() + tagSize);
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) <= 0 ||
        (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) <= 0) ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, plaintext.data(), static_cast<int>(plaintext.size())) <= 0 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &n) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, tagSize, out.data() + plaintext.size()) <= 0) {
        libraryFailure("ChaCha20-Poly1305 seal");
    }
    return out;
}

std::optional<Bytes> open(ByteView key, const Nonce& nonce, ByteView sealed, ByteView aad) {
    if (key.size() != keySize || sealed.size() < tagSize) return std::nullopt;
    // Splits the input at the tag: 20 sealed bytes are 4 of ciphertext and 16 of tag.
    std::size_t length = sealed.size() - tagSize;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    Bytes out(length);
    int n = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) <= 0) {
        libraryFailure("ChaCha20-Poly1305 open");
    }
    // Decryption writes the plaintext before the tag has been compared; only the final step tells
    // whether it is genuine. The associated data must equal what was given to seal, or the tag
    // does not match.
    if ((!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) <= 0) ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data(), static_cast<int>(length)) <= 0 ||
        // SET_TAG copies the tag from a void* it only reads.
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, tagSize,
                            const_cast<std::uint8_t*>(sealed.data() + length)) <= 0 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &n) <= 0) {
        // The buffer may already hold unauthenticated plaintext, so it is wiped and not handed
        // out.
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

SecretBytes randomBytes(std::size_t size) {
    SecretBytes out(size);
    // A size of 0 gives an empty result without asking the generator.
    if (size && RAND_bytes(out.data(), static_cast<int>(size)) != 1) libraryFailure("random bytes");
    return out;
}

Ed25519Key Ed25519Key::generate() { return Ed25519Key(generateKey(EVP_PKEY_ED25519)); }

std::optional<Ed25519Key> Ed25519Key::fromPrivateKey(ByteView privateKey) {
    PkeyPointer key = privateKeyFrom(EVP_PKEY_ED25519, privateKey);
    if (!key) return std::nullopt;
    return Ed25519Key(std::move(key));
}

Bytes Ed25519Key::publicKey() const { return rawPublicKey(key_.get()); }

SecretBytes Ed25519Key::privateKey() const { return rawPrivateKey(key_.get()); }

Bytes Ed25519Key::sign(ByteView message) const {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
    Bytes out(signatureSize);
    std::size_t n = out.size();
    // The digest argument is null because Ed25519 does its own hashing. It also needs the whole
    // message in one call, hence EVP_DigestSign and no update steps.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) <= 0 ||
        EVP_DigestSign(ctx.get(), out.data(), &n, message.data(), message.size()) <= 0 || n != signatureSize) {
        libraryFailure("Ed25519 sign");
    }
    return out;
}

bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature) {
    // Wrong sizes count as a failed check, so callers have a single answer to handle.
    if (publicKey.size() != keySize || signature.size() != signatureSize) return false;
    PkeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0) return false;
    // Compared with 1 because the call can also return 0 or a negative value, and neither is a
    // valid signature.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

X25519Key X25519Key::generate() { return X25519Key(generateKey(EVP_PKEY_X25519)); }

std::optional<X25519Key> X25519Key::fromPrivateKey(ByteView privateKey) {
    PkeyPointer key = privateKeyFrom(EVP_PKEY_X25519, privateKey);
    if (!key) return std::nullopt;
    return X25519Key(std::move(key));
}

Bytes X25519Key::publicKey() const { return rawPublicKey(key_.get()); }

std::optional<SecretBytes> X25519Key::sharedSecret(ByteView peerPublicKey) const {
    // The peer's key comes from outside, so from here on a failure gives an absent result and does
    // not end the process.
    if (peerPublicKey.size() != keySize) return std::nullopt;
    PkeyPointer peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    if (!peer) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    SecretBytes out(keySize);
    std::size_t n = out.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &n) <= 0 || n != keySize) {
        return std::nullopt;  // OpenSSL refuses an all-zero result from a low-order point
    }
    // Repeats the all-zero check on the output itself, so the rule holds whatever the derive call
    // does. ORing all 32 bytes leaves 0 only if each one is 0.
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= out.data()[i];
    if (any == 0) return std::nullopt;
    return out;
}

}  // namespace hap::crypto
