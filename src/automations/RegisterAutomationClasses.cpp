/*
 * Ties names given as strings to C++ classes, outlets and actions, so that screens and cells can
 * be built from a storyboard. Each string must match the storyboard's spelling exactly, the colon
 * of an action included. AutomationsView lists no action, since its rows open through a segue.
 */
#include "automations/RegisterAutomationClasses.h"

#include "automations/AutomationsView.h"
#include "automations/TriggerCell.h"
#include "automations/TriggerView.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

namespace Domivo {

void registerAutomationClasses(ui::ClassRegistry& registry) {
    ui::registerViewController<AutomationsView>(registry, "AutomationsView");
    ui::registerViewController<TriggerView>(registry, "TriggerView")
        .action("tapRunNow:", &TriggerView::tapRunNow)
        .action("tapRemove:", &TriggerView::tapRemove);
    ui::registerCell<TriggerCell>(registry, "TriggerCell")
        .outlet("nameLabel", &TriggerCell::nameLabel)
        .outlet("timesLabel", &TriggerCell::timesLabel)
        .outlet("enabledSwitch", &TriggerCell::enabledSwitch)
        .action("toggleDidChange:", &TriggerCell::toggleDidChange);
}

}  // namespace Domivo
