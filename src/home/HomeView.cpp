/*
 * Shows one home's accessories as a sectioned table and keeps that table in step with the home,
 * the search field and changes made in other scenes. The home manager's events pick a home,
 * setHome() installs it, and reloadGroups() turns it into the room or category sections that the
 * table methods read. An active search puts its own sections in front of those. Since the table is
 * answered from these stored sections, each change rebuilds them before it tells the table to
 * reload, and it marks the search results stale so that they are worked out again.
 */
#include "home/HomeView.h"

#include "automations/AutomationsView.h"
#include "home/AccessoryCell.h"
#include "inspection/AccessoryView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Room.h"
#include "platform/hk/Text.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "shared/CategoryName.h"
#include "shared/ErrorBanner.h"
#include "shared/HomeStore.h"

#include <algorithm>
#include <unordered_map>

namespace Domivo {

namespace {

// The order of these two titles in the segmented control is tied to changeSeg(), which reads index
// 0 as rooms and any other index as categories.
constexpr const char* roomsSegmentTitle = "Rooms";
constexpr const char* categoriesSegmentTitle = "Categories";
constexpr const char* addHomeTitle = "Add a Home";
constexpr const char* addHomeMessage = "There aren\u2019t any homes in the database. Create a home to work with.";
constexpr const char* addHomePlaceholder = "Name";
constexpr const char* addHomeAction = "Create";
// Goes only into the log line; the user sees the banner's own wording instead.
constexpr const char* addHomeErrorPrefix = "Error adding home: ";
constexpr const char* searchPlaceholder = "Search";
constexpr const char* removeAction = "Remove";
constexpr const char* cancelAction = "Cancel";

}  // namespace

HomeView::HomeView() = default;

// ---- Content ----

void HomeView::setHome(std::shared_ptr<hk::Home> home) {
    // The order below matters: the delegates are set and the groups rebuilt before reloadData(),
    // because the table's questions are answered from the rebuilt groups. A null home skips the
    // delegates and ends with empty groups and an empty detail pane.
    home_ = std::move(home);
    if (home_) {
        const auto& store = HomeStore::shared();
        // The home screens of all scenes hear the home through the store's one delegate.
        home_->setDelegate(store->homeEvents());
        for (const auto& accessory : home_->accessories()) accessory->setDelegate(store);
        // A home made in another scene answers this scene's question too.
        if (auto asking = addHomeAlert_.lock(); asking && asking->presentingViewController())
            asking->dismissViewControllerAnimated(true);
        // Forgotten even when the alert was no longer on screen, so a later home does not try to
        // dismiss it again. With a null home this is not reached, and the alert stays known.
        addHomeAlert_.reset();
    }
    reloadGroups(home_);
    clearDetailPane();
    tableView()->reloadData();
}

void HomeView::reloadGroups(const std::shared_ptr<hk::Home>& home) {
    // The groups follow from the home's accessory list, the accessories' rooms and categories
    // and the rooms' names. While the home's grouping version stays the same, building them
    // again would give the same rooms in the same order and the same categories: keep them.
    // (A search is worked out again all the same: names may have changed.)
    searchResultsStale_ = true;
    // Only the grouping shown is built (the other one waits until it is chosen): the rooms
    // come from the home's room index without touching each accessory, the categories need
    // a walk over all of them.
    if (home && groupsHome_.lock() == home && groupsVersion_ == home->groupingVersion() && groupsKey_ == groupKey_)
        return;
    // Both lists are emptied before the null check, so no home means no sections. Only the list of
    // the current grouping is filled again below; the other stays empty until changeSeg() chooses
    // it.
    rooms_.clear();
    categories_.clear();
    groupsHome_.reset();
    if (!home) return;
    // These three values form the key that the early return above compares. Because the home is
    // held weakly, lock() gives null once it is gone, so a new home can never be taken for a
    // destroyed one with the same version number.
    groupsHome_ = home;
    groupsVersion_ = home->groupingVersion();
    groupsKey_ = groupKey_;
    if (groupKey_ == GroupKey::room) {
        reloadRooms(*home);
    } else {
        reloadCategories(*home);
    }
}

void HomeView::reloadRooms(const hk::Home& home) {
    // Rooms: the whole-home room, then the named rooms; only those with accessories now,
    // by name. The sort is stable so that equal names keep this order.
    // Each name's comparison key (its NFC form, see hk::text::compare) is worked out once,
    // not once per comparison.
    struct Candidate {
        // Sorting compares this key, while the section title is read from the room itself.
        std::string key;
        const std::shared_ptr<hk::Room>* room;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(home.rooms().size() + 1);
    auto consider = [&](const std::shared_ptr<hk::Room>& room) {
        // Null rooms and rooms without accessories are dropped here, before the name is
        // normalized. The rest of the code can therefore dereference every entry of rooms_ without
        // a check.
        if (room && !home.accessoriesInRoom(*room).empty()) candidates.push_back({hk::text::nfc(room->name()), &room});
    };
    // Considered first so that the stable sort leaves the whole-home room ahead of a named room
    // with an equal key.
    consider(home.roomForEntireHome());
    for (const auto& room : home.rooms()) consider(room);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    rooms_.reserve(candidates.size());
    for (const auto& c : candidates) rooms_.push_back(*c.room);
}

// Appends to categories_, so the caller has to empty it first, as reloadGroups() does. With a
// lamp, a switch and a second lamp of the same kind, the first two make entries 0 and 1 and the
// third finds its pair in entryOf and joins entry 0.
void HomeView::reloadCategories(const hk::Home& home) {
    // Categories: in the order their first accessory comes in the home's list. The category
    // text follows from the accessory's category and whether it is bridged, so the text and
    // its entry are worked out once per such pair, not once per accessory.
    std::unordered_map<std::string, std::size_t> entryOf;  // category type + bridged mark -> index
    for (const auto& accessory : home.accessories()) {
        // The line breaks around the 1 or 0 keep the three parts apart, so the end of the type
        // cannot run into the start of the description.
        std::string key = accessory->category().categoryType();
        key += accessory->isBridged() ? "\n1\n" : "\n0\n";
        key += accessory->category().localizedDescription();
        auto known = entryOf.find(key);
        if (known != entryOf.end()) {
            categories_[known->second].accessories.push_back(accessory);
            continue;
        }
        std::string name = categoryName(*accessory);
        // Two different pairs can still lead to equal category texts. They must share one section,
        // so a new pair looks for its text among the existing sections before adding one. This
        // linear search runs once per pair, not per accessory.
        auto found = std::find_if(categories_.begin(), categories_.end(),
                                  [&](const Category& c) { return hk::text::equal(c.name, name); });
        if (found != categories_.end()) {
            found->accessories.push_back(accessory);
        } else {
            found = categories_.insert(categories_.end(), Category{std::move(name), {accessory}});
        }
        // Keeps an index rather than the iterator, since a later insert may reallocate categories_
        // and leave iterators dangling. The key is moved only here, after its last use.
        entryOf.emplace(std::move(key), static_cast<std::size_t>(found - categories_.begin()));
    }
}

// Wraps the stored rooms or categories for the search filter, in section order. It reads only the
// list of the current grouping, so reloadGroups() must have run since groupKey_ last changed.
std::vector<AccessoryGroup> HomeView::groups() const {
    std::vector<AccessoryGroup> result;
    if (groupKey_ == GroupKey::room) {
        result.reserve(rooms_.size());
        for (const auto& room : rooms_) result.emplace_back(room);
    } else {
        result.reserve(categories_.size());
        for (const auto& category : categories_) result.emplace_back(category);
    }
    return result;
}

const std::vector<Category>& HomeView::searchResults() {
    // Filtering waits until someone asks, so several rebuilds in a row cost one filter run. The
    // returned reference is to the member itself, whose content is replaced at the next call after
    // a change.
    if (searchResultsStale_) {
        searchResults_ = search_.filter(groups());
        searchResultsStale_ = false;
    }
    return searchResults_;
}

std::shared_ptr<hk::Accessory> HomeView::accessoryAt(ui::IndexPath indexPath) const {
    // Checked before the casts, since a negative number would turn into a huge unsigned index. Any
    // position outside the current sections gives null, which the callers take as no accessory.
    if (indexPath.section < 0 || indexPath.row < 0) return nullptr;
    auto section = static_cast<std::size_t>(indexPath.section);
    auto row = static_cast<std::size_t>(indexPath.row);
    // Reads the member directly instead of calling searchResults(): a refresh here could shift
    // rows between the table's count and its request for a cell, so that a row index would mean
    // another accessory.
    if (search_.active()) {
        // The results as the table was last told of them.
        if (section >= searchResults_.size()) return nullptr;
        const auto& members = searchResults_[section].accessories;
        return row < members.size() ? members[row] : nullptr;
    }
    if (groupKey_ == GroupKey::room) {
        return section < rooms_.size() ? AccessoryGroup(rooms_[section]).accessoryAt(row) : nullptr;
    }
    return section < categories_.size() ? AccessoryGroup(categories_[section]).accessoryAt(row) : nullptr;
}

// Takes the last screen of the split view and looks at the top of its navigation stack. Each step
// may fail, for instance when there is no split view or another kind of screen is on top; the
// result is then null and callers do nothing.
std::shared_ptr<AccessoryView> HomeView::detailView() const {
    auto split = splitViewController();
    if (!split) return nullptr;
    auto screens = split->viewControllers();
    if (screens.empty()) return nullptr;
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(screens.back());
    if (!stack) return nullptr;
    return std::dynamic_pointer_cast<AccessoryView>(stack->topViewController());
}

void HomeView::clearDetailPane() {
    if (auto detail = detailView()) detail->setAccessory(nullptr);
}

// ---- Screen ----

void HomeView::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    const auto& store = HomeStore::shared();
    auto self = sharedAs<HomeView>();
    // Two separate subscriptions: this one brings home and home manager events, the next one
    // accessory events. Both are kept as members because the subscription lasts as long as its
    // object.
    homeEventsSubscription_ = store->homeEvents()->subscribe(self);
    storeSubscription_ = store->subscribe(*this);

    auto control = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{roomsSegmentTitle, categoriesSegmentTitle});
    control->setTintColor(ui::Color::orange());
    // Matches the initial value of groupKey_, which is room. It is set before the target is added,
    // so choosing the starting segment cannot call changeSeg().
    control->setSelectedSegmentIndex(0);
    // The target is weak because the screen owns the control through its toolbar items; a strong
    // one would make a cycle.
    control->addTarget(std::weak_ptr<HomeView>(self), &HomeView::changeSeg, ui::ControlEvent::valueChanged);
    setToolbarItems({std::make_shared<ui::BarButtonItem>(std::static_pointer_cast<ui::View>(control))});

