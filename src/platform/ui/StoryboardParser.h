#pragma once

#include "platform/base/Result.h"
#include "platform/ui/Storyboard.h"

#include <memory>
#include <string>
#include <string_view>

namespace ui {

class ClassRegistry;

// Reads a storyboard's JSON into its model, checking everything it names against the class
// registry (classes, outlets and what they may hold, actions, scenes, segue sources, values),
// without making any object. An error names the source, the place and the problem.
base::Result<std::unique_ptr<Storyboard::Model>> parseStoryboard(std::string_view text,
                                                                 const std::shared_ptr<ClassRegistry>& registry,
                                                                 const std::string& sourceName);

}  // namespace ui
