/*
 * Keeps the DOMIVO_VERSION macro behind a function, so callers need only the declaration.
 */
#include "shared/AppInfo.h"

namespace Domivo {

const char* versionString() { return DOMIVO_VERSION; }

}  // namespace Domivo
