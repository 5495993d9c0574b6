#pragma once

// The accessory's half of pair-setup and pair-verify, written from the protocol's math for
// the tests: an SRP-6a server (verifier, B, the proofs) and the M2/M4/M6 and pair-verify
// M2/M4 answers. Faults can be injected to see the controller refuse them.

#include "platform/hap/Bytes.h"
#include "platform/hap/Crypto.h"
#include "platform/hap/Pairing.h"
#include "platform/hap/SecretBytes.h"
#include "platform/hap/SessionCipher.h"
#include "platform/hap/Tlv8.h"

#include <optional>
#include <string>

namespace haptest {

// SRP-6a server math over the same group.
struct SrpServer {
    hap::Bytes salt;
    hap::Bytes publicKey;  // B, 384 bytes
    hap::SecretBytes sessionKey;  // K once the client's A is known
    hap::Bytes expectedClientProof;
    hap::Bytes serverProof;

    // b fixed for a reproducible B.
    SrpServer(std::string_view password, hap::ByteView salt, hap::ByteView b);
    // Computes K and both proofs from the client's A.
    void receiveClientKey(hap::ByteView A);

private:
    hap::Bytes verifier_;
    hap::Bytes b_;
};

class AccessorySide {
public:
    struct Faults {
        bool wrongSrpProof = false;       // M4 carries a proof that does not match
        bool badSetupSignature = false;   // M6's signature is over other bytes
        bool badVerifySignature = false;  // pair-verify M2's signature is over other bytes
        bool otherVerifyIdentifier = false;
    };

    AccessorySide(std::string pairingId, std::string setupCode);
    Faults faults;

    const std::string& pairingId() const { return pairingId_; }
    hap::Bytes longTermPublicKey() const { return key_.publicKey(); }
    // The controller that completed pair-setup (its pairing id and long-term public key).
    const std::optional<hap::AccessoryPairing>& pairedController() const { return controller_; }

    // Answers one pair-setup or pair-verify request body.
    hap::Bytes pairSetup(hap::ByteView request);
    hap::Bytes pairVerify(hap::ByteView request);
    // After a successful pair-verify: the accessory's side of the session.
    std::optional<hap::SessionCipher> sessionCipher() const;

private:
    std::string pairingId_;
    std::string setupCode_;
    hap::crypto::Ed25519Key key_;
    std::optional<SrpServer> srp_;
    std::optional<hap::AccessoryPairing> controller_;
    std::optional<hap::crypto::X25519Key> ephemeral_;
    hap::Bytes controllerEphemeral_;
    hap::SecretBytes shared_;
    bool verified_ = false;
};

hap::Bytes fromHex(std::string_view hex);
std::string toHex(hap::ByteView bytes);

}  // namespace haptest
