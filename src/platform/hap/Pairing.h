#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Crypto.h"
#include "platform/hap/SecretBytes.h"

#include <string>

namespace hap {

// The controller's long-term identity: its pairing id (a text the accessory stores) and its
// Ed25519 key. One identity serves every accessory.
struct ControllerIdentity {
    std::string pairingId;
    crypto::Ed25519Key longTermKey;
};

// What pair-setup learns about an accessory and pair-verify checks it against.
struct AccessoryPairing {
    std::string pairingId;   // the accessory's device id, e.g. "1A:2B:3C:4D:5E:6F"
    Bytes longTermPublicKey; // its Ed25519 public key, 32 bytes
    bool operator==(const AccessoryPairing&) const = default;
};

// The keys of one encrypted session, from pair-verify.
struct SessionKeys {
    SecretBytes controllerToAccessory;
    SecretBytes accessoryToController;
};

}  // namespace hap
