#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Trigger.h"

#include <optional>

namespace hk {

// A trigger that fires at a date and then, optionally, at every recurrence.
class TimerTrigger : public Trigger {
public:
    TimerTrigger(std::string name, Date fireDate, std::optional<DateComponents> recurrence = std::nullopt,
                 Uuid identifier = Uuid::random());

    Date fireDate() const { return fireDate_; }
    const std::optional<DateComponents>& recurrence() const { return recurrence_; }

    // TimerTrigger "Wake up" (disabled, fires 2024-03-01 07:00:00 +0000)
    std::string description() const override;
    // TimerTrigger(name: "Wake up", enabled: NO, actionSets: [], fireDate: 2024-03-01 07:00:00 +0000,
    //              recurrence: DateComponents(day: 1))
    std::string debugDescription() const override;

private:
    Date fireDate_;
    std::optional<DateComponents> recurrence_;
};

// "2024-03-01 07:00:00 +0000"
std::string formatDate(Date date);

}  // namespace hk
