/*
 * Turns an accessory's numeric status into an English sentence, and wraps that sentence in an
 * Error that also keeps the number.
 */
#include "platform/hap/Status.h"

namespace hap {

std::string statusText(int status) {
    // Status has int as its fixed underlying type, so casting an unlisted number is well defined.
    // Such a number matches no case and reaches the last line: 7 gives "The accessory answered
    // with status 7."
    switch (static_cast<Status>(status)) {
    case Status::success: return "Success.";
    case Status::insufficientPrivileges: return "The request was denied for insufficient privileges.";
    case Status::communicationFailure: return "The accessory could not communicate with the device.";
    case Status::busy: return "The accessory is busy; try again.";
    case Status::readOnly: return "The characteristic is read-only.";
    case Status::writeOnly: return "The characteristic is write-only.";
    case Status::notificationNotSupported: return "The characteristic does not support notifications.";
    case Status::outOfResources: return "The accessory is out of resources.";
    case Status::timedOut: return "The operation timed out.";
    case Status::noSuchResource: return "The resource does not exist.";
    case Status::invalidValue: return "The value is out of range or invalid.";
    case Status::insufficientAuthorization: return "The request needs further authorization.";
    case Status::notAllowedInCurrentState: return "The operation is not allowed in the accessory's current state.";
    }
    return "The accessory answered with status " + std::to_string(status) + ".";
}

// Does not test for success: 0 would give an Error reading "Success.", so the caller decides
// beforehand that the status is a failure.
Error statusError(int status) {
    Error e = Error::make(ErrorKind::accessoryStatus, statusText(status));
    e.status = status;
    return e;
}

}  // namespace hap
