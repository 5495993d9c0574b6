/*
 * Sends each toolkit warning to the installed handler, or to standard error when none is set.
 */
#include "platform/ui/Diagnostics.h"

#include <cstdio>

namespace ui {

namespace {
WarningHandler& handler() {
    // Built on first use, so a warning raised during static initialization still finds a
    // constructed handler.
    static WarningHandler h;
    return h;
}
}  // namespace

WarningHandler setWarningHandler(WarningHandler next) {
    WarningHandler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

void warn(std::string_view message) {
    if (auto& h = handler()) {
        h(std::string(message));
        return;
    }
    std::fprintf(stderr, "ui: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace ui