    searchField_ = std::make_shared<ui::TextField>();
    searchField_->setPlaceholder(searchPlaceholder);
    searchField_->setIdentifier("search");
    searchField_->addTarget(std::weak_ptr<HomeView>(self), &HomeView::searchDidChange, ui::ControlEvent::editingChanged);
    navigationItem().setSearchField(searchField_);
}

void HomeView::searchDidChange(std::shared_ptr<ui::TextField> sender) {
    if (!sender) return;
    // The earlier state is needed to tell a real change from none. Typing a space into an empty
    // field goes from no search to no search and returns early, while deleting the last letter of
    // a search goes on, so that the full list comes back.
    bool was = search_.active();
    search_.setQuery(sender->text().value_or(""));
    if (!was && !search_.active()) return;
    searchResultsStale_ = true;
    // Worked out before the reload because accessoryAt() reads the stored results without
    // refreshing them.
    if (search_.active()) searchResults();
    tableView()->reloadData();
}

void HomeView::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // When the split view is collapsed the list is alone on screen and the selection can go on
    // return. With both panes visible it stays, to mark the accessory shown beside it.
    if (auto split = splitViewController()) setClearsSelectionOnViewWillAppear(split->isCollapsed());
    // The grouping control lives in the toolbar, so the toolbar has to be visible here.
    if (auto navigation = navigationController()) navigation->setToolbarHidden(false, true);
}

