#pragma once

#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/hk/TriggerObserver.h"
#include "platform/ui/TableViewController.h"
#include "shared/PropertyRow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Object;
}

namespace Domivo {

// One trigger in plain words: its facts (name, enabled, last and next firing), then what
// starts it, what ends it, the days it may fire on, its condition, and what each of its
// action sets writes. "Run now" runs its action sets as a firing does; "Remove" asks for
// confirmation in an alert that names it, then removes it from its home and goes back (in
// the detail pane: shows nothing).
// Platform errors are written to standard output, as on the other screens. The screen
// follows the trigger's changes and goes back likewise when the trigger is removed elsewhere.
class TriggerView : public ui::TableViewController, public hk::TriggerObserver {
public:
    static constexpr const char* removeActionTitle = "Remove";
    static constexpr const char* cancelActionTitle = "Cancel";

    // A section of plain-words rows below the facts.
    struct TextSection {
        std::string header;
        std::vector<std::string> rows;
        bool operator==(const TextSection&) const = default;
    };

    TriggerView();

    const std::shared_ptr<hk::Trigger>& trigger() const { return trigger_; }
    // Shows a trigger (none: nothing) and follows its home's trigger changes.
    void setTrigger(std::shared_ptr<hk::Trigger> trigger);

    // As built by the last refresh.
    const PropertyList& properties() const { return properties_; }
    const std::vector<TextSection>& textSections() const { return sections_; }
    // Rebuilds the title and the rows from the trigger; does not reload the table.
    void refreshTrigger();

    // Actions: the "Run now" and "Remove" buttons.
    void tapRunNow(std::shared_ptr<ui::Object> sender);
    void tapRemove(std::shared_ptr<ui::Object> sender);

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    void homeManagerDidUpdateTriggers(hk::HomeManager& manager, const hk::Uuid& home) override;

private:
    void goBack();

    std::shared_ptr<hk::Trigger> trigger_;
    std::shared_ptr<hk::Home> home_;
    PropertyList properties_;
    std::vector<TextSection> sections_;
    base::Subscription triggerSubscription_;
};

}  // namespace Domivo
