#pragma once

namespace Domivo {

// The application's bundle identifier: the subsystem of its log channel, and the
// application's only outside value.
inline constexpr const char* bundleIdentifier = "org.domivo.Domivo";

// The version printed by --version.
const char* versionString();

}  // namespace Domivo
