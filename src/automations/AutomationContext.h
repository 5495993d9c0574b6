#pragma once

#include "platform/calendar/TimeZone.h"
#include "platform/hk/Forward.h"

#include <chrono>
#include <optional>
#include <string>

namespace Domivo {

// What the automation screens read of the engine that runs a home's triggers: the time
// zone, the wall clock, and each trigger's next firing. A home whose platform runs no
// engine has no next firings and shows its times in the machine's zone.
class AutomationContext {
public:
    explicit AutomationContext(const std::shared_ptr<hk::Home>& home);

    hk::TriggerEngine* engine() const { return engine_; }
    const calendar::TimeZone& zone() const { return zone_; }
    std::chrono::sys_seconds now() const;
    std::optional<std::chrono::sys_seconds> nextFiring(const hk::Trigger& trigger) const;

    // "today 19:05" or "never".
    std::string lastFiringText(const hk::Trigger& trigger) const;
    // "tomorrow 16:44" or the dash.
    std::string nextFiringText(const hk::Trigger& trigger) const;
    // The list's line: "Last: today 19:05 · Next: tomorrow 16:44".
    std::string timesText(const hk::Trigger& trigger) const;

private:
    hk::TriggerEngine* engine_ = nullptr;
    calendar::TimeZone zone_;
};

}  // namespace Domivo
