#pragma once

namespace ui {
class ClassRegistry;
}

namespace Domivo {

// Registers the automations screens and their cell with their outlets and actions.
void registerAutomationClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
