/*
 * Hands the location to the trigger engine under the primary home's identifier; nullopt means it
 * was set, and a string says why not, a missing home being reported before a missing engine.
 */
#include "core/PrimaryHomeLocation.h"

#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"

namespace Domivo {

std::optional<std::string> locatePrimaryHome(hk::HomeManager& manager, const hk::TriggerEngine::Location& location) {
    auto home = manager.primaryHome();
    if (!home) return std::string("the location is not used: there is no primary home");
    auto* engine = manager.triggerEngine();
    if (!engine) return std::string("the location is not used: the home's triggers do not run here");
    engine->setLocation(home->uniqueIdentifier(), location);
    return std::nullopt;
}

}  // namespace Domivo
