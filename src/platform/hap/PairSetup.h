#pragma once

#include "platform/hap/Bytes.h"
#include "platform/hap/Error.h"
#include "platform/hap/Pairing.h"
#include "platform/hap/Tlv8.h"
#include "platform/hap/SetupCode.h"
#include "platform/hap/SrpClient.h"

#include <optional>
#include <variant>

namespace hap {

// Pair-setup (M1 … M6) as a state machine over TLV8 bodies; the caller carries them over
// POST /pair-setup. start() gives M1; each answer goes to receive(), which gives the next
// request body, or, after M6, the accessory's verified pairing. Any error ends the exchange:
// later calls give the same error.
class PairSetup {
public:
    // A request body to send next, or the finished pairing.
    using Step = std::variant<Bytes, AccessoryPairing>;

    // `srpPrivateKey` fixes SRP's secret exponent (tests); random when empty.
    PairSetup(ControllerIdentity controller, SetupCode code, Bytes srpPrivateKey = {});

    Bytes start();
    Result<Step> receive(ByteView answer);

private:
    Result<Step> onM2(const Tlv8& answer);
    Result<Step> onM4(const Tlv8& answer);
    Result<Step> onM6(const Tlv8& answer);
    Result<Step> fail(Error error);

    enum class Stage { idle, awaitingM2, awaitingM4, awaitingM6, done, failed };
    ControllerIdentity controller_;
    std::optional<SetupCode> code_;
    SecretBytes srpPrivateKey_;
    std::optional<SrpClient> srp_;
    Stage stage_ = Stage::idle;
    std::optional<Error> error_;
};

}  // namespace hap
