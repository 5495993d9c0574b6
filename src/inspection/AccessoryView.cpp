/*
 * Fills a table screen from one accessory and answers the table's questions from four cached
 * lists. Setting the accessory, or an event that concerns it, runs refreshAccessory, which empties
 * and rebuilds those lists. Event handlers refresh first and reload the touched sections or row
 * afterwards, because the table reads its rows back from the lists. A rename takes a longer way:
 * the editor's text goes to the accessory, the completion tells the shared store, and a screen
 * that follows the store's events then hears of the new name like any other listener.
 */
#include "inspection/AccessoryView.h"

#include "inspection/BridgedAccessoryCell.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceCell.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Service.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shared/CategoryName.h"
#include "shared/ErrorBanner.h"
#include "shared/HomeStore.h"

#include <algorithm>

namespace Domivo {

namespace {

// Cells are dequeued by these strings, so they must equal the prototype identifiers in the
// storyboard.
constexpr const char* serviceCellIdentifier = "ServiceCell";
constexpr const char* bridgedAccessoryCellIdentifier = "BridgedAccessoryCell";

template <class T>
int count(const std::vector<T>& list) {
    return static_cast<int>(list.size());
}

}  // namespace

AccessoryView::AccessoryView() = default;

void AccessoryView::followAccessoryEvents() { storeSubscription_ = HomeStore::shared()->subscribe(*this); }

void AccessoryView::stopFollowingAccessoryEvents() { storeSubscription_.reset(); }

// The pointer is stored first because refreshAccessory reads the member. Null is a valid argument
// and takes the clearing branch there.
void AccessoryView::setAccessory(std::shared_ptr<hk::Accessory> accessory) {
    accessory_ = std::move(accessory);
    refreshAccessory();
}

void AccessoryView::setIdentifyButton(std::shared_ptr<ui::BarButtonItem> button) { identifyButton_ = button; }

// Both conditions must hold: a reachable accessory that cannot identify itself leaves the button
// disabled. An outlet that is not connected is skipped.
void AccessoryView::updateIdentifyButton(const hk::Accessory& accessory) {
    if (auto button = identifyButton()) button->setEnabled(accessory.isReachable() && accessory.supportsIdentify());
}

void AccessoryView::refreshAccessory() {
    // Emptied before the null check, so a cleared screen keeps no rows of the accessory shown
    // before, and so the appending below cannot double the services on a second refresh.
    interactiveServices_.clear();
    hiddenServices_.clear();
    bridgedAccessories_.clear();
    properties_.clear();

    if (!accessory_) {
        setTitle("Accessory");
        if (auto button = identifyButton()) button->setEnabled(false);
        // Screens pushed above the root, such as a service or a name editor, would otherwise stay
        // open on an accessory that is no longer shown here.
        if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
        tableView()->reloadData();
        return;
    }

    const hk::Accessory& accessory = *accessory_;
    setTitle(categoryName(accessory));
    updateIdentifyButton(accessory);

    // Each service lands in exactly one list and keeps its relative order, so an index in a list
    // is also the row in its section. Services A (interactive), B (not) and C (interactive) give
    // the lists A, C and B.
    for (const auto& service : accessory.services()) {
        (service->isUserInteractive() ? interactiveServices_ : hiddenServices_).push_back(service);
    }

    // The order here is the order of the rows. The values are read once, so a later change shows
    // only after another refresh.
    properties_ = {
        {"Name", accessory.name()},
        {"Identifier", accessory.uniqueIdentifier().toString()},
        {"Manufacturer", accessory.manufacturer()},
        {"Model", accessory.model()},
        {"Firmware Version", accessory.firmwareVersion()},
        {"Is Reachable", yesNoText(accessory.isReachable())},
        {"Is Blocked", yesNoText(accessory.isBlocked())},
    };

    // The accessories behind a bridge, in the order of the homes and of their accessories
    // (not the order of the bridge's list); identifiers that match nothing are skipped.
    const auto& bridged = accessory.uniqueIdentifiersForBridgedAccessories();
    // Without a list the bridged accessories stay empty, which makes the table leave out its
    // fourth section.
    if (!bridged) return;
    for (const auto& home : HomeStore::shared()->homeManager->homes()) {
        for (const auto& candidate : home->accessories()) {
            // For a bridge list of C, A and a home that holds A, B, C, the result is A, C.
            if (std::ranges::find(*bridged, candidate->uniqueIdentifier()) != bridged->end()) {
                bridgedAccessories_.push_back(candidate);
            }
        }
    }
}

void AccessoryView::tapIdentify([[maybe_unused]] const std::shared_ptr<ui::Object>& sender) {
    if (!accessory_) return;
    // What came of it shows in the window where the button was tapped.
    std::weak_ptr<ui::Window> window = this->window();
    // The name is taken now because the completion captures neither the screen nor the accessory
    // and may run after the screen has closed.
    std::string name = quotedName(accessory_->name());
    accessory_->identify([window, name](hk::OptionalError error) {
        if (error) {
            oslog::printLine(error->localizedDescription());
            showErrorBanner(window, "Could not identify " + name + ".", *error);
            return;
        }
        if (auto shown = window.lock()) shown->showBanner(ui::Banner::info("Identifying " + name + "\u2026"));
    });
}

// The selected cell carries the object it shows, and that object is what the next screen receives.
// With no selection, or a cell or destination of another class, the casts give null and nothing is
// handed over.
void AccessoryView::prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) {
    ui::TableViewController::prepareForSegue(segue, sender);
    const auto& identifier = segue.identifier();
    if (!identifier) return;
    const auto& destination = segue.destinationViewController();

    auto selectedCell = [this]() -> std::shared_ptr<ui::TableViewCell> {
        auto table = tableView();
        auto selected = table->indexPathForSelectedRow();
        return selected ? table->cellForRowAtIndexPath(*selected) : nullptr;
    };

    if (*identifier == "showService") {
        auto cell = std::dynamic_pointer_cast<ServiceCell>(selectedCell());
        auto serviceView = std::dynamic_pointer_cast<ServiceView>(destination);
        if (cell && serviceView) serviceView->setService(cell->service());
    } else if (*identifier == "showBridgedAccessory") {
        auto cell = std::dynamic_pointer_cast<BridgedAccessoryCell>(selectedCell());
        auto accessoryView = std::dynamic_pointer_cast<AccessoryView>(destination);
        // The destination is a second instance of this class, with its own lists; this screen
        // keeps its accessory.
        if (cell && accessoryView) accessoryView->setAccessory(cell->accessory());
    } else if (*identifier == "showAccessoryName") {
        if (auto editor = std::dynamic_pointer_cast<NameEditor>(destination)) {
            editor->name = accessory_ ? std::optional<std::string>(accessory_->name()) : std::nullopt;
            // Makes the editor's text arrive in didEditName of this screen.
            editor->delegate = sharedAs<AccessoryView>();
        }
    }
}

