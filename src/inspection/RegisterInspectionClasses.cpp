/*
 * Tells the class registry which screens and cells exist under which names, and which members
 * their outlets and actions lead to.
 */
#include "inspection/RegisterInspectionClasses.h"

#include "inspection/AccessoryView.h"
#include "inspection/BridgedAccessoryCell.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceCell.h"
#include "inspection/ServiceView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace Domivo {

// A class, outlet or action renamed in the storyboard must be renamed here too, since the strings
// are the only link between the two.
void registerInspectionClasses(ui::ClassRegistry& registry) {
    // This outlet goes through a setter because the view keeps its button pointer private; the
    // other outlets here are public members and are registered directly.
    ui::registerViewController<AccessoryView>(registry, "AccessoryView")
        .outlet("identifyButton", &AccessoryView::setIdentifyButton)
        .action("tapIdentify:", &AccessoryView::tapIdentify);
    ui::registerViewController<ServiceView>(registry, "ServiceView");
    ui::registerViewController<NameEditor>(registry, "NameEditor")
        .outlet("nameField", &NameEditor::nameField)
        .action("nameFieldDidReturn:", &NameEditor::nameFieldDidReturn);
    ui::registerCell<ServiceCell>(registry, "ServiceCell")
        .outlet("nameLabel", &ServiceCell::nameLabel)
        .outlet("typeLabel", &ServiceCell::typeLabel)
        .outlet("serviceLabel", &ServiceCell::serviceLabel);
    ui::registerCell<BridgedAccessoryCell>(registry, "BridgedAccessoryCell")
        .outlet("nameLabel", &BridgedAccessoryCell::nameLabel)
        .outlet("roomLabel", &BridgedAccessoryCell::roomLabel);
}

}  // namespace Domivo
