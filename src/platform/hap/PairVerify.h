#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Crypto.h"
#include "platform/hap/Error.h"
#include "platform/hap/Pairing.h"
#include "platform/hap/Tlv8.h"

#include <optional>
#include <variant>

namespace hap {

// Pair-verify (M1 … M4) as a state machine over TLV8 bodies, carried over POST /pair-verify
// on the connection that then becomes the encrypted session. start() gives M1; receive()
// takes M2 and gives M3, then takes M4 and gives the session keys. The accessory must prove
// the identity stored at pair-setup (its pairing id and long-term key). Any error ends the
// exchange: later calls give the same error.
class PairVerify {
public:
    using Step = std::variant<Bytes, SessionKeys>;

    PairVerify(ControllerIdentity controller, AccessoryPairing accessory,
               crypto::X25519Key ephemeral = crypto::X25519Key::generate());

    Bytes start();
    Result<Step> receive(ByteView answer);

private:
    Result<Step> onM2(const Tlv8& answer);
    Result<Step> onM4(const Tlv8& answer);
    Result<Step> fail(Error error);

    enum class Stage { idle, awaitingM2, awaitingM4, done, failed };
    ControllerIdentity controller_;
    AccessoryPairing accessory_;
    crypto::X25519Key ephemeral_;
    SecretBytes shared_;
    Stage stage_ = Stage::idle;
    std::optional<Error> error_;
};

}  // namespace hap
