/*
 * Turns one trigger into table sections of plain text and lets the user run or remove it.
 * setTrigger stores the trigger with its home, subscribes to the home's trigger notices and calls
 * refreshTrigger, which rebuilds properties_ and sections_. The table methods draw their rows from
 * those two, so a reload must follow a refresh for changes to show. A notice either refreshes the
 * screen or, when the home no longer holds the trigger, leaves it through goBack. A removal
 * confirmed in the alert ends in goBack as well.
 */
#include "automations/TriggerView.h"

#include "automations/AutomationContext.h"
#include "automations/AutomationText.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/hk/Trigger.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace Domivo {

namespace {
constexpr const char* textCellIdentifier = "TextCell";
constexpr int propertiesSection = 0;
}  // namespace

TriggerView::TriggerView() { setTitle("Automation"); }

void TriggerView::setTrigger(std::shared_ptr<hk::Trigger> trigger) {
    trigger_ = std::move(trigger);
    home_ = trigger_ ? trigger_->home() : nullptr;
    // The old subscription ends even when the new trigger is null or has no home, so notices for
    // the former home stop.
    triggerSubscription_.reset();
    if (home_) {
        if (auto manager = home_->homeManager()) triggerSubscription_ = manager->addTriggerObserver(*this);
    }
    refreshTrigger();
}

void TriggerView::refreshTrigger() {
    setTitle("Automation");
    // Cleared before the null test, so that no trigger means no rows and the plain title.
    properties_.clear();
    sections_.clear();
    if (!trigger_) return;
    const hk::Trigger& trigger = *trigger_;
    setTitle(trigger.name());
    AutomationContext context(home_);
    properties_ = {
        {"Name", trigger.name()},
        {"Enabled", yesNoText(trigger.isEnabled())},
        {"Last Fired", context.lastFiringText(trigger)},
        {"Next Firing", context.nextFiringText(trigger)},
    };
    // Describes the items in their order and skips null ones, so the result can be shorter than
    // the list, or empty.
    auto texts = [](const auto& items, auto describe) {
        std::vector<std::string> rows;
        for (const auto& item : items) {
            if (item) rows.push_back(describe(*item));
        }
        return rows;
    };
    auto event = [](const hk::Event& e) { return eventText(e); };
    if (auto* eventTrigger = dynamic_cast<const hk::EventTrigger*>(&trigger)) {
        auto starts = texts(eventTrigger->events(), event);
        // Tests the texts and not the events, so a list holding only null events gets this line
        // too.
        if (starts.empty()) starts.push_back("Nothing: it fires only when run by hand");
        sections_.push_back({"Starts When", starts});
        // End events, days and a condition are optional: their sections appear only when the
        // trigger has them, so the section numbers differ from one trigger to the next.
        if (!eventTrigger->endEvents().empty()) sections_.push_back({"Ends When", texts(eventTrigger->endEvents(), event)});
        if (!eventTrigger->recurrences().empty()) {
            std::vector<std::string> days;
            for (const auto& recurrence : eventTrigger->recurrences()) days.push_back(recurrenceText(recurrence));
            sections_.push_back({"Only On", days});
        }
        if (eventTrigger->predicate()) sections_.push_back({"Only If", {predicateText(*eventTrigger->predicate())}});
    } else if (auto* timer = dynamic_cast<const hk::TimerTrigger*>(&trigger)) {
        sections_.push_back({"Fires", {timerText(*timer, context.zone())}});
    }
    if (trigger.actionSets().empty()) sections_.push_back({"Action Sets", {"None: it never fires"}});
    for (const auto& set : trigger.actionSets()) {
        auto rows = texts(set->actions(), [](const hk::CharacteristicWriteAction& a) { return actionText(a); });
        if (rows.empty()) rows.push_back("Nothing to write");
        // The escapes are the UTF-8 bytes of the curly quotes U+201C and U+201D.
        sections_.push_back({"Action Set \xE2\x80\x9C" + set->name() + "\xE2\x80\x9D", rows});
    }
}

