#pragma once

#include "inspection/NameEditDelegate.h"
#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/ui/TableViewController.h"
#include "shared/AccessoryEventListener.h"
#include "shared/PropertyRow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class BarButtonItem;
class Object;
class StoryboardSegue;
}  // namespace ui

namespace Domivo {

// The accessory screen: the detail pane of the split screen, and the screen opened for a
// bridged accessory. It shows one accessory, or nothing (the placeholder at launch):
//
//   0 "Accessory Properties"       name, identifier, manufacturer, model, firmware, reachable, blocked
//   1 "User Interactive Services"  the services the user works with
//   2 "Hidden Services"            the other services (the header shows even when empty)
//   3 "Bridged Accessories"        only for a bridge that has accessories behind it
//
// Every assignment of the accessory rebuilds the screen from the platform
// (refreshAccessory). While the home screen keeps it among the home store's listeners, it
// follows the accessory's name, reachability and service changes, matching events by the
// accessory's identifier, and reloads only the sections that a change touches. It is also
// the name editor's delegate for renaming its accessory.
class AccessoryView : public ui::TableViewController, public AccessoryEventListener, public NameEditDelegate {
public:
    static constexpr int propertiesSection = 0;
    static constexpr int interactiveServicesSection = 1;
    static constexpr int hiddenServicesSection = 2;
    static constexpr int bridgedAccessoriesSection = 3;

    AccessoryView();

    const std::shared_ptr<hk::Accessory>& accessory() const { return accessory_; }
    // Stores the accessory (none to clear the screen), then refreshAccessory().
    void setAccessory(std::shared_ptr<hk::Accessory> accessory);

    // The lists as built by the last refresh.
    const std::vector<std::shared_ptr<hk::Service>>& interactiveServices() const { return interactiveServices_; }
    const std::vector<std::shared_ptr<hk::Service>>& hiddenServices() const { return hiddenServices_; }
    const PropertyList& properties() const { return properties_; }
    const std::vector<std::shared_ptr<hk::Accessory>>& bridgedAccessories() const { return bridgedAccessories_; }

    // Follows the home store's accessory events from now on, until stopFollowingAccessoryEvents()
    // or the screen's end. The home screen starts it for the accessory screen it opens in the
    // detail pane (and stops it for the one opened before); a screen pushed for a bridged
    // accessory does not follow the events.
    void followAccessoryEvents();
    void stopFollowingAccessoryEvents();

    // Outlet: the bar button that asks the accessory to identify itself (held weakly).
    std::shared_ptr<ui::BarButtonItem> identifyButton() const { return identifyButton_.lock(); }
    void setIdentifyButton(std::shared_ptr<ui::BarButtonItem> button);

    // Rebuilds the title, the identify button's state and the four lists from the accessory.
    // Without an accessory it also returns the navigation stack to its root and reloads the
    // (now empty) table; with one it leaves reloading to the first display and the events.
    void refreshAccessory();

    // The identify button's action: asks the accessory to identify itself; a failure is
    // written to standard output.
    void tapIdentify(const std::shared_ptr<ui::Object>& sender);

    // "showService", "showBridgedAccessory" and "showAccessoryName" hand the selected
    // service, the selected bridged accessory, or the name and this screen as delegate.
    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

    // Accessory events, forwarded by the home store.
    unsigned answeredAccessoryEvents() const override;
    void accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) override;
    void accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) override;
    void accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>& accessory) override;
    void didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                 const std::shared_ptr<hk::Service>& service) override;

    // Renames the accessory to the text as given; once the platform confirms, the home
    // store announces the new name to every listener.
    void didEditName(const std::string& text) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    // Whether an event's accessory is the one shown (same identifier).
    bool concerns(const std::shared_ptr<hk::Accessory>& accessory) const;
    void updateIdentifyButton(const hk::Accessory& accessory);

    std::vector<std::shared_ptr<hk::Service>> interactiveServices_;
    std::vector<std::shared_ptr<hk::Service>> hiddenServices_;
    PropertyList properties_;
    std::vector<std::shared_ptr<hk::Accessory>> bridgedAccessories_;
    std::shared_ptr<hk::Accessory> accessory_;
    std::weak_ptr<ui::BarButtonItem> identifyButton_;
    // Held while the screen follows the home store's accessory events; last, so the screen
    // leaves the store's list first as it goes away.
    base::Subscription storeSubscription_;
};

}  // namespace Domivo
