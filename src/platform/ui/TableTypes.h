#pragma once

#include "platform/ui/IndexPath.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ui {

// How reloaded rows change on screen. The display fades rows reloaded with `fade`.
enum class RowAnimation { fade = 0, right = 1, left = 2, top = 3, bottom = 4, none = 5, middle = 6, automatic = 100 };

enum class TableViewStyle { plain, grouped, insetGrouped };

// What a row edit asks of the data source. `remove` is the swipe-to-delete style
// (`delete` is a C++ keyword).
enum class EditingStyle { none, remove, insert };

enum class ReloadKind { data, sections, rows };

// One reload asked of a table: the whole data, some sections, or some rows.
// `sequence` grows across every table of the process, so the display can take the
// records newer than the last frame it sent.
struct ReloadRecord {
    std::uint64_t sequence = 0;
    ReloadKind kind = ReloadKind::data;
    std::vector<int> sections;    // ReloadKind::sections, ascending
    std::vector<IndexPath> rows;  // ReloadKind::rows, in the order given
    RowAnimation animation = RowAnimation::none;  // none for reloadData
};

std::string_view rowAnimationName(RowAnimation animation);
std::string_view reloadKindName(ReloadKind kind);

}  // namespace ui
