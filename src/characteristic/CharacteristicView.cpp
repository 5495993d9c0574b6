#include "characteristic/CharacteristicView.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shared/AppInfo.h"
#include "shared/HomeStore.h"

namespace Domivo {

namespace {

constexpr const char* defaultTitle = "Characteristic";

std::string textOrDash(const std::optional<std::string>& text) {
    return text ? *text : std::string(dashText);
}

}  // namespace

CharacteristicView::CharacteristicView() : logger_(bundleIdentifier, "main") {}

void CharacteristicView::setCharacteristic(std::shared_ptr<hk::Characteristic> characteristic) {
    characteristic_ = std::move(characteristic);
    refreshCharacteristic();
}

void CharacteristicView::refreshCharacteristic() {
    setTitle(std::string(defaultTitle));
    value_.clear();
    properties_.clear();
    if (!characteristic_) return;
    const hk::Characteristic& c = *characteristic_;
    const auto& metadata = c.metadata();

    if (metadata && metadata->manufacturerDescription) setTitle(*metadata->manufacturerDescription);
    else setTitle(c.localizedDescription());

    value_.push_back({"Format", metadata ? textOrDash(metadata->format) : std::string(dashText)});
    value_.push_back({"Value", formattedValue(c)});
    if (metadata) {
        if (metadata->units) value_.push_back({"Units", *metadata->units});
        if (metadata->maximumValue) value_.push_back({"Maximum", metadata->maximumValue->stringValue()});
        if (metadata->minimumValue) value_.push_back({"Minimum", metadata->minimumValue->stringValue()});
        if (metadata->stepValue) value_.push_back({"Step", metadata->stepValue->stringValue()});
    }

    auto has = [&c](const char* property) { return hasProperty(c, property); };
    properties_ = {
        {"Description", metadata ? textOrDash(metadata->manufacturerDescription) : std::string(dashText)},
        {"Identifier", c.uniqueIdentifier().toString()},
        {"Type", c.localizedDescription()},
        {"Type ID", c.characteristicType()},
        {"Readable", yesNoText(has(hk::Property::readable))},
        {"Writable", yesNoText(has(hk::Property::writable))},
        {"Supports Notifications", yesNoText(has(hk::Property::supportsEventNotification))},
        {"Hidden", yesNoText(has(hk::Property::hidden))},
        {"Notifications Enabled", yesNoText(c.isNotificationEnabled())},
    };
}

void CharacteristicView::didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) {
    ui::TableViewController::didMoveToParentViewController(parent);
    if (parent) storeSubscription_ = HomeStore::shared()->subscribe(*this);
    else storeSubscription_.reset();
}

unsigned CharacteristicView::answeredAccessoryEvents() const { return AccessoryEvent::characteristicValue; }

void CharacteristicView::didUpdateValueForCharacteristic([[maybe_unused]] const std::shared_ptr<hk::Accessory>& accessory,
                                                         [[maybe_unused]] const std::shared_ptr<hk::Service>& service,
                                                         const std::shared_ptr<hk::Characteristic>& characteristic) {
    if (!characteristic_ || characteristic != characteristic_) return;
    refreshCharacteristic();
    auto cell = tableView()->cellForRowAtIndexPath({valueSection, valueRow});
    if (!cell) return;
    if (auto detail = cell->detailTextLabel()) detail->setText(value_[valueRow].value);
}

int CharacteristicView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) {
    return 2;
}

int CharacteristicView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return static_cast<int>(properties_.size());
    if (section == valueSection) return static_cast<int>(value_.size());
    return 0;
}

std::optional<std::string> CharacteristicView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return "Characteristic Properties";
    if (section == valueSection) return "Current Value";
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> CharacteristicView::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                             ui::IndexPath indexPath) {
    const PropertyList* list = indexPath.section == propertiesSection ? &properties_
                               : indexPath.section == valueSection    ? &value_
                                                                      : nullptr;
    if (!list || indexPath.row < 0 || indexPath.row >= static_cast<int>(list->size())) {
        return std::make_shared<ui::TableViewCell>();
    }
    // Every row of both lists comes from "PropertyCell", the first row too.
    return propertyCell(tableView, indexPath, *list, propertyCellIdentifier);
}

}  // namespace Domivo