void HomeView::changeSeg(std::shared_ptr<ui::SegmentedControl> sender) {
    if (!sender) return;
    groupKey_ = sender->selectedSegmentIndex() == 0 ? GroupKey::room : GroupKey::category;
    // Uses the home the groups were built from. The changed groupKey_ no longer equals groupsKey_,
    // so the early return in reloadGroups() does not apply and the new grouping is built.
    reloadGroups(groupsHome_.lock());
    clearDetailPane();
    tableView()->reloadData();
}

void HomeView::tapAddAccessory([[maybe_unused]] std::shared_ptr<ui::Object> sender) {
    if (!home_) return;
    auto self = sharedAs<HomeView>();
    std::weak_ptr<ui::Window> window = this->window();
    // The strong self keeps the screen alive until the set-up flow answers. The window is held
    // weakly, so a pending set-up does not keep it alive.
    home_->addAndSetupAccessories([self, window](hk::OptionalError error) {
        if (error) {
            oslog::printLine(error->description());
            // Cancelling the set-up is the user's own choice, not a failure to show.
            if (error->code != static_cast<long>(hk::ErrorCode::cancelled)) showErrorBanner(window, "No accessory was added.", *error);
            return;
        }
        // Refreshed from home_ as it is when the answer arrives, which may be another home than
        // when the button was tapped.
        self->reloadGroups(self->home_);
        self->clearDetailPane();
        self->tableView()->reloadData();
    });
}

