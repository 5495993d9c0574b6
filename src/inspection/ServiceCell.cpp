/*
 * Shows a service in a table row, skipping any label that is not connected.
 */
#include "inspection/ServiceCell.h"

#include "platform/hk/Service.h"
#include "platform/ui/Label.h"
#include "shared/PropertyRow.h"

namespace Domivo {

void ServiceCell::setService(std::shared_ptr<hk::Service> service) {
    service_ = std::move(service);
    auto name = nameLabel.lock();
    auto type = typeLabel.lock();
    auto primary = serviceLabel.lock();
    if (!service_) {
        if (name) name->setText(std::nullopt);
        if (type) type->setText(std::nullopt);
        // Hidden rather than emptied, because the marker's text comes from the prototype and is
        // not set again here.
        if (primary) primary->setHidden(true);
        return;
    }
    if (name) name->setText(service_->name());
    if (type) type->setText(serviceTypeText(*service_));
    // Set both ways, so a reused cell loses the previous row's marker.
    if (primary) primary->setHidden(!service_->isPrimaryService());
}

}  // namespace Domivo
