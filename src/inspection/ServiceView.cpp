/*
 * Shows one service as a section of properties and a section of characteristics, and keeps the
 * values current. Setting a service moves the notification requests from the old one to the new
 * one and then rebuilds the two lists that the data source reads. Store events arrive only while
 * the screen has a parent: a name event rebuilds the lists and reloads the properties, while a
 * value event changes the visible cell in place. A rename goes from the editor to the service, and
 * its completion reports to the store.
 */
#include "inspection/ServiceView.h"

#include "characteristic/CharacteristicCell.h"
#include "characteristic/CharacteristicView.h"
#include "characteristic/ValueFormatting.h"
#include "inspection/NameEditor.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/Text.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/Label.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shared/ErrorBanner.h"
#include "shared/HomeStore.h"

#include <algorithm>

namespace Domivo {

namespace {
constexpr const char* characteristicCellIdentifier = "CharacteristicCell";
}  // namespace

ServiceView::ServiceView() = default;

void ServiceView::setService(std::shared_ptr<hk::Service> service) {
    // The old service is switched off before the new one is switched on. If the same service is
    // set again, the last request is therefore to enable; the reverse order would end with its
    // updates off. Setting null only switches off.
    if (service_) setNotifications(*service_, false);
    service_ = std::move(service);
    if (service_) setNotifications(*service_, true);
    refreshService();
}

void ServiceView::setNotifications(const hk::Service& service, bool enable) {
    for (const auto& characteristic : service.characteristics()) {
        // Characteristics without event support are passed over, both when enabling and when
        // disabling.
        if (!hasProperty(*characteristic, hk::Property::supportsEventNotification)) continue;
        // The screen is set up before it is shown: its window is looked up when the answer comes.
        std::weak_ptr<ServiceView> screen = sharedAs<ServiceView>();
        auto accessory = service.accessory();
        // The accessory's name is preferred; the service's own name stands in when the service has
        // no accessory.
        std::string name = quotedName(accessory ? accessory->name() : service.name());
        characteristic->enableNotification(enable, [screen, enable, name](hk::OptionalError error) {
            if (!error) return;
            oslog::printLine(error->localizedDescription());
            auto shown = screen.lock();
            // If N is the quoted name, a failed enable reads "No live updates from N." and a
            // failed disable reads "Live updates from N go on." Once the screen is gone, a null
            // window is passed, though the error has already been logged.
            showErrorBanner(shown ? shown->window() : nullptr,
                            (enable ? "No live updates from " : "Live updates from ") + name + (enable ? "." : " go on."), *error);
        });
    }
}

// Title and lists are reset before the null check, so no service means no leftover rows. The table
// is not reloaded here; that is left to the callers.
void ServiceView::refreshService() {
    setTitle("Service");
    characteristics_.clear();
    properties_.clear();
    if (!service_) return;

    const hk::Service& service = *service_;
    const std::string typeText = serviceTypeText(service);
    setTitle(typeText);

    characteristics_ = service.characteristics();
    // Sorted by type; the stable sort keeps characteristics of equal type in the service's own
    // order. The position in this list is the table row, which didUpdateValueForCharacteristic
    // relies on.
    std::ranges::stable_sort(characteristics_, [](const auto& a, const auto& b) {
        return hk::text::less(a->characteristicType(), b->characteristicType());
    });

    properties_ = {
        {"User Assigned Name", service.name()},
        {"Identifier", service.uniqueIdentifier().toString()},
        {"Type", typeText},
        {"Type ID", service.serviceType()},
        {"Is Primary", yesNoText(service.isPrimaryService())},
        {"Is User Interactive", yesNoText(service.isUserInteractive())},
    };
    // Outlets and switches say what they are plugged into.
    if (hk::text::equal(service.serviceType(), hk::ServiceType::outlet) ||
        hk::text::equal(service.serviceType(), hk::ServiceType::switchService)) {
        // Appended after the six fixed entries, so an outlet or switch has seven property rows and
        // this one is row 6.
        properties_.push_back({"Associated Type", service.associatedServiceType()});
    }
}

// A parent is passed when the screen joins a container and null when it leaves, so the
// subscription lasts as long as the screen's place there.
void ServiceView::didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) {
    ui::TableViewController::didMoveToParentViewController(parent);
    if (parent) {
        storeSubscription_ = HomeStore::shared()->subscribe(*this);
    } else {
        storeSubscription_.reset();
    }
}

// ---- Accessory events ----

unsigned ServiceView::answeredAccessoryEvents() const {
    // One bit for each of the two event handlers below.
    return AccessoryEvent::serviceName | AccessoryEvent::characteristicValue;
}