void HomeView::prepareForSegue(ui::StoryboardSegue& segue, [[maybe_unused]] std::shared_ptr<ui::Object> sender) {
    // The automations button hands the shown home to the automations list.
    if (segue.identifier() == automationsSegueIdentifier) {
        if (auto automations = std::dynamic_pointer_cast<AutomationsView>(segue.destinationViewController()))
            automations->setHome(home_);
        return;
    }
    if (segue.identifier() != detailSegueIdentifier) return;
    auto selected = tableView()->indexPathForSelectedRow();
    if (!selected) return;
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(segue.destinationViewController());
    if (!stack) return;
    auto accessoryView = std::dynamic_pointer_cast<AccessoryView>(stack->topViewController());
    if (!accessoryView) return;

    // An out-of-range selection passes null, which the accessory screen also gets when the detail
    // pane is cleared.
    accessoryView->setAccessory(accessoryAt(*selected));
    auto split = splitViewController();
    accessoryView->navigationItem().setLeftBarButtonItem(split ? split->displayModeButtonItem() : nullptr);
    accessoryView->navigationItem().setLeftItemsSupplementBackButton(true);

    // From now on the accessory events go to this screen and the opened accessory screen, no
    // longer to the one opened before.
    if (auto previous = openedAccessoryView_.lock(); previous && previous != accessoryView) {
        // Skipped when the same screen is opened again, so that it is not stopped just before it
        // starts to follow. The weak pointer covers a previous screen that is already gone.
        previous->stopFollowingAccessoryEvents();
    }
    accessoryView->followAccessoryEvents();
    openedAccessoryView_ = accessoryView;
}

// ---- Table ----

int HomeView::numberOfSectionsInTableView(ui::TableView&) {
    // Asking through searchResults() brings stale results up to date as the table starts a reload,
    // before rows and cells are requested.
    if (search_.active()) return static_cast<int>(searchResults().size());
    return static_cast<int>(groupKey_ == GroupKey::room ? rooms_.size() : categories_.size());
}

