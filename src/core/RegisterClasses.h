#pragma once

namespace ui {
class ClassRegistry;
}

namespace Domivo {

// Registers every class of the application (screens, cells, the application delegate)
// with a class registry of the toolkit. Runs before the storyboard is loaded; running
// it again only replaces the entries with equal ones.
void registerClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
