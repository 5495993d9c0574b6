#pragma once

#include "platform/hk/Forward.h"
#include "platform/ui/TableViewCell.h"

#include <memory>
#include <string>

namespace ui {
class Label;
class Switch;
}  // namespace ui

namespace Domivo {

// One trigger row of the automations list: the trigger's name, when it last fired and when
// it fires next, and a switch that enables or disables it through the platform. A refused
// change is written to standard output and the switch goes back to the trigger's state.
class TriggerCell : public ui::TableViewCell {
public:
    TriggerCell() = default;

    // Outlets, filled by the storyboard prototype "TriggerCell".
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> timesLabel;
    std::weak_ptr<ui::Switch> enabledSwitch;

    const std::shared_ptr<hk::Trigger>& trigger() const { return trigger_; }
    // Shows the trigger (none clears the row) with the times line the list made for it.
    void setTrigger(std::shared_ptr<hk::Trigger> trigger, const std::string& times);

    // The switch's action: enables or disables the trigger.
    void toggleDidChange(std::shared_ptr<ui::Switch> sender);

private:
    std::shared_ptr<hk::Trigger> trigger_;
};

}  // namespace Domivo