int HomeView::numberOfRowsInSection(ui::TableView&, int section) {
    if (section < 0) return 0;
    auto index = static_cast<std::size_t>(section);
    if (search_.active()) {
        const auto& results = searchResults();
        return index < results.size() ? static_cast<int>(results[index].accessories.size()) : 0;
    }
    if (groupKey_ == GroupKey::room) {
        return index < rooms_.size() ? static_cast<int>(AccessoryGroup(rooms_[index]).accessoryCount()) : 0;
    }
    return index < categories_.size() ? static_cast<int>(categories_[index].accessories.size()) : 0;
}

std::optional<std::string> HomeView::titleForHeaderInSection(ui::TableView&, int section) {
    if (section < 0) return std::nullopt;
    auto index = static_cast<std::size_t>(section);
    if (search_.active()) {
        const auto& results = searchResults();
        return index < results.size() ? std::optional<std::string>(results[index].name) : std::nullopt;
    }
    if (groupKey_ == GroupKey::room) {
        return index < rooms_.size() ? std::optional<std::string>(rooms_[index]->name()) : std::nullopt;
    }
    return index < categories_.size() ? std::optional<std::string>(categories_[index].name) : std::nullopt;
}

std::shared_ptr<ui::TableViewCell> HomeView::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(cellIdentifier, indexPath);
    auto accessoryCell = std::dynamic_pointer_cast<AccessoryCell>(cell);
    // A cell of another type is returned as it came, without an accessory or subtitle.
    if (!accessoryCell) return cell;
    accessoryCell->setAccessory(accessoryAt(indexPath));
    // The subtitle shows the opposite of the grouping, since the section header already gives the
    // room or category. It follows the chosen grouping during a search too.
    accessoryCell->setSubtitleProperty(groupKey_ == GroupKey::room ? GroupKey::category : GroupKey::room);
    return accessoryCell;
}

bool HomeView::canEditRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    return accessoryAt(indexPath) != nullptr;
}

void HomeView::commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath indexPath) {
    if (style != ui::EditingStyle::remove) return;
    auto accessory = accessoryAt(indexPath);
    if (!home_ || !accessory) return;
    // No row is taken out yet. The table changes only after the user confirms and the platform
    // reports success, so cancelling leaves the list as it is.
    confirmRemoval(accessory);
}

// Needs a non-null home_, whose name goes into the message; commitEditingStyle() checks this
// before calling.
void HomeView::confirmRemoval(const std::shared_ptr<hk::Accessory>& accessory) {
    auto alert = ui::AlertController::withTitle("Remove " + quotedName(accessory->name()) + "?",
                                                "It leaves " + quotedName(home_->name()) + " with its services and settings.",
                                                ui::AlertControllerStyle::alert);
    alert->addAction(ui::AlertAction::withTitle(cancelAction, ui::AlertActionStyle::cancel));
    std::weak_ptr<HomeView> self = sharedAs<HomeView>();
    alert->addAction(ui::AlertAction::withTitle(removeAction, ui::AlertActionStyle::destructive,
                                                [self, accessory](ui::AlertAction&) {
                                                    // The alert holds the screen weakly, so an answer
                                                    // after the screen has gone does nothing. The
                                                    // accessory is held strongly, so the one named in
                                                    // the question is the one removed, even if the rows
                                                    // have moved meanwhile.
                                                    if (auto screen = self.lock()) screen->removeAccessory(accessory);
                                                }));
    presentViewController(alert, true);
}

// Checks home_ again because it may have become null while the question was open. On failure the
// groups stay untouched and a banner names the accessory; on success the list is rebuilt first and
// the other scenes are told last.
void HomeView::removeAccessory(const std::shared_ptr<hk::Accessory>& accessory) {
    if (!home_) return;
    auto self = sharedAs<HomeView>();
    std::weak_ptr<ui::Window> window = this->window();
    home_->removeAccessory(accessory, [self, accessory, window](hk::OptionalError error) {
        if (error) {
            oslog::printLine(error->description());
            showErrorBanner(window, "Could not remove " + quotedName(accessory->name()) + ".", *error);
            return;
        }
        self->reloadGroups(self->home_);
        self->tableView()->reloadData();
        auto detail = self->detailView();
        // Clears the pane only if it shows the removed accessory, so removing one row leaves
        // another opened accessory in place. refreshAll() is coarser and always clears it.
        if (detail && detail->accessory() == accessory) detail->setAccessory(nullptr);
        // The platform does not echo a change to the manager that made it: the other scenes
        // hear it from here.
        auto home = self->home_;
        HomeStore::shared()->homeEvents()->tellOthers(
            static_cast<const hk::HomeDelegate&>(*self),
            [&](hk::HomeDelegate& other) { other.didRemoveAccessory(home, accessory); });
    });
}

