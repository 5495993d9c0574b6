#pragma once

#include "platform/hap/Error.h"

#include <string>

namespace hap {

// The status codes an accessory gives per characteristic (0 is success).
enum class Status : int {
    success = 0,
    insufficientPrivileges = -70401,
    communicationFailure = -70402,
    busy = -70403,
    readOnly = -70404,
    writeOnly = -70405,
    notificationNotSupported = -70406,
    outOfResources = -70407,
    timedOut = -70408,
    noSuchResource = -70409,
    invalidValue = -70410,
    insufficientAuthorization = -70411,
    notAllowedInCurrentState = -70412,
};

// "The characteristic is read-only." for -70404; a text naming the number for a code not
// listed.
std::string statusText(int status);

// The error value of a failed status (kind accessoryStatus, `status` set).
Error statusError(int status);

}  // namespace hap
