/*
 * Finds the engine that runs a home's triggers and turns their last and next firings into display
 * text. The engine and zone are picked once at construction; later calls read the clock and
 * firings through them, and momentText does the wording.
 */
#include "automations/AutomationContext.h"

#include "automations/AutomationText.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Trigger.h"
#include "platform/hk/TriggerEngine.h"

namespace Domivo {

namespace {

// Null as soon as one link from home to manager to platform is missing. The raw pointer does not
// keep the engine alive.
hk::TriggerEngine* engineOf(const std::shared_ptr<hk::Home>& home) {
    auto manager = home ? home->homeManager() : nullptr;
    return manager && manager->platform() ? manager->platform()->triggerEngine() : nullptr;
}

}  // namespace

// zone_ reads engine_, so engine_ must stay declared first in the class.
AutomationContext::AutomationContext(const std::shared_ptr<hk::Home>& home)
    : engine_(engineOf(home)),
      zone_(engine_ && home ? engine_->timeZone(home->uniqueIdentifier()) : hk::TriggerEngine::machineTimeZone()) {}

// Floored to whole seconds, the precision momentText takes.
std::chrono::sys_seconds AutomationContext::now() const {
    auto wall = engine_ ? engine_->wallNow() : std::chrono::system_clock::now();
    return std::chrono::floor<std::chrono::seconds>(wall);
}

std::optional<std::chrono::sys_seconds> AutomationContext::nextFiring(const hk::Trigger& trigger) const {
    return engine_ ? engine_->nextFiring(trigger.uniqueIdentifier()) : std::nullopt;
}

std::string AutomationContext::lastFiringText(const hk::Trigger& trigger) const {
    std::optional<std::chrono::sys_seconds> last;
    if (trigger.lastFireDate()) last = std::chrono::sys_seconds(*trigger.lastFireDate());
    return momentText(last, now(), zone_, neverText);
}

std::string AutomationContext::nextFiringText(const hk::Trigger& trigger) const {
    return momentText(nextFiring(trigger), now(), zone_, noNextFiringText);
}

std::string AutomationContext::timesText(const hk::Trigger& trigger) const {
    return "Last: " + lastFiringText(trigger) + " \xC2\xB7 Next: " + nextFiringText(trigger);
}

}  // namespace Domivo