// ---- Home manager events ----

void HomeView::homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>& manager) { chooseHome(manager); }

void HomeView::homeManagerDidUpdatePrimaryHome(const std::shared_ptr<hk::HomeManager>& manager) {
    chooseHome(manager);
}

// The primary home wins, then the first in the manager's list, and only an empty list leads to the
// question. Both manager events come here, so either can switch the shown home.
void HomeView::chooseHome(const std::shared_ptr<hk::HomeManager>& manager) {
    if (!manager) return;
    if (auto primary = manager->primaryHome()) {
        setHome(primary);
    } else if (!manager->homes().empty()) {
        setHome(manager->homes().front());
    } else {
        askForNewHome(manager);
    }
}

void HomeView::askForNewHome(const std::shared_ptr<hk::HomeManager>& manager) {
    auto alert = ui::AlertController::withTitle(addHomeTitle, addHomeMessage, ui::AlertControllerStyle::alert);
    alert->addTextField([](ui::TextField& field) { field.setPlaceholder(addHomePlaceholder); });
    // A strong pointer inside the alert's own action would form a cycle and keep the alert alive
    // for good.
    std::weak_ptr<ui::AlertController> weakAlert = alert;  // the alert owns its actions
    auto self = sharedAs<HomeView>();
    alert->addAction(ui::AlertAction::withTitle(
        addHomeAction, ui::AlertActionStyle::defaultStyle, [weakAlert, manager, self](ui::AlertAction&) {
            auto shown = weakAlert.lock();
            if (!shown || shown->textFields().empty()) return;
            auto name = shown->textFields().front()->text();
            if (!name) return;
            manager->addHomeWithName(*name, [self, manager](std::shared_ptr<hk::Home> home, hk::OptionalError error) {
                // Recorded before the move on the next line, which leaves home empty.
                bool added = home != nullptr;
                // Runs on failure as well: a null home empties the list, which is what makes the
                // home_ check at the end choose again.
                self->setHome(std::move(home));
                if (added) {
                    HomeStore::shared()->homeEvents()->tellOthers(
                        static_cast<const hk::HomeManagerDelegate&>(*self),
                        [&](hk::HomeManagerDelegate& other) { other.homeManagerDidUpdateHomes(manager); });
                }
                if (!error) return;
                oslog::printLine(addHomeErrorPrefix + error->description());
                showErrorBanner(self->window(), "Could not add the home.", *error);
                // The alert is the only way to a home: without one, choose again, which asks
                // once more unless a home has appeared meanwhile.
                if (!self->home_) self->chooseHome(manager);
            });
        }));
    // Kept so that setHome() can dismiss the alert if a home turns up before the user answers.
    addHomeAlert_ = alert;
    presentViewController(alert, true);
}

// ---- Home events ----

bool HomeView::isShownHome(const std::shared_ptr<hk::Home>& home) const { return home_ && home == home_; }

// The common answer to changes in the shown home's accessories and rooms. The detail pane is
// always cleared, whichever accessory it showed.
void HomeView::refreshAll() {
    reloadGroups(home_);
    clearDetailPane();
    tableView()->reloadData();
}

void HomeView::didAddAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>& accessory) {
    if (!isShownHome(home)) return;
    refreshAll();
    // setHome() gave the store only to accessories present at that time, so a later one has to be
    // connected here for its name and reachability changes to arrive.
    if (accessory) accessory->setDelegate(HomeStore::shared());
}

