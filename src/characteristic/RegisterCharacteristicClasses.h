#pragma once

#include "characteristic/CharacteristicView.h"
#include "platform/ui/ClassRegistry.h"

namespace Domivo {

// Registers the characteristic screen and cell with the screen toolkit's class registry, so
// the storyboard can make them. Returns the screen's entry, to which the bench adds the
// actions of its two bar buttons (bench/RegisterBenchActions.h).
ui::ClassRegistration<CharacteristicView> registerCharacteristicClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
