#pragma once

#include "characteristic/CharacteristicView.h"
#include "platform/ui/ClassRegistry.h"

namespace Domivo {

// Binds the characteristic screen's two bench buttons to the bench: "tapAutomatism:" runs
// runAutomationTest and "tapOnOff:" runs toggleValue on the screen that was tapped. The
// application calls it with the screen's registry entry when it registers its classes.
void registerBenchActions(ui::ClassRegistration<CharacteristicView> screen);

}  // namespace Domivo
