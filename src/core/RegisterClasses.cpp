#include "core/RegisterClasses.h"

#include "characteristic/RegisterCharacteristicClasses.h"
#include "core/AppDelegate.h"
#include "home/RegisterHomeClasses.h"
#include "inspection/AccessoryView.h"
#include "platform/ui/ClassRegistry.h"

namespace Domivo {

void registerClasses() {
    ui::registerApplicationDelegate<AppDelegate>(AppDelegate::className);
    // The accessory screen as the detail pane needs it; registerInspectionClasses() replaces
    // this entry with the complete registration (outlets and actions) once it exists.
    ui::registerViewController<AccessoryView>("AccessoryView");
    registerHomeClasses();
    registerCharacteristicClasses();
}

}  // namespace Domivo
