/*
 * Fills a table with one home's triggers and hands the selected one to its detail screen. setHome
 * copies the home's trigger list into triggers_ and subscribes to the home manager; a later notice
 * for that home replaces the copy and reloads the table if it is loaded. The row count, the cells
 * and the segue read that one copy, so a row number stands for the same trigger in all of them
 * until the next notice. An AutomationContext built from the home supplies the words for a row's
 * firing times.
 */
#include "automations/AutomationsView.h"

#include "automations/AutomationContext.h"
#include "automations/TriggerCell.h"
#include "automations/TriggerView.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace Domivo {

AutomationsView::AutomationsView() { setTitle("Automations"); }

void AutomationsView::setHome(std::shared_ptr<hk::Home> home) {
    home_ = std::move(home);
    // Unsubscribing and clearing come before the test for a home, so setting none leaves neither
    // an observer nor old rows.
    triggerSubscription_.reset();
    triggers_.clear();
    if (!home_) return;
    triggers_ = home_->triggers();
    if (auto manager = home_->homeManager()) triggerSubscription_ = manager->addTriggerObserver(*this);
}

void AutomationsView::homeManagerDidUpdateTriggers([[maybe_unused]] hk::HomeManager& manager, const hk::Uuid& home) {
    // Notices name the home they concern; one for another home must not touch this list.
    if (!home_ || home_->uniqueIdentifier() != home) return;
    triggers_ = home_->triggers();
    if (isViewLoaded()) tableView()->reloadData();
}

void AutomationsView::prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) {
    ui::TableViewController::prepareForSegue(segue, sender);
    if (segue.identifier() != triggerSegueIdentifier) return;
    auto selected = tableView()->indexPathForSelectedRow();
    // If the message row of an empty list is selected, row 0 is not below size 0, so no trigger is
    // handed over.
    if (!selected || selected->row < 0 || static_cast<std::size_t>(selected->row) >= triggers_.size()) return;
    // The trigger opens in the detail pane, in a stack of its own.
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(segue.destinationViewController());
    auto screen = stack ? std::dynamic_pointer_cast<TriggerView>(stack->topViewController()) : nullptr;
    if (!screen) return;
    screen->setTrigger(triggers_[static_cast<std::size_t>(selected->row)]);
    auto split = splitViewController();
    // Outside a split view there is no display-mode button, and the left item is cleared.
    screen->navigationItem().setLeftBarButtonItem(split ? split->displayModeButtonItem() : nullptr);
    screen->navigationItem().setLeftItemsSupplementBackButton(true);
}

int AutomationsView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) { return home_ ? 1 : 0; }

int AutomationsView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section != 0) return 0;
    // A home without triggers still gets one row, which cellForRowAtIndexPath fills with the
    // message.
    return triggers_.empty() ? 1 : static_cast<int>(triggers_.size());
}

std::optional<std::string> AutomationsView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView,
                                                                    int section) {
    if (section != 0 || !home_) return std::nullopt;
    return home_->name();
}

std::shared_ptr<ui::TableViewCell> AutomationsView::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                          ui::IndexPath indexPath) {
    if (triggers_.empty()) {
        auto cell = tableView.dequeueReusableCellWithIdentifier(emptyCellIdentifier, indexPath);
        if (auto label = cell->textLabel()) label->setText(emptyText);
        return cell;
    }
    auto cell = tableView.dequeueReusableCellWithIdentifier(cellIdentifier, indexPath);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (auto triggerCell = std::dynamic_pointer_cast<TriggerCell>(cell); triggerCell && row < triggers_.size()) {
        AutomationContext context(home_);
        triggerCell->setTrigger(triggers_[row], context.timesText(*triggers_[row]));
    }
    return cell;
}

}  // namespace Domivo
