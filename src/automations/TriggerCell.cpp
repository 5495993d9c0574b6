/*
 * Shows one trigger in a reusable table row and passes its switch on to the platform. setTrigger
 * fills the outlets, which are weak and skipped when gone; toggleDidChange asks the trigger to
 * change and corrects the switch only if that fails.
 */
#include "automations/TriggerCell.h"

#include "platform/hk/Trigger.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace Domivo {

void TriggerCell::setTrigger(std::shared_ptr<hk::Trigger> trigger, const std::string& times) {
    trigger_ = std::move(trigger);
    auto name = nameLabel.lock();
    auto timesText = timesLabel.lock();
    auto toggle = enabledSwitch.lock();
    if (name) name->setText(trigger_ ? std::optional<std::string>(trigger_->name()) : std::nullopt);
    if (timesText) timesText->setText(trigger_ ? std::optional<std::string>(times) : std::nullopt);
    if (toggle) {
        toggle->setHidden(!trigger_);
        // Set without animation, so a reused row does not look as if someone had just switched it.
        toggle->setOn(trigger_ && trigger_->isEnabled(), false);
    }
}

void TriggerCell::toggleDidChange(std::shared_ptr<ui::Switch> sender) {
    if (!trigger_ || !sender) return;
    // The completion keeps what it needs: the row may be reused for another trigger by then.
    auto trigger = trigger_;
    std::weak_ptr<TriggerCell> weakCell = sharedAs<TriggerCell>();
    trigger->enable(sender->isOn(), [trigger, weakCell](hk::OptionalError error) {
        if (!error) return;
        oslog::printLine(error->localizedDescription());
        auto cell = weakCell.lock();
        // A row that now shows another trigger keeps its switch: the failure concerns the old one.
        if (!cell || cell->trigger() != trigger) return;
        if (auto toggle = cell->enabledSwitch.lock()) toggle->setOn(trigger->isEnabled(), true);
    });
}

}  // namespace Domivo
