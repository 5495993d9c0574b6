#pragma once

#include "platform/hk/TriggerEngine.h"

#include <optional>
#include <string>

namespace hk {
class HomeManager;
}

namespace Domivo {

// Gives the trigger engine the location of the manager's primary home (--location), loading the
// homes first if they are not yet. Answers why it could not: no primary home, or this manager
// does not run the triggers.
std::optional<std::string> locatePrimaryHome(hk::HomeManager& manager, const hk::TriggerEngine::Location& location);

}  // namespace Domivo