void HomeView::didRemoveAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>&) {
    if (isShownHome(home)) refreshAll();
}

void HomeView::didAddRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>&) {
    if (isShownHome(home)) refreshAll();
}

void HomeView::didRemoveRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>&) {
    if (isShownHome(home)) refreshAll();
}

void HomeView::didUpdateNameForRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>&) {
    if (isShownHome(home)) refreshAll();
}

void HomeView::didUpdateRoomForAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>&,
                                         const std::shared_ptr<hk::Accessory>&) {
    if (isShownHome(home)) refreshAll();
}

void HomeView::didEncounterErrorForAccessory(const std::shared_ptr<hk::Home>& home, const hk::Error& error,
                                             const std::shared_ptr<hk::Accessory>& accessory) {
    // Every scene's home screen hears the error and shows its banner; the line is written once.
    if (!HomeStore::shared()->homeEvents()->repeatsEvent()) oslog::printLine(error.localizedDescription());
    // The banner appears for errors from any home, while the list is refreshed only for the shown
    // one. Without an accessory the title is left empty.
    showErrorBanner(window(), accessory ? quotedName(accessory->name()) + ":" : "", error);
    if (isShownHome(home)) refreshAll();
}

// ---- Accessory events ----

unsigned HomeView::answeredAccessoryEvents() const { return AccessoryEvent::name | AccessoryEvent::reachability; }

void HomeView::accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) { refreshRow(accessory); }

void HomeView::accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) {
    refreshRow(accessory);
}

void HomeView::refreshRow(const std::shared_ptr<hk::Accessory>& accessory) {
    // Cheap when the grouping version is unchanged, since the sections are kept. It still marks
    // the search results stale, which the reload below relies on to test a new name against the
    // query.
    reloadGroups(home_);
    if (search_.active()) {
        // A new name may bring the accessory into the results or take it out.
        tableView()->reloadData();
        return;
    }
    // Nothing is reloaded when the accessory has no row in the current groups, such as one that
    // belongs to another home.
    if (auto row = indexPathOfAccessory(accessory)) tableView()->reloadRowsAtIndexPaths({*row}, ui::RowAnimation::fade);
}

std::optional<ui::IndexPath> HomeView::indexPathOfAccessory(const std::shared_ptr<hk::Accessory>& accessory) const {
    if (!accessory || !home_) return std::nullopt;
    // Finds the accessory by pointer within one section. If it is the third member of the second
    // section, the result is section 1, row 2.
    auto at = [](std::size_t section, const std::vector<std::shared_ptr<hk::Accessory>>& members,
                 const std::shared_ptr<hk::Accessory>& wanted) -> std::optional<ui::IndexPath> {
        auto found = std::find(members.begin(), members.end(), wanted);
        if (found == members.end()) return std::nullopt;
        return ui::IndexPath{static_cast<int>(section), static_cast<int>(found - members.begin())};
    };
    // Only the accessory's own group is searched: a row near the end of a long home costs
    // what one near the start does.
    if (groupKey_ == GroupKey::room) {
        auto room = accessory->room();
        // An accessory without a room counts as part of the whole-home room, which has its own
        // section.
        if (!room) room = home_->roomForEntireHome();
        for (std::size_t section = 0; section < rooms_.size(); ++section) {
            // The room is dereferenced only after it equals an entry of rooms_, and those are
            // never null. The position in the home's list must agree with the order AccessoryGroup
            // gives the cells, or the wrong row would reload.
            if (rooms_[section] == room) return at(section, home_->accessoriesInRoom(*room), accessory);
        }
        return std::nullopt;
    }
    // The accessory's category section is not looked up directly, so the sections are searched in
    // turn until one holds it.
    for (std::size_t section = 0; section < categories_.size(); ++section) {
        if (auto row = at(section, categories_[section].accessories, accessory)) return row;
    }
    return std::nullopt;
}

}  // namespace Domivo
