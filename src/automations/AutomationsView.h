#pragma once

#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/hk/TriggerObserver.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <vector>

namespace ui {
class Object;
class StoryboardSegue;
}  // namespace ui

namespace Domivo {

// The automations of a home: one row per trigger, in the platform's order, with its name,
// its last and next firing and a switch that enables or disables it ("TriggerCell"). A row
// opens the trigger's screen in the detail pane ("showTrigger"), where its words have room. The list follows the home's trigger changes
// (firings, switches, additions and removals, here or elsewhere) while it is shown a home.
class AutomationsView : public ui::TableViewController, public hk::TriggerObserver {
public:
    static constexpr const char* cellIdentifier = "TriggerCell";
    static constexpr const char* emptyCellIdentifier = "MessageCell";
    static constexpr const char* triggerSegueIdentifier = "showTrigger";
    static constexpr const char* emptyText = "No automations in this home";

    AutomationsView();

    const std::shared_ptr<hk::Home>& home() const { return home_; }
    // Shows a home's triggers (none: nothing) and follows their changes.
    void setHome(std::shared_ptr<hk::Home> home);
    const std::vector<std::shared_ptr<hk::Trigger>>& triggers() const { return triggers_; }

    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    void homeManagerDidUpdateTriggers(hk::HomeManager& manager, const hk::Uuid& home) override;

private:
    std::shared_ptr<hk::Home> home_;
    std::vector<std::shared_ptr<hk::Trigger>> triggers_;
    // Last, so the screen stops hearing of changes first as it goes away.
    base::Subscription triggerSubscription_;
};

}  // namespace Domivo
