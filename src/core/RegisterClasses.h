#pragma once

namespace Domivo {

// Registers every class of the application (screens, cells, the application delegate)
// with the toolkit's shared class registry. Runs before the storyboard is loaded; running
// it again only replaces the entries with equal ones.
void registerClasses();

}  // namespace Domivo
