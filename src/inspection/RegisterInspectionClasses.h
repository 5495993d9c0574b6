#pragma once

namespace Domivo {

// Registers the inspection screens and cells (AccessoryView, ServiceView, NameEditor,
// ServiceCell, BridgedAccessoryCell) with their outlets and actions in the toolkit's
// shared class registry.
void registerInspectionClasses();

}  // namespace Domivo
