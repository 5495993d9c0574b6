#include "inspection/AccessoryView.h"

#include "home/CategoryName.h"
#include "platform/hk/Accessory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace Domivo {

AccessoryView::AccessoryView() = default;

void AccessoryView::setAccessory(std::shared_ptr<hk::Accessory> accessory) {
    accessory_ = std::move(accessory);
    refreshAccessory();
}

void AccessoryView::refreshAccessory() {
    if (!accessory_) {
        setTitle("Accessory");
        if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
        tableView()->reloadData();
        return;
    }
    setTitle(categoryName(*accessory_));
}

unsigned AccessoryView::answeredAccessoryEvents() const {
    return AccessoryEvent::name | AccessoryEvent::reachability | AccessoryEvent::services |
           AccessoryEvent::serviceName;
}

}  // namespace Domivo
