/*
 * Plays the accessory's side of pairing in memory, so that tests can run the controller's code
 * against it without a network. Pair-setup first creates an SRP server, then checks the
 * controller's proof, then trades long-term keys under a key derived from the SRP session key.
 * Pair-verify agrees on an ephemeral X25519 secret and checks the controller against the key that
 * pair-setup stored, after which the session keys can be derived. Each step leaves what the next
 * one needs in the object, so requests have to come in protocol order.
 */
#include "AccessorySide.h"

#include "platform/hap/SrpClient.h"

#include <openssl/bn.h>

#include <memory>
#include <stdexcept>

namespace haptest {

using namespace hap;

namespace {

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn bn(ByteView b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }
Bn bnNew() { return Bn(BN_new()); }
// Left-pads with zeros to the width of the 3072-bit group. Both sides must hash the same bytes, so
// a number that happens to be short keeps its leading zeros: g = 5 becomes 383 zero bytes and 05.
Bytes pad(const BIGNUM* n) {
    Bytes out(384);
    BN_bn2binpad(n, out.data(), 384);
    return out;
}
// No leading zeros, so g = 5 is the single byte 05. The proof hashes N and g in this form, while k
// takes g padded; swapping the two forms changes the hashes.
Bytes minimal(const BIGNUM* n) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

Bytes errorAnswer(std::uint8_t state, std::uint8_t error) {
    return Tlv8().addByte(tlv::state, state).addByte(tlv::error, error).encode();
}

}  // namespace

Bytes fromHex(std::string_view hex) {
    Bytes out;
    // Takes two digits at a time, and a last digit without a partner is dropped: "abc" gives the
    // one byte ab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string toHex(ByteView bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Computes v = g^x and B = k·v + g^b, both mod N. With the salt and b given by the caller, the
// same password gives the same B.
SrpServer::SrpServer(std::string_view password, ByteView s, ByteView b) : salt(s.begin(), s.end()), b_(b.begin(), b.end()) {
    BN_CTX* ctx = BN_CTX_new();
    Bn N = bn(SrpClient::prime()), g = bnNew(), v = bnNew(), gb = bnNew(), kv = bnNew(), B = bnNew();
    BN_set_word(g.get(), 5);
    Bn k = bn(crypto::sha512({minimal(N.get()), pad(g.get())}));
    // x = H(salt | H("Pair-Setup:" password)). The password is hashed as text, so the dashes of a
    // setup code count.
    Bn x = bn(crypto::sha512({salt, crypto::sha512({asBytes("Pair-Setup"), asBytes(":"), asBytes(password)})}));
    BN_mod_exp(v.get(), g.get(), x.get(), N.get(), ctx);
    verifier_ = minimal(v.get());
    Bn bb = bn(b_);
    BN_mod_exp(gb.get(), g.get(), bb.get(), N.get(), ctx);
    BN_mod_mul(kv.get(), k.get(), v.get(), N.get(), ctx);
    BN_mod_add(B.get(), kv.get(), gb.get(), N.get(), ctx);
    publicKey = pad(B.get());
    BN_CTX_free(ctx);
}

// Replaces K and both proofs on each call, so one server can be tried with several client keys
// against the same B.
void SrpServer::receiveClientKey(ByteView Abytes) {
    BN_CTX* ctx = BN_CTX_new();
    Bn N = bn(SrpClient::prime()), A = bn(Abytes), v = bn(verifier_), b = bn(b_), g = bnNew();
    BN_set_word(g.get(), 5);
    Bn u = bn(crypto::sha512({pad(A.get()), publicKey}));
    // S = (A · v^u)^b mod N
    Bn vu = bnNew(), base = bnNew(), S = bnNew();
    BN_mod_exp(vu.get(), v.get(), u.get(), N.get(), ctx);
    // A is g^a and v^u is g^(x·u), so the product to the power b is g^(b·(a + u·x)). The client
    // reaches the same value from B without knowing b.
    BN_mod_mul(base.get(), A.get(), vu.get(), N.get(), ctx);
    BN_mod_exp(S.get(), base.get(), b.get(), N.get(), ctx);
    sessionKey = crypto::secretSha512({pad(S.get())});
    Bytes hN = crypto::sha512({minimal(N.get())});
    Bytes hG = crypto::sha512({minimal(g.get())});
    for (std::size_t i = 0; i < hN.size(); ++i) hN[i] ^= hG[i];
    expectedClientProof = crypto::sha512({hN, crypto::sha512({asBytes("Pair-Setup")}), salt, pad(A.get()), publicKey, sessionKey});
    // Covers the client's proof as well as K, so it has to be computed after it.
    serverProof = crypto::sha512({pad(A.get()), expectedClientProof, sessionKey});
    BN_CTX_free(ctx);
}

AccessorySide::AccessorySide(std::string pairingId, std::string setupCode)
    : pairingId_(std::move(pairingId)), setupCode_(std::move(setupCode)), key_(crypto::Ed25519Key::generate()) {}

Bytes AccessorySide::pairSetup(ByteView request) {
    auto msg = Tlv8::parse(request);
    if (!msg) return errorAnswer(2, 1);
    auto state = msg->byte(tlv::state);
    if (state == 1) {
        // Once a controller is stored, a new pair-setup is refused before any SRP state is
        // touched.
        if (controller_) return errorAnswer(2, 6);
        Bytes salt = fromHex("00112233445566778899aabbccddeeff");
        Bytes b = fromHex("E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20");
        // A repeated first request replaces the earlier exchange and starts over.
        srp_.emplace(setupCode_, salt, b);
        return Tlv8().addByte(tlv::state, 2).add(tlv::salt, srp_->salt).add(tlv::publicKey, srp_->publicKey).encode();
    }
    if (state == 3 && srp_) {
        srp_->receiveClientKey(*msg->find(tlv::publicKey));
        if (*msg->find(tlv::proof) != srp_->expectedClientProof) return errorAnswer(4, 2);
        Bytes proof = srp_->serverProof;
        // Changes the copy, leaving the proof kept in the SRP server intact.
        if (faults.wrongSrpProof) proof[0] ^= 1;
        return Tlv8().addByte(tlv::state, 4).add(tlv::proof, proof).encode();
    }
    if (state == 5 && srp_) {
        const SecretBytes& K = srp_->sessionKey;
        // One key serves both the request and the answer; the different nonce labels keep the two
        // messages from sharing a nonce.
        SecretBytes key = crypto::hkdfSha512(K, "Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info");
        auto plain = crypto::open(key, crypto::labelNonce("PS-Msg05"), *msg->find(tlv::encryptedData));
        if (!plain) return errorAnswer(6, 2);
        auto inner = Tlv8::parse(*plain);
        const Bytes& id = *inner->find(tlv::identifier);
        const Bytes& ltpk = *inner->find(tlv::publicKey);
        SecretBytes controllerX = crypto::hkdfSha512(K, "Pair-Setup-Controller-Sign-Salt", "Pair-Setup-Controller-Sign-Info");
        // The key being checked arrives in the same message, so the signature shows that the
        // sender holds its private half. controllerX, derived from K, ties it to this SRP session.
        if (!crypto::verifyEd25519(ltpk, concat({controllerX, id, ltpk}), *inner->find(tlv::signature))) {
            return errorAnswer(6, 2);
        }
        controller_ = AccessoryPairing{std::string(asText(id)), ltpk};
        SecretBytes accessoryX = crypto::hkdfSha512(K, "Pair-Setup-Accessory-Sign-Salt", "Pair-Setup-Accessory-Sign-Info");
        Bytes ltpkA = key_.publicKey();
        Bytes signed_ = concat({accessoryX, asBytes(pairingId_), ltpkA});
        if (faults.badSetupSignature) signed_.push_back(0);
        Bytes reply = Tlv8()
                          .add(tlv::identifier, pairingId_)
                          .add(tlv::publicKey, ltpkA)
                          .add(tlv::signature, key_.sign(signed_))
                          .encode();
        return Tlv8().addByte(tlv::state, 6).add(tlv::encryptedData, crypto::seal(key, crypto::labelNonce("PS-Msg06"), reply)).encode();
    }
    // Reached for an unexpected state or a step whose predecessor is missing. The answer carries
    // the next state number: 3 without an SRP server is answered with 4.
    return errorAnswer(state.value_or(0) + 1, 1);
}

Bytes AccessorySide::pairVerify(ByteView request) {
    auto msg = Tlv8::parse(request);
    if (!msg) return errorAnswer(2, 1);
    auto state = msg->byte(tlv::state);
    if (state == 1) {
        ephemeral_ = crypto::X25519Key::generate();
        const Bytes& controllerKey = *msg->find(tlv::publicKey);
        controllerEphemeral_ = controllerKey;
        shared_ = *ephemeral_->sharedSecret(controllerKey);
        Bytes mine = ephemeral_->publicKey();
        // The false identifier is also the one signed below, so the signature still holds and the
        // name alone is wrong.
        std::string id = faults.otherVerifyIdentifier ? "FF:FF:FF:FF:FF:FF" : pairingId_;
        Bytes signed_ = concat({mine, asBytes(id), controllerKey});
        if (faults.badVerifySignature) signed_[0] ^= 1;
        Bytes inner = Tlv8().add(tlv::identifier, id).add(tlv::signature, key_.sign(signed_)).encode();
        SecretBytes key = crypto::hkdfSha512(shared_, "Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info");
        return Tlv8()
            .addByte(tlv::state, 2)
            .add(tlv::publicKey, mine)
            .add(tlv::encryptedData, crypto::seal(key, crypto::labelNonce("PV-Msg02"), inner))
            .encode();
    }
    if (state == 3 && ephemeral_) {
        SecretBytes key = crypto::hkdfSha512(shared_, "Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info");
        auto plain = crypto::open(key, crypto::labelNonce("PV-Msg03"), *msg->find(tlv::encryptedData));
        if (!plain || !controller_) return errorAnswer(4, 2);
        auto inner = Tlv8::parse(*plain);
        const Bytes& id = *inner->find(tlv::identifier);
        // The controller signs its own ephemeral key first and the accessory's last, the reverse
        // of the order used in the answer above.
        if (asText(id) != controller_->pairingId ||
            !crypto::verifyEd25519(controller_->longTermPublicKey,
                                   concat({controllerEphemeral_, id, ephemeral_->publicKey()}),
                                   *inner->find(tlv::signature))) {
            return errorAnswer(4, 2);
        }
        verified_ = true;
        return Tlv8().addByte(tlv::state, 4).encode();
    }
    return errorAnswer(state.value_or(0) + 1, 1);
}

std::optional<SessionCipher> AccessorySide::sessionCipher() const {
    if (!verified_) return std::nullopt;
    // Both keys come from the same shared secret and salt; the info text alone makes them differ.
    return SessionCipher(crypto::hkdfSha512(shared_, "Control-Salt", "Control-Read-Encryption-Key"),
                         crypto::hkdfSha512(shared_, "Control-Salt", "Control-Write-Encryption-Key"));
}

}  // namespace haptest
