#pragma once

#include <compare>
#include <ostream>

namespace ui {

// The address of one row of a table: its section and its row within the section.
// Ordered by section, then row.
struct IndexPath {
    int section = 0;
    int row = 0;

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const IndexPath& p) {
    return out << "[" << p.section << ", " << p.row << "]";
}

}  // namespace ui