void TriggerView::homeManagerDidUpdateTriggers([[maybe_unused]] hk::HomeManager& manager, const hk::Uuid& home) {
    if (!trigger_ || !home_ || home_->uniqueIdentifier() != home) return;
    // Compares objects, not just identifiers: a trigger that is gone, or replaced by another
    // object with the same identifier, closes the screen.
    if (home_->triggerWithIdentifier(trigger_->uniqueIdentifier()) != trigger_) {
        goBack();
        return;
    }
    refreshTrigger();
    if (isViewLoaded()) tableView()->reloadData();
}

void TriggerView::goBack() {
    // Pushed on a stack (the narrow window's): back to the list. At the root of the detail
    // pane: an empty screen.
    auto stack = navigationController();
    // Pops only when this screen is on top with another below it. A second call, after the pop,
    // thus cannot take a different screen off the stack.
    if (stack && stack->viewControllers().size() > 1 && stack->topViewController() == shared_from_this()) {
        stack->popViewControllerAnimated(true);
        return;
    }
    setTrigger(nullptr);
    if (isViewLoaded()) tableView()->reloadData();
}

void TriggerView::tapRunNow([[maybe_unused]] std::shared_ptr<ui::Object> sender) {
    if (!trigger_) return;
    AutomationContext context(home_);
    // Running needs the engine that the context finds for this home; without one the tap is just
    // logged.
    if (!context.engine()) {
        oslog::printLine("The automations of this home are not running here.");
        return;
    }
    context.engine()->runNow(trigger_, [](hk::OptionalError error) {
        if (error) oslog::printLine(error->localizedDescription());
    });
}

void TriggerView::tapRemove([[maybe_unused]] std::shared_ptr<ui::Object> sender) {
    if (!trigger_ || !home_) return;
    auto alert = ui::AlertController::withTitle("Remove \xE2\x80\x9C" + trigger_->name() + "\xE2\x80\x9D?",
                                                "It stops running and leaves the home. Its action sets stay.",
                                                ui::AlertControllerStyle::alert);
    alert->addAction(ui::AlertAction::withTitle(cancelActionTitle, ui::AlertActionStyle::cancel));
    // The removal closures hold the screen weakly, so they do not keep it alive, but hold the
    // trigger and its home strongly: the removal concerns the trigger named in the alert, even if
    // the screen shows another by then.
    std::weak_ptr<TriggerView> weakSelf = sharedAs<TriggerView>();
    auto trigger = trigger_;
    auto home = home_;
    alert->addAction(ui::AlertAction::withTitle(
        removeActionTitle, ui::AlertActionStyle::destructive, [weakSelf, trigger, home](ui::AlertAction&) {
            home->removeTrigger(trigger, [weakSelf](hk::OptionalError error) {
                if (error) {
                    oslog::printLine(error->localizedDescription());
                    return;
                }
                if (auto self = weakSelf.lock()) self->goBack();
            });
        }));
    presentViewController(alert, true);
}

int TriggerView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) {
    return trigger_ ? 1 + static_cast<int>(sections_.size()) : 0;
}

int TriggerView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return static_cast<int>(properties_.size());
    // Section 0 holds the facts, so section 1 is sections_[0]. With two text sections, section 3
    // gives index 2, which fails the bound and counts no rows; section -1 wraps to a huge index
    // and fails likewise.
    auto index = static_cast<std::size_t>(section - 1);
    return index < sections_.size() ? static_cast<int>(sections_[index].rows.size()) : 0;
}

std::optional<std::string> TriggerView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return "Automation";
    auto index = static_cast<std::size_t>(section - 1);
    return index < sections_.size() ? std::optional<std::string>(sections_[index].header) : std::nullopt;
}

std::shared_ptr<ui::TableViewCell> TriggerView::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    if (indexPath.section == propertiesSection) return propertyCell(tableView, indexPath, properties_, propertyCellIdentifier);
    auto cell = tableView.dequeueReusableCellWithIdentifier(textCellIdentifier, indexPath);
    auto index = static_cast<std::size_t>(indexPath.section - 1);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (index < sections_.size() && row < sections_[index].rows.size()) {
        if (auto label = cell->textLabel()) label->setText(sections_[index].rows[row]);
    }
    return cell;
}

}  // namespace Domivo
