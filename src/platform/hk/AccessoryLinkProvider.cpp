/*
 * Supplies the default pairing for providers without code-checking devices: it refuses with
 * notSupported, posted to the main loop so that the completion runs after pairAccessory() has
 * returned.
 */
#include "platform/hk/AccessoryLinkProvider.h"

#include "platform/hk/PlatformErrors.h"
#include "platform/runloop/RunLoop.h"

namespace hk {

void AccessoryLinkProvider::pairAccessory([[maybe_unused]] const PairingTarget& target,
                                          [[maybe_unused]] const std::string& setupCode, PairCompletion done) {
    runloop::RunLoop::main().post([done = std::move(done)] {
        done(std::nullopt, Error::make(ErrorCode::notSupported, "This accessory cannot be paired with a set-up code."));
    });
}

}  // namespace hk
