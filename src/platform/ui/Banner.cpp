/*
 * Turns a banner's style into its name, with info for everything but an error.
 */
#include "platform/ui/Banner.h"

namespace ui {

std::string_view bannerStyleName(Banner::Style style) {
    return style == Banner::Style::error ? "error" : "info";
}

}  // namespace ui
