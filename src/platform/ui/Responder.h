#pragma once

#include "platform/ui/Object.h"

namespace ui {

// A screen or application object. The toolkit has no event routing beyond what screens do
// themselves; this is the base the application's delegate derives from.
class Responder : public Object {
public:
    std::string_view kind() const override { return "responder"; }
};

}  // namespace ui
