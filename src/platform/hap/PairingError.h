#pragma once

#include "platform/hap/Error.h"
#include "platform/hap/Tlv8.h"

#include <optional>

namespace hap {

// The error an accessory reports in a pairing answer (its Error item), as an error value with
// a clear text: "Unavailable: the accessory is already paired with another controller".
// Absent when the answer carries no Error item.
std::optional<Error> pairingErrorIn(const Tlv8& answer);

// Checks that an answer is the expected step (its State item) and carries no error.
OptionalError checkPairingAnswer(const Tlv8& answer, std::uint8_t expectedState, const char* exchange);

}  // namespace hap
