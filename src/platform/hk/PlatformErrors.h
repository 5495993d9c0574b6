#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Forward.h"

#include <string>

// The errors the object model reports itself, with the texts a user or a log reads.
namespace hk::errors {

Error nameInvalid();
Error nameInUse(const std::string& name);
Error objectNotFound(const std::string& what);
Error objectAlreadyExists(const std::string& what);
Error invalidParameter(const std::string& why);
Error accessoryNotReachable();
Error readOnly();
Error writeOnly();
Error notificationNotSupported();
Error identifyNotSupported();
Error cancelled();
Error incorrectSetupCode();
Error noSetupSheet();

// Posts done(error) to the main loop (nothing when `done` is empty).
void complete(Completion done, OptionalError error);

}  // namespace hk::errors
