/*
 * Fills the registry group by group, starting with the application delegate under its className;
 * registerBenchActions works on what registerCharacteristicClasses returns, so the bench actions
 * can be registered only after the characteristic classes.
 */
#include "core/RegisterClasses.h"

#include "automations/RegisterAutomationClasses.h"
#include "bench/RegisterBenchActions.h"
#include "characteristic/RegisterCharacteristicClasses.h"
#include "core/AppDelegate.h"
#include "home/RegisterHomeClasses.h"
#include "inspection/RegisterInspectionClasses.h"
#include "platform/ui/ClassRegistry.h"

namespace Domivo {

void registerClasses(ui::ClassRegistry& registry) {
    ui::registerApplicationDelegate<AppDelegate>(registry, AppDelegate::className);
    registerInspectionClasses(registry);
    registerAutomationClasses(registry);
    registerHomeClasses(registry);
    registerBenchActions(registerCharacteristicClasses(registry));
}

}  // namespace Domivo
