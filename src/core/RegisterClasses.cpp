#include "core/RegisterClasses.h"

#include "characteristic/RegisterCharacteristicClasses.h"
#include "core/AppDelegate.h"
#include "home/RegisterHomeClasses.h"
#include "inspection/RegisterInspectionClasses.h"
#include "platform/ui/ClassRegistry.h"

namespace Domivo {

void registerClasses() {
    ui::registerApplicationDelegate<AppDelegate>(AppDelegate::className);
    registerInspectionClasses();
    registerHomeClasses();
    registerCharacteristicClasses();
}

}  // namespace Domivo
