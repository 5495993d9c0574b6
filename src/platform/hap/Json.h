#pragma once

#include "platform/hap/Error.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace hap {

// Parses an accessory's JSON text without exceptions. Nesting deeper than `maxDepth` is
// refused before parsing, so hostile input cannot exhaust the stack; so is text that is not
// JSON.
Result<nlohmann::json> parseJson(std::string_view text, int maxDepth = 32);

}  // namespace hap
