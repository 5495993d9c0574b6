/*
 * Ties the names used by the storyboard to the home screen's classes, action methods and outlet
 * members.
 */
#include "home/RegisterHomeClasses.h"

#include "home/AccessoryCell.h"
#include "home/HomeView.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"

namespace Domivo {

void registerHomeClasses(ui::ClassRegistry& registry) {
    // The trailing colon is part of each action's name, so the strings must match the storyboard's
    // spelling exactly.
    ui::registerViewController<HomeView>(registry, "HomeView")
        .action("changeSeg:", &HomeView::changeSeg)
        .action("tapAddAccessory:", &HomeView::tapAddAccessory);
    ui::registerCell<AccessoryCell>(registry, "AccessoryCell")
        .outlet("nameLabel", &AccessoryCell::nameLabel)
        .outlet("typeLabel", &AccessoryCell::typeLabel)
        .outlet("unresponsiveLabel", &AccessoryCell::unresponsiveLabel);
}

}  // namespace Domivo
