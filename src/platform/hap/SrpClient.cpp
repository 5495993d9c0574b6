/*
 * Does the client's SRP arithmetic in one pass, using OpenSSL big numbers. compute() checks the
 * accessory's values, makes the key pair, derives the shared secret and hashes it into the session
 * key, then prepares both proofs. The proof expected from the accessory is stored at that point,
 * so verifyAccessoryProof() only has to compare. Both sides must hash exactly the same bytes,
 * which is why it matters at each hash whether a number is padded or not.
 */
#include "platform/hap/SrpClient.h"

#include "platform/hap/Crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <memory>

namespace hap {

namespace {

// BN_clear_free overwrites the number before releasing it, which matters for a, x and S.
struct BnDeleter {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct BnCtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// Reads the bytes as big-endian. The result is null when OpenSSL fails, so callers test it before
// use.
Bn bnFrom(ByteView bytes) { return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)); }

// Big-endian without leading zeros: 5 becomes the single byte 05, where padded() would give 383
// zero bytes and then 05.
Bytes minimal(const BIGNUM* n) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// Big-endian, left-padded to the group's size.
Bytes padded(const BIGNUM* n) {
    Bytes out(SrpClient::groupBytes);
    BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
    return out;
}

// Same layout as padded(), but in a buffer that is wiped when dropped; used for S.
SecretBytes paddedSecret(const BIGNUM* n) {
    SecretBytes out(SrpClient::groupBytes);
    BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
    return out;
}

Error libraryError() { return Error::make(ErrorKind::crypto, "SRP arithmetic failed"); }

}  // namespace

Bytes SrpClient::prime() {
    Bn n(BN_get_rfc3526_prime_3072(nullptr));
    return padded(n.get());
}

Result<SrpClient> SrpClient::compute(ByteView password, ByteView salt, ByteView accessoryPublicKey,
                                     ByteView privateKey) {
    if (salt.empty()) return Error::make(ErrorKind::protocol, "the accessory sent an empty SRP salt");
    // The upper limit guarantees that B fits the 384 bytes padded() writes later.
    if (accessoryPublicKey.empty() || accessoryPublicKey.size() > groupBytes) {
        return Error::make(ErrorKind::protocol, "the accessory's SRP public key has " +
                                                    std::to_string(accessoryPublicKey.size()) + " bytes");
    }
    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_secure_new());
    Bn N(BN_get_rfc3526_prime_3072(nullptr));
    Bn g(BN_new());
    if (!ctx || !N || !g || !BN_set_word(g.get(), 5)) return libraryError();

    // B is kept in two forms: the value as received goes into the hashes, the value reduced modulo
    // N into the arithmetic.
    Bn B = bnFrom(accessoryPublicKey);
    Bn bModN(BN_new());
    if (!B || !bModN || !BN_nnmod(bModN.get(), B.get(), N.get(), ctx.get())) return libraryError();
    // A zero here would remove the accessory's share from B − k·g^x, so SRP requires the client to
    // stop.
    if (BN_is_zero(bModN.get())) {
        return Error::make(ErrorKind::verificationFailed, "the accessory's SRP public key is 0 modulo N");
    }

    SecretBytes aBytes = privateKey.empty() ? crypto::randomBytes(32) : SecretBytes(privateKey);
    Bn a = bnFrom(aBytes);
    Bn A(BN_new());
    if (!a || !A || !BN_mod_exp(A.get(), g.get(), a.get(), N.get(), ctx.get())) return libraryError();

    Bytes nBytes = minimal(N.get());
    Bytes gBytes = minimal(g.get());
    Bytes aPublic = padded(A.get());
    Bytes bPublic = padded(B.get());

    // k = H(N ‖ PAD(g)), u = H(PAD(A) ‖ PAD(B)), x = H(s ‖ H(I ‖ ":" ‖ P))
    Bn k = bnFrom(crypto::sha512({nBytes, padded(g.get())}));
    Bn u = bnFrom(crypto::sha512({aPublic, bPublic}));
    if (!k || !u) return libraryError();
    // With u = 0 the exponent a + u·x would shrink to a, leaving the password out of it.
    if (BN_is_zero(u.get())) return Error::make(ErrorKind::verificationFailed, "the SRP scrambling parameter is 0");
    // For the code 031-45-154 this hashes "Pair-Setup:031-45-154"; a code without dashes would
    // give another x and so another key.
    SecretBytes inner = crypto::secretSha512({asBytes(userName), asBytes(":"), password});
    SecretBytes xHash = crypto::secretSha512({salt, inner});
    Bn x = bnFrom(xHash);

    // S = (B − k·g^x)^(a + u·x) mod N
    Bn gx(BN_new()), kgx(BN_new()), base(BN_new()), ux(BN_new()), exponent(BN_new()), S(BN_new());
    // The steps run left to right, each using earlier results, and the first failure skips the
    // rest. BN_mod_sub stays within 0 to N − 1 even if k·g^x is the larger: with N = 23, 4 − 9
    // gives 18. The exponent is left unreduced, because taking it modulo N would change the power.
    if (!x || !gx || !kgx || !base || !ux || !exponent || !S ||
        !BN_mod_exp(gx.get(), g.get(), x.get(), N.get(), ctx.get()) ||
        !BN_mod_mul(kgx.get(), k.get(), gx.get(), N.get(), ctx.get()) ||
        !BN_mod_sub(base.get(), bModN.get(), kgx.get(), N.get(), ctx.get()) ||
        !BN_mul(ux.get(), u.get(), x.get(), ctx.get()) || !BN_add(exponent.get(), a.get(), ux.get()) ||
        !BN_mod_exp(S.get(), base.get(), exponent.get(), N.get(), ctx.get())) {
        return libraryError();
    }

    SrpClient out;
    // S is padded so that leading zero bytes are hashed too.
    out.sessionKey_ = crypto::secretSha512({paddedSecret(S.get())});

    // M1 = H(H(N) xor H(g) ‖ H(I) ‖ s ‖ A ‖ B ‖ K)
    Bytes hN = crypto::sha512({nBytes});
    // Here g is hashed as the single byte 05, while k above uses it padded to 384 bytes; swapping
    // the two forms would change the proof.
    Bytes hG = crypto::sha512({gBytes});
    for (std::size_t i = 0; i < hN.size(); ++i) hN[i] ^= hG[i];
    out.proof_ = crypto::sha512({hN, crypto::sha512({asBytes(userName)}), salt, aPublic, bPublic, out.sessionKey_});
    out.expectedAccessoryProof_ = crypto::sha512({aPublic, out.proof_, out.sessionKey_});
    // Moved last, because both proofs above still read aPublic.
    out.publicKey_ = std::move(aPublic);
    return out;
}

// The sizes are compared first, since CRYPTO_memcmp reads the same number of bytes from both
// sides.
bool SrpClient::verifyAccessoryProof(ByteView accessoryProof) const {
    return accessoryProof.size() == expectedAccessoryProof_.size() &&
           CRYPTO_memcmp(accessoryProof.data(), expectedAccessoryProof_.data(), accessoryProof.size()) == 0;
}

}  // namespace hap
