/*
 * Pairs each failure of the object model with its error code and readable text, and delivers
 * results to completions. The makers only build a value; handing it to complete() is what reports
 * it, on a later turn of the main loop.
 */
#include "platform/hk/PlatformErrors.h"

#include "platform/runloop/RunLoop.h"

namespace hk::errors {

Error nameInvalid() { return Error::make(ErrorCode::nameInvalid, "The name is not valid: it is blank."); }
Error nameInUse(const std::string& name) {
    return Error::make(ErrorCode::nameInUse, "The name \u201C" + name + "\u201D is already in use.");
}
// `what` is a bare noun placed inside the sentence: "room" gives "The room was not found."
Error objectNotFound(const std::string& what) {
    return Error::make(ErrorCode::objectNotFound, "The " + what + " was not found.");
}
Error objectAlreadyExists(const std::string& what) {
    return Error::make(ErrorCode::objectAlreadyExists, "The " + what + " already exists.");
}
Error invalidParameter(const std::string& why) { return Error::make(ErrorCode::invalidParameter, why); }
Error accessoryNotReachable() { return Error::make(ErrorCode::accessoryNotReachable, "Accessory is not reachable."); }
Error readOnly() {
    return Error::make(ErrorCode::readOnlyCharacteristic, "The characteristic is read-only: it cannot be written.");
}
Error writeOnly() {
    return Error::make(ErrorCode::writeOnlyCharacteristic, "The characteristic is write-only: it cannot be read.");
}
Error notificationNotSupported() {
    return Error::make(ErrorCode::notificationNotSupported, "The characteristic does not support notifications.");
}
// Shares its code with noSetupSheet(), so only the text tells the two apart.
Error identifyNotSupported() {
    return Error::make(ErrorCode::notSupported, "The accessory does not support identify.");
}
Error cancelled() { return Error::make(ErrorCode::cancelled, "Accessory set-up was cancelled."); }
Error incorrectSetupCode() {
    return Error::make(ErrorCode::incorrectSetupCode, "The set-up code is incorrect; no accessory was added.");
}
Error noSetupSheet() {
    return Error::make(ErrorCode::notSupported, "Accessory set-up is not available: no set-up sheet is installed.");
}

// Posting means `done` doesn't run inside the call that caused it, so a caller can finish its own
// work first. An error without a value stands for success.
void complete(Completion done, OptionalError error) {
    if (!done) return;
    runloop::RunLoop::main().post([done = std::move(done), error = std::move(error)] { done(error); });
}

}  // namespace hk::errors
