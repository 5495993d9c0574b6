#pragma once

#include "home/AccessoryGroup.h"
#include "home/AccessorySearch.h"
#include "home/Category.h"
#include "home/GroupKey.h"
#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManagerDelegate.h"
#include "platform/ui/TableViewController.h"
#include "shared/AccessoryEventListener.h"

#include <memory>
#include <optional>
#include <vector>

namespace ui {
class AlertController;
class SegmentedControl;
class TextField;
}

namespace Domivo {

class AccessoryView;

// The list pane of the split screen: the accessories of the shown home, one section per
// room or per category. A toolbar control switches the grouping; the add button starts the
// platform's set-up flow; the delete gesture removes an accessory; selecting a row opens
// it in the detail pane ("showDetail"); the automations button opens the home's automations
// ("showAutomations").
//
// It is the home manager's delegate (it picks the home to show, or asks for a new one),
// the shown home's delegate, and a listener of the home store for accessory name and
// reachability changes, which reload the accessory's row.
//
// A search field at the top of the list narrows it, as the user types, to the accessories
// whose name, room or category holds the text (ignoring case and accents); the sections are
// those of the current grouping that keep an accessory. With the field empty the list is
// exactly the grouped list.
class HomeView : public ui::TableViewController,
                 public hk::HomeDelegate,
                 public hk::HomeManagerDelegate,
                 public AccessoryEventListener {
public:
    using GroupKey = Domivo::GroupKey;

    static constexpr const char* cellIdentifier = "AccessoryCell";
    static constexpr const char* detailSegueIdentifier = "showDetail";
    static constexpr const char* automationsSegueIdentifier = "showAutomations";

    HomeView();

    // ---- Content ----
    const std::shared_ptr<hk::Home>& home() const { return home_; }
    // Shows a home (none: shows nothing): becomes its delegate, makes the home store the
    // delegate of its accessories, rebuilds the groups, clears the detail pane, reloads.
    void setHome(std::shared_ptr<hk::Home> home);

    GroupKey groupKey() const { return groupKey_; }
    const std::vector<std::shared_ptr<hk::Room>>& rooms() const { return rooms_; }
    const std::vector<Category>& categories() const { return categories_; }

    // Rebuilds rooms (non-empty rooms, the whole-home room first among equals, by name) and
    // categories (first-seen order) from the home. Does not touch the table.
    void reloadGroups(const std::shared_ptr<hk::Home>& home);
    // The groups of the current grouping, valid until the next rebuild.
    std::vector<AccessoryGroup> groups() const;
    // The search field at the top of the list (made when the screen loads).
    const std::shared_ptr<ui::TextField>& searchField() const { return searchField_; }
    // Whether the list is narrowed by a search now.
    bool isSearching() const { return search_.active(); }

    // The accessory screen in the split screen's detail pane, or none.
    std::shared_ptr<AccessoryView> detailView() const;

    // ---- Screen ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

    // Actions: the grouping control, the add button.
    void changeSeg(std::shared_ptr<ui::SegmentedControl> sender);
    void tapAddAccessory(std::shared_ptr<ui::Object> sender);
    // The search field's text changed.
    void searchDidChange(std::shared_ptr<ui::TextField> sender);

    // ---- Table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void commitEditingStyle(ui::TableView& tableView, ui::EditingStyle style, ui::IndexPath indexPath) override;

    // ---- Home manager events ----
    void homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>& manager) override;
    void homeManagerDidUpdatePrimaryHome(const std::shared_ptr<hk::HomeManager>& manager) override;

    // ---- Home events (acted on only for the shown home) ----
    void didAddAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>& accessory) override;
    void didRemoveAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>& accessory) override;
    void didAddRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didRemoveRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didUpdateNameForRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didUpdateRoomForAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room,
                                   const std::shared_ptr<hk::Accessory>& accessory) override;
    void didEncounterErrorForAccessory(const std::shared_ptr<hk::Home>& home, const hk::Error& error,
                                       const std::shared_ptr<hk::Accessory>& accessory) override;

    // ---- Accessory events, through the home store ----
    unsigned answeredAccessoryEvents() const override;
    void accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) override;
    void accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) override;

private:
    std::shared_ptr<hk::Accessory> accessoryAt(ui::IndexPath indexPath) const;
    void clearDetailPane();
    void chooseHome(const std::shared_ptr<hk::HomeManager>& manager);
    void askForNewHome(const std::shared_ptr<hk::HomeManager>& manager);
    // Asks whether to remove the accessory (an alert naming it); removes it on "Remove".
    void confirmRemoval(const std::shared_ptr<hk::Accessory>& accessory);
    void removeAccessory(const std::shared_ptr<hk::Accessory>& accessory);
    bool isShownHome(const std::shared_ptr<hk::Home>& home) const;
    void refreshAll();
    void refreshRow(const std::shared_ptr<hk::Accessory>& accessory);
    // The sections shown while searching, brought up to date with the groups first.
    const std::vector<Category>& searchResults();
    void reloadRooms(const hk::Home& home);
    void reloadCategories(const hk::Home& home);
    // Where the accessory stands in the groups shown now; none when it is not shown.
    std::optional<ui::IndexPath> indexPathOfAccessory(const std::shared_ptr<hk::Accessory>& accessory) const;

    std::shared_ptr<hk::Home> home_;
    GroupKey groupKey_ = GroupKey::room;
    std::vector<std::shared_ptr<hk::Room>> rooms_;
    std::vector<Category> categories_;
    // The home and its grouping version the groups were last built from: with both
    // unchanged a rebuild would give the same groups, so they are kept.
    std::weak_ptr<hk::Home> groupsHome_;
    std::uint64_t groupsVersion_ = 0;
    GroupKey groupsKey_ = GroupKey::room;
    // The accessory screen last opened in the detail pane, which follows the accessory
    // events until another one is opened.
    std::weak_ptr<AccessoryView> openedAccessoryView_;
    // The "Add a Home" alert while it is up: a home made in another scene takes it away.
    std::weak_ptr<ui::AlertController> addHomeAlert_;
    std::shared_ptr<ui::TextField> searchField_;
    AccessorySearch search_;
    std::vector<Category> searchResults_;
    bool searchResultsStale_ = true;
    // Held from the first display on; last, so the screen leaves the store's lists first as
    // it goes away.
    base::Subscription homeEventsSubscription_;
    base::Subscription storeSubscription_;
};

}  // namespace Domivo
