/*
 * Gives row animations and reload kinds their fixed names, as views of string literals that stay
 * valid for the whole run.
 */
#include "platform/ui/TableTypes.h"

namespace ui {

std::string_view rowAnimationName(RowAnimation animation) {
    switch (animation) {
        case RowAnimation::fade: return "fade";
        case RowAnimation::right: return "right";
        case RowAnimation::left: return "left";
        case RowAnimation::top: return "top";
        case RowAnimation::bottom: return "bottom";
        case RowAnimation::none: return "none";
        case RowAnimation::middle: return "middle";
        case RowAnimation::automatic: return "automatic";
    }
    // Reached only by a number cast to the enum that matches no enumerator, such as 7.
    return "none";
}

std::string_view reloadKindName(ReloadKind kind) {
    switch (kind) {
        case ReloadKind::data: return "data";
        case ReloadKind::sections: return "sections";
        case ReloadKind::rows: return "rows";
    }
    return "data";
}

}  // namespace ui
