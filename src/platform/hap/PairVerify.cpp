/*
 * Runs the controller's side of pair-verify: fresh X25519 keys give a shared secret, and both
 * sides sign the two ephemeral keys with their long-term keys to prove who they are. receive()
 * picks the handler by stage; onM2 authenticates the accessory and answers with our own proof, and
 * onM4 turns the secret into session keys. shared_ carries the secret from onM2 to onM4 and is
 * wiped on success and on failure. start() must come before the first receive().
 */
#include "platform/hap/PairVerify.h"

#include "platform/hap/PairingError.h"
#include "platform/hap/Tlv8.h"

namespace hap {

namespace {
Error missing(const char* what) {
    return Error::make(ErrorKind::protocol, std::string("pair-verify answer without ") + what);
}
}  // namespace

PairVerify::PairVerify(ControllerIdentity controller, AccessoryPairing accessory, crypto::X25519Key ephemeral)
    : controller_(std::move(controller)), accessory_(std::move(accessory)), ephemeral_(std::move(ephemeral)) {}

Bytes PairVerify::start() {
    stage_ = Stage::awaitingM2;
    return Tlv8().addByte(tlv::state, 1).add(tlv::publicKey, ephemeral_.publicKey()).encode();
}

Result<PairVerify::Step> PairVerify::fail(Error error) {
    stage_ = Stage::failed;
    error_ = error;
    shared_.wipe();
    return error;
}

Result<PairVerify::Step> PairVerify::receive(ByteView body) {
    if (stage_ == Stage::failed) return *error_;
    auto answer = Tlv8::parse(body);
    if (!answer) return fail(answer.error());
    switch (stage_) {
    case Stage::awaitingM2: return onM2(*answer);
    case Stage::awaitingM4: return onM4(*answer);
    // Reached before start() and after the keys were handed out; such an answer moves the exchange
    // to failed.
    default: return fail(Error::make(ErrorKind::protocol, "pair-verify answer received out of order"));
    }
}

Result<PairVerify::Step> PairVerify::onM2(const Tlv8& answer) {
    if (auto e = checkPairingAnswer(answer, 2, "pair-verify")) return fail(*e);
    const Bytes* accessoryKey = answer.find(tlv::publicKey);
    const Bytes* sealed = answer.find(tlv::encryptedData);
    if (!accessoryKey) return fail(missing("a public key"));
    if (!sealed) return fail(missing("encrypted data"));
    auto shared = ephemeral_.sharedSecret(*accessoryKey);
    if (!shared) return fail(Error::make(ErrorKind::verificationFailed, "the accessory's ephemeral key is unusable"));
    // Kept beyond this step because the session keys are derived from it once M4 arrives.
    shared_ = std::move(*shared);
    SecretBytes key = crypto::hkdfSha512(shared_, "Pair-Verify-Encrypt-Salt", "Pair-Verify-Encrypt-Info");
    auto plain = crypto::open(key, crypto::labelNonce("PV-Msg02"), *sealed);
    if (!plain) return fail(Error::make(ErrorKind::verificationFailed, "the accessory's M2 data does not decrypt"));
    auto inner = Tlv8::parse(*plain);
    if (!inner) return fail(inner.error());
    const Bytes* id = inner->find(tlv::identifier);
    const Bytes* signature = inner->find(tlv::signature);
    if (!id || !signature) return fail(missing("the accessory's identifier and signature"));
    // Compared before the signature, so that another accessory answering at this address gets a
    // clear message of its own rather than a failed signature.
    if (asText(*id) != accessory_.pairingId) {
        return fail(Error::make(ErrorKind::verificationFailed,
                                "the accessory identifies as another device than the one paired"));
    }
    Bytes controllerKey = ephemeral_.publicKey();
    // Checked with the key stored at pair-setup, not one from the message. The signed bytes
    // include our ephemeral key, which is new by default for each exchange, so a signature
    // recorded from an earlier one does not verify.
    if (!crypto::verifyEd25519(accessory_.longTermPublicKey, concat({*accessoryKey, *id, controllerKey}), *signature)) {
        return fail(Error::make(ErrorKind::verificationFailed, "the accessory's pair-verify signature does not verify"));
    }
    // The mirror of the accessory's order: each signer puts its own ephemeral key first, then its
    // id, then the other side's key. Changing the order makes the signature invalid for the
    // accessory.
    Bytes signature3 =
        controller_.longTermKey.sign(concat({controllerKey, asBytes(controller_.pairingId), *accessoryKey}));
    Bytes inner3 = Tlv8().add(tlv::identifier, controller_.pairingId).add(tlv::signature, signature3).encode();
    // Uses the same key as M2, hence a nonce label of its own.
    Bytes sealed3 = crypto::seal(key, crypto::labelNonce("PV-Msg03"), inner3);
    stage_ = Stage::awaitingM4;
    return Step(Tlv8().addByte(tlv::state, 3).add(tlv::encryptedData, sealed3).encode());
}

Result<PairVerify::Step> PairVerify::onM4(const Tlv8& answer) {
    if (auto e = checkPairingAnswer(answer, 4, "pair-verify")) return fail(*e);
    // Positional initialisation: the write key must stay first, as it fills controllerToAccessory,
    // and the read key fills accessoryToController. Swapped, neither side could decrypt the other.
    SessionKeys keys{crypto::hkdfSha512(shared_, "Control-Salt", "Control-Write-Encryption-Key"),
                     crypto::hkdfSha512(shared_, "Control-Salt", "Control-Read-Encryption-Key")};
    shared_.wipe();
    stage_ = Stage::done;
    return Step(std::move(keys));
}

}  // namespace hap