void ServiceView::didUpdateNameForService([[maybe_unused]] const std::shared_ptr<hk::Accessory>& accessory,
                                          const std::shared_ptr<hk::Service>& service) {
    // Compares pointers, not identifiers: the event must carry the very object that this screen
    // holds.
    if (!service_ || service != service_) return;
    refreshService();
    // The characteristics were rebuilt as well, but their order depends on type and not on the
    // service's name, so their section needs no reload.
    tableView()->reloadSections({propertiesSection}, ui::RowAnimation::fade);
}

void ServiceView::didUpdateValueForCharacteristic([[maybe_unused]] const std::shared_ptr<hk::Accessory>& accessory,
                                                  const std::shared_ptr<hk::Service>& service,
                                                  const std::shared_ptr<hk::Characteristic>& characteristic) {
    if (!service_ || service != service_) return;
    auto it = std::ranges::find(characteristics_, characteristic);
    // A characteristic that is not in the list has no row to update.
    if (it == characteristics_.end()) return;
    // Only a row on screen is updated; one scrolled away is configured afresh when it returns.
    int row = static_cast<int>(it - characteristics_.begin());
    auto cell = std::dynamic_pointer_cast<CharacteristicCell>(
        tableView()->cellForRowAtIndexPath({characteristicsSection, row}));
    if (!cell) return;
    if (auto valueLabel = cell->valueLabel.lock()) {
        const auto& shown = cell->characteristic();
        // The text comes from the characteristic that the cell holds, so label and cell agree.
        valueLabel->setText(shown ? std::optional<std::string>(formattedValue(*shown)) : std::nullopt);
    }
    cell->updateControls(true);
    // The row is not reloaded, so the same cell stays in place and the new value is added to the
    // sparkline it already has.
    cell->appendSparklineValue();
}

// ---- Segues and rename ----

void ServiceView::prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) {
    ui::TableViewController::prepareForSegue(segue, sender);
    const auto& identifier = segue.identifier();
    if (!identifier) return;
    const auto& destination = segue.destinationViewController();

    if (*identifier == "showCharacteristic") {
        auto table = tableView();
        auto selected = table->indexPathForSelectedRow();
        if (!selected) return;
        auto cell = std::dynamic_pointer_cast<CharacteristicCell>(table->cellForRowAtIndexPath(*selected));
        auto characteristicView = std::dynamic_pointer_cast<CharacteristicView>(destination);
        // The characteristic is taken from the selected cell, so the sorted order of the rows does
        // not matter here.
        if (cell && characteristicView) characteristicView->setCharacteristic(cell->characteristic());
    } else if (*identifier == "showServiceName") {
        if (auto editor = std::dynamic_pointer_cast<NameEditor>(destination)) {
            editor->name = service_ ? std::optional<std::string>(service_->name()) : std::nullopt;
            // Makes the editor's text arrive in didEditName below.
            editor->delegate = sharedAs<ServiceView>();
        }
    }
}

void ServiceView::didEditName(const std::string& text) {
    if (!service_) return;
    // The completion keeps what it needs itself: the screen may be gone by then.
    auto service = service_;
    auto store = HomeStore::shared();
    std::weak_ptr<ui::Window> window = this->window();
    // Captures the service and the store by shared pointer, so a rename still completes and is
    // announced after the screen has closed.
    service->updateName(text, [service, store, window](hk::OptionalError error) {
        if (error) {
            oslog::printLine(error->fullDescription());
            showErrorBanner(window, "Could not rename " + quotedName(service->name()) + ".", *error);
            return;
        }
        // The store's event needs an accessory, so a service that no longer has one is renamed
        // without an announcement.
        if (auto accessory = service->accessory()) store->didUpdateNameForService(accessory, service);
    });
}

// ---- Table ----

int ServiceView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) {
    // Both sections exist whenever there is a service, even if it has no characteristics.
    return service_ ? 2 : 0;
}

int ServiceView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return static_cast<int>(properties_.size());
    if (section == characteristicsSection) return static_cast<int>(characteristics_.size());
    return 0;
}

std::optional<std::string> ServiceView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return "Service Properties";
    if (section == characteristicsSection) return "Service Characteristics";
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> ServiceView::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                      ui::IndexPath indexPath) {
    if (indexPath.section == propertiesSection) return namedPropertyCell(tableView, indexPath, properties_);
    if (indexPath.section != characteristicsSection) return std::make_shared<ui::TableViewCell>();

    auto cell = tableView.dequeueReusableCellWithIdentifier(characteristicCellIdentifier, indexPath);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (auto characteristicCell = std::dynamic_pointer_cast<CharacteristicCell>(cell);
        characteristicCell && row < characteristics_.size()) {
        characteristicCell->setCharacteristic(characteristics_[row]);
        // configure takes no arguments, so the characteristic must be set on the cell first. A
        // reused cell would otherwise be set up for the row it showed before.
        characteristicCell->configure();
    }
    return cell;
}

}  // namespace Domivo
