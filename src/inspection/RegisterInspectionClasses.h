#pragma once

namespace ui {
class ClassRegistry;
}

namespace Domivo {

// Registers the inspection screens and cells (AccessoryView, ServiceView, NameEditor,
// ServiceCell, BridgedAccessoryCell) with their outlets and actions in a class registry of
// the toolkit.
void registerInspectionClasses(ui::ClassRegistry& registry);

}  // namespace Domivo