// ---- Accessory events ----

unsigned AccessoryView::answeredAccessoryEvents() const {
    // One bit for each of the four event handlers below; keep the mask and the handlers in step.
    return AccessoryEvent::name | AccessoryEvent::reachability | AccessoryEvent::services |
           AccessoryEvent::serviceName;
}

// False when either side is null, so a handler that gets past this check can dereference both its
// argument and accessory_.
bool AccessoryView::concerns(const std::shared_ptr<hk::Accessory>& accessory) const {
    return accessory_ && accessory && accessory->uniqueIdentifier() == accessory_->uniqueIdentifier();
}

void AccessoryView::accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) {
    if (!concerns(accessory)) return;
    // Refresh before reload: the reload asks the data source, which would otherwise still hand out
    // the old name.
    refreshAccessory();
    tableView()->reloadSections({propertiesSection}, ui::RowAnimation::fade);
}

void AccessoryView::accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) {
    if (!concerns(accessory)) return;
    refreshAccessory();
    // The refresh has set the button from the accessory held here; this sets it from the event's
    // object, which has the same identifier but need not be the same instance.
    updateIdentifyButton(*accessory);
    tableView()->reloadSections({propertiesSection}, ui::RowAnimation::fade);
}

void AccessoryView::accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>& accessory) {
    if (!concerns(accessory)) return;
    refreshAccessory();
    // An added or removed service can belong to either list, so both sections are reloaded.
    tableView()->reloadSections({interactiveServicesSection, hiddenServicesSection}, ui::RowAnimation::fade);
}

