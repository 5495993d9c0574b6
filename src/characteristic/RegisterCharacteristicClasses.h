#pragma once

namespace ui {
class ClassRegistry;
}

namespace Domivo {

// Registers the characteristic screen and cell (and the bench's actions on the screen)
// with the screen toolkit's class registry, so the storyboard can make them.
void registerCharacteristicClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
