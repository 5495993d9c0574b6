#pragma once

#include "platform/base/JsonReader.h"
#include "platform/base/Result.h"
#include "platform/sim/DeviceValue.h"

#include <filesystem>
#include <string>

namespace sim {

// What the catalog and demo home loaders read beyond the JSON reader's own types.

// A device value written in a resource: a boolean, a number or a text (a whole number stays
// whole where it fits in 64 bits).
DeviceValue readDeviceValue(const base::JsonReader& node);

// Reads a whole file; on failure the message names the file and the reason.
base::Result<std::string> readTextFile(const std::filesystem::path& file);

}  // namespace sim
