#pragma once

namespace ui {
class ClassRegistry;
}

namespace Domivo {

// Registers the home screen and its row cell with the toolkit's class registry, with the
// outlets and actions the storyboard binds by name.
void registerHomeClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
