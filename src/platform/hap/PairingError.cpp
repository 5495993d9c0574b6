/*
 * Turns the Error and State items of a pairing answer into error values, for pair-setup and
 * pair-verify alike. checkPairingAnswer() asks pairingErrorIn() first and looks at the State item
 * only if no error was reported, so the accessory's own reason wins over a complaint about the
 * step.
 */
#include "platform/hap/PairingError.h"

#include <string>

namespace hap {

std::optional<Error> pairingErrorIn(const Tlv8& answer) {
    const Bytes* item = answer.find(tlv::error);
    if (!item) return std::nullopt;
    // Also guards the index below: an empty item has no first byte to read.
    if (item->size() != 1) return Error::make(ErrorKind::protocol, "the accessory sent an Error item of " +
                                                                      std::to_string(item->size()) + " bytes");
    switch ((*item)[0]) {
    case 2: return Error::make(ErrorKind::authentication, "the accessory refused the set-up code or the controller's proof");
    case 3: {
        Error e = Error::make(ErrorKind::backoff, "the accessory asks to wait before the next attempt");
        // A delay that is absent or does not fit 32 bits is left out, and the error stays a
        // backoff. With a delay of 30 the message ends in "(30 s)" and retryDelaySeconds is 30.
        if (auto delay = answer.integer(tlv::retryDelay); delay && *delay <= 0xFFFFFFFFu) {
            e.retryDelaySeconds = static_cast<unsigned>(*delay);
            e.message += " (" + std::to_string(*delay) + " s)";
        }
        return e;
    }
    case 4: return Error::make(ErrorKind::maxPeers, "the accessory cannot store another pairing");
    case 5: return Error::make(ErrorKind::maxTries, "the accessory refuses further set-up attempts after too many failures");
    case 6: return Error::make(ErrorKind::unavailable, "the accessory is already paired with another controller");
    case 7: return Error::make(ErrorKind::busy, "the accessory is pairing with another controller");
    default:
        return Error::make(ErrorKind::unknownPairingError,
                           "the accessory reported pairing error " + std::to_string((*item)[0]));
    }
}

OptionalError checkPairingAnswer(const Tlv8& answer, std::uint8_t expectedState, const char* exchange) {
    if (auto error = pairingErrorIn(answer)) return error;
    auto state = answer.byte(tlv::state);
    if (!state) return Error::make(ErrorKind::protocol, std::string(exchange) + " answer without a State item");
    // For example, state 2 where 4 is expected gives "pair-setup answer in state 2, expected 4".
    if (*state != expectedState) {
        return Error::make(ErrorKind::protocol, std::string(exchange) + " answer in state " + std::to_string(*state) +
                                                    ", expected " + std::to_string(expectedState));
    }
    return std::nullopt;
}

}  // namespace hap
