#pragma once

#include <filesystem>
#include <string_view>

namespace resources {

// The folder holding the storyboard, the device catalog, the demo home and the web client.
// Looked up in this order: $DOMIVO_RESOURCES, <binary>/../share/domivo (an installed copy),
// then the source tree the binary was built from.
const std::filesystem::path& directory();

// directory() / relative.
std::filesystem::path path(std::string_view relative);

// Overrides the folder (tests, --resources).
void setDirectory(std::filesystem::path dir);

}  // namespace resources
