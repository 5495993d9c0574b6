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
class Object;
class StoryboardSegue;
}  // namespace ui

namespace Domivo {

// The service screen: one service's facts ("Service Properties") and its characteristics
// as live rows with their values and controls ("Service Characteristics"), sorted by type.
// Handing it a service switches on value-change notifications of that service's
// characteristics (and off for the service it held before). While it is in a navigation
// stack it is one of the home store's listeners and follows renames of its service and
// value changes of its characteristics. It is also the name editor's delegate for
// renaming its service.
class ServiceView : public ui::TableViewController, public AccessoryEventListener, public NameEditDelegate {
public:
    static constexpr int propertiesSection = 0;
    static constexpr int characteristicsSection = 1;

    ServiceView();

    const std::shared_ptr<hk::Service>& service() const { return service_; }
    // Switches notifications off for the previous service, on for the new one, then
    // refreshService().
    void setService(std::shared_ptr<hk::Service> service);

    // As built by the last refresh.
    const std::vector<std::shared_ptr<hk::Characteristic>>& characteristics() const { return characteristics_; }
    const PropertyList& properties() const { return properties_; }

    // Rebuilds the title and both lists from the service; does not reload the table.
    void refreshService();

    // Asks for value-change notifications on (or off) for every characteristic of the
    // service that supports them; each failure is written to standard output.
    void setNotifications(const hk::Service& service, bool enable);

    // Joins the home store's listeners when moved into a parent, leaves them when moved out.
    void didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) override;

    // Accessory events, forwarded by the home store.
    unsigned answeredAccessoryEvents() const override;
    void didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                 const std::shared_ptr<hk::Service>& service) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                         const std::shared_ptr<hk::Service>& service,
                                         const std::shared_ptr<hk::Characteristic>& characteristic) override;

    // "showCharacteristic" hands the selected row's characteristic; "showServiceName" the
    // service's name and this screen as delegate.
    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

    // Renames the service to the text as given; once the platform confirms, the home store
    // announces the new name to every listener.
    void didEditName(const std::string& text) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    std::shared_ptr<hk::Service> service_;
    std::vector<std::shared_ptr<hk::Characteristic>> characteristics_;
    PropertyList properties_;
    // Held while the screen follows the home store's accessory events; last, so the screen
    // leaves the store's list first as it goes away.
    base::Subscription storeSubscription_;
};

}  // namespace Domivo