void AccessoryView::didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                            const std::shared_ptr<hk::Service>& service) {
    if (!concerns(accessory)) return;
    // The search below must run on the rebuilt lists, so that the row found is the one the data
    // source will fill.
    refreshAccessory();
    // A service is looked for among the hidden ones first; only one row is reloaded.
    if (auto it = std::ranges::find(hiddenServices_, service); it != hiddenServices_.end()) {
        // The distance from the start is the row: a hidden service at index 2 reloads row 2 of
        // section 2. The search compares pointers, so a different object for the same service
        // finds no row.
        int row = static_cast<int>(it - hiddenServices_.begin());
        tableView()->reloadRowsAtIndexPaths({{hiddenServicesSection, row}}, ui::RowAnimation::fade);
    } else if (auto it = std::ranges::find(interactiveServices_, service); it != interactiveServices_.end()) {
        int row = static_cast<int>(it - interactiveServices_.begin());
        tableView()->reloadRowsAtIndexPaths({{interactiveServicesSection, row}}, ui::RowAnimation::fade);
    }
}

// ---- Rename ----

void AccessoryView::didEditName(const std::string& text) {
    if (!accessory_) return;
    // The completion keeps what it needs itself: the screen may be gone by then.
    auto accessory = accessory_;
    auto store = HomeStore::shared();
    std::weak_ptr<ui::Window> window = this->window();
    // The text is sent even if it equals the current name. The captured shared pointers keep the
    // accessory and the store alive until the answer, while the window is held weakly.
    accessory->updateName(text, [accessory, store, window](hk::OptionalError error) {
        if (error) {
            oslog::printLine(error->fullDescription());
            showErrorBanner(window, "Could not rename " + quotedName(accessory->name()) + ".", *error);
            return;
        }
        // Nothing is redrawn here; a screen that follows the store refreshes itself in
        // accessoryDidUpdateName.
        store->accessoryDidUpdateName(accessory);
    });
}

// ---- Table ----

int AccessoryView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) {
    if (!accessory_) return 0;
    // The optional section has the highest index, so leaving it out renumbers nothing: 3 covers
    // sections 0 to 2, and 4 adds section 3.
    return bridgedAccessories_.empty() ? 3 : 4;
}

int AccessoryView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    switch (section) {
        case propertiesSection: return count(properties_);
        case interactiveServicesSection: return count(interactiveServices_);
        case hiddenServicesSection: return count(hiddenServices_);
        case bridgedAccessoriesSection: return count(bridgedAccessories_);
        default: return 0;
    }
}

std::optional<std::string> AccessoryView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    switch (section) {
        case propertiesSection: return "Accessory Properties";
        case interactiveServicesSection: return "User Interactive Services";
        case hiddenServicesSection: return "Hidden Services";
        case bridgedAccessoriesSection: return "Bridged Accessories";
        default: return std::nullopt;
    }
}

std::shared_ptr<ui::TableViewCell> AccessoryView::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                        ui::IndexPath indexPath) {
    // Unsigned for the comparison with the list sizes; a negative row would become a huge number
    // and fail the bounds check.
    auto row = static_cast<std::size_t>(indexPath.row);
    switch (indexPath.section) {
        case propertiesSection:
            return namedPropertyCell(tableView, indexPath, properties_);
        case interactiveServicesSection:
        case hiddenServicesSection: {
            const auto& services =
                indexPath.section == interactiveServicesSection ? interactiveServices_ : hiddenServices_;
            auto cell = tableView.dequeueReusableCellWithIdentifier(serviceCellIdentifier, indexPath);
            // A cell of another class, or a row past the end of the list, is returned as dequeued,
            // without a service being set.
            if (auto serviceCell = std::dynamic_pointer_cast<ServiceCell>(cell); serviceCell && row < services.size()) {
                serviceCell->setService(services[row]);
            }
            return cell;
        }
        case bridgedAccessoriesSection: {
            auto cell = tableView.dequeueReusableCellWithIdentifier(bridgedAccessoryCellIdentifier, indexPath);
            if (auto bridgedCell = std::dynamic_pointer_cast<BridgedAccessoryCell>(cell);
                bridgedCell && row < bridgedAccessories_.size()) {
                bridgedCell->setAccessory(bridgedAccessories_[row]);
            }
            return cell;
        }
        default:
            // An unknown section still gets a plain cell, so the table never receives null from
            // this branch.
            return std::make_shared<ui::TableViewCell>();
    }
}

}  // namespace Domivo
