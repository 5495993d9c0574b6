/*
 * Runs the controller's side of pair-setup: SRP turns the set-up code into a shared session key,
 * and under it the two sides swap signed long-term identities. receive() parses an answer and
 * sends it to the handler for the current stage, which checks it, builds the next body and only
 * then moves the stage on. The handlers share srp_, filled by onM2 and read by onM4 and onM6 for
 * the session key. Failures end in fail(), whose stored error later calls repeat. start() has to
 * run once, before the first receive().
 */
#include "platform/hap/PairSetup.h"

#include "platform/hap/Crypto.h"
#include "platform/hap/PairingError.h"
#include "platform/hap/Tlv8.h"

#include <openssl/crypto.h>

namespace hap {

namespace {

Error outOfOrder() { return Error::make(ErrorKind::protocol, "pair-setup answer received out of order"); }

Error missing(const char* what) {
    return Error::make(ErrorKind::protocol, std::string("pair-setup answer without ") + what);
}

}  // namespace

PairSetup::PairSetup(ControllerIdentity controller, SetupCode code, Bytes srpPrivateKey)
    : controller_(std::move(controller)), code_(std::move(code)), srpPrivateKey_(srpPrivateKey) {
    // The member holds its own copy, so the by-value parameter is a second, plain one that would
    // linger in freed memory. OPENSSL_cleanse is used because a compiler may drop an ordinary
    // memset on a buffer about to die.
    if (!srpPrivateKey.empty()) OPENSSL_cleanse(srpPrivateKey.data(), srpPrivateKey.size());
}

Bytes PairSetup::start() {
    stage_ = Stage::awaitingM2;
    return Tlv8().addByte(tlv::state, 1).addByte(tlv::method, 0).encode();
}

// The error is taken by value, so it stays valid while the code and the SRP state are dropped
// here.
Result<PairSetup::Step> PairSetup::fail(Error error) {
    stage_ = Stage::failed;
    error_ = error;
    code_.reset();
    srp_.reset();
    return error;
}

Result<PairSetup::Step> PairSetup::receive(ByteView body) {
    if (stage_ == Stage::failed) return *error_;
    auto answer = Tlv8::parse(body);
    if (!answer) return fail(answer.error());
    switch (stage_) {
    case Stage::awaitingM2: return onM2(*answer);
    case Stage::awaitingM4: return onM4(*answer);
    case Stage::awaitingM6: return onM6(*answer);
    // Reached before start() and after the pairing was delivered; an extra answer then turns even
    // a finished exchange into a failed one.
    default: return fail(outOfOrder());
    }
}

Result<PairSetup::Step> PairSetup::onM2(const Tlv8& answer) {
    if (auto e = checkPairingAnswer(answer, 2, "pair-setup")) return fail(*e);
    const Bytes* salt = answer.find(tlv::salt);
    const Bytes* key = answer.find(tlv::publicKey);
    if (!salt) return fail(missing("a salt"));
    if (!key) return fail(missing("a public key"));
    auto srp = SrpClient::compute(code_->password(), *salt, *key, srpPrivateKey_);
    // Dropped before the result is looked at, so the code and the exponent go on failure as well
    // as on success.
    code_.reset();  // not needed any more
    srpPrivateKey_.wipe();
    if (!srp) return fail(srp.error());
    srp_ = std::move(*srp);
    stage_ = Stage::awaitingM4;
    return Step(Tlv8().addByte(tlv::state, 3).add(tlv::publicKey, srp_->publicKey()).add(tlv::proof, srp_->proof()).encode());
}

Result<PairSetup::Step> PairSetup::onM4(const Tlv8& answer) {
    if (auto e = checkPairingAnswer(answer, 4, "pair-setup")) return fail(*e);
    const Bytes* proof = answer.find(tlv::proof);
    if (!proof) return fail(missing("a proof"));
    // The proof must hold before the session key is used: it shows that the accessory derived the
    // same key, so our identity is not sealed for a peer that doesn't know the code.
    if (!srp_->verifyAccessoryProof(*proof)) {
        return fail(Error::make(ErrorKind::verificationFailed, "the accessory's SRP proof does not match"));
    }
    const SecretBytes& K = srp_->sessionKey();
    SecretBytes signKey = crypto::hkdfSha512(K, "Pair-Setup-Controller-Sign-Salt", "Pair-Setup-Controller-Sign-Info");
    Bytes ltpk = controller_.longTermKey.publicKey();
    // The signed bytes are the derived key, our pairing id and our public key, in that order.
    // signKey comes from the session key, which ties the signature to this exchange.
    Bytes signature = controller_.longTermKey.sign(secretConcat({signKey, asBytes(controller_.pairingId), ltpk}));
    Bytes inner = Tlv8()
                      .add(tlv::identifier, controller_.pairingId)
                      .add(tlv::publicKey, ltpk)
                      .add(tlv::signature, signature)
                      .encode();
    SecretBytes key = crypto::hkdfSha512(K, "Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info");
    // M5 and M6 are sealed under the same derived key, so their different nonce labels keep a
    // nonce from being used twice.
    Bytes sealed = crypto::seal(key, crypto::labelNonce("PS-Msg05"), inner);
    stage_ = Stage::awaitingM6;
    return Step(Tlv8().addByte(tlv::state, 5).add(tlv::encryptedData, sealed).encode());
}

Result<PairSetup::Step> PairSetup::onM6(const Tlv8& answer) {
    if (auto e = checkPairingAnswer(answer, 6, "pair-setup")) return fail(*e);
    const Bytes* sealed = answer.find(tlv::encryptedData);
    if (!sealed) return fail(missing("encrypted data"));
    const SecretBytes& K = srp_->sessionKey();
    SecretBytes key = crypto::hkdfSha512(K, "Pair-Setup-Encrypt-Salt", "Pair-Setup-Encrypt-Info");
    auto plain = crypto::open(key, crypto::labelNonce("PS-Msg06"), *sealed);
    if (!plain) return fail(Error::make(ErrorKind::verificationFailed, "the accessory's M6 data does not decrypt"));
    auto inner = Tlv8::parse(*plain);
    if (!inner) return fail(inner.error());
    const Bytes* id = inner->find(tlv::identifier);
    const Bytes* ltpk = inner->find(tlv::publicKey);
    const Bytes* signature = inner->find(tlv::signature);
    if (!id || id->empty() || !ltpk || !signature) return fail(missing("the accessory's identifier, key and signature"));
    if (ltpk->size() != crypto::keySize) return fail(Error::make(ErrorKind::protocol, "the accessory's long-term key is not 32 bytes"));
    SecretBytes accessoryX = crypto::hkdfSha512(K, "Pair-Setup-Accessory-Sign-Salt", "Pair-Setup-Accessory-Sign-Info");
    // The key being checked arrives in the same message, so the signature proves possession of its
    // private half; accessoryX, derived from the session key, ties that proof to this exchange.
    if (!crypto::verifyEd25519(*ltpk, secretConcat({accessoryX, *id, *ltpk}), *signature)) {
        return fail(Error::make(ErrorKind::verificationFailed, "the accessory's pair-setup signature does not verify"));
    }
    stage_ = Stage::done;
    // K refers into srp_, so the reset has to follow the last use of K.
    srp_.reset();
    return Step(AccessoryPairing{std::string(asText(*id)), *ltpk});
}

}  // namespace hap
