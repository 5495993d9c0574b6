#pragma once

#include "platform/hk/Forward.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

namespace ui {
class Label;
}

namespace Domivo {

// One service row of the accessory screen: the service's name, its type text, and a fixed
// marker label that shows only for the accessory's primary service.
class ServiceCell : public ui::TableViewCell {
public:
    ServiceCell() = default;

    // Outlets, filled by the storyboard prototype "ServiceCell".
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> typeLabel;
    std::weak_ptr<ui::Label> serviceLabel;  // its text is the prototype's; only shown or hidden here

    const std::shared_ptr<hk::Service>& service() const { return service_; }
    // Stores the service and updates the labels; none clears them.
    void setService(std::shared_ptr<hk::Service> service);

private:
    std::shared_ptr<hk::Service> service_;
};

}  // namespace Domivo
