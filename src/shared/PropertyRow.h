#pragma once

#include "platform/hk/Forward.h"
#include "platform/ui/IndexPath.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class TableView;
class TableViewCell;
}  // namespace ui

namespace Domivo {

// One labelled fact of an inspected object: a fixed label ("Manufacturer") and the fact's
// text. An absent value (the platform does not supply the fact) is not the same as an
// empty text, although both show as a blank value.
struct PropertyRow {
    std::string label;
    std::optional<std::string> value;

    bool operator==(const PropertyRow&) const = default;
};

// The facts of one object, in display order: row i of the list is row i of its section.
using PropertyList = std::vector<PropertyRow>;

// How every yes/no fact is written: "YES" or "NO".
std::string yesNoText(bool value);

// The type line of a service: its localized description, with " Service" appended unless
// the description already ends in "Service" (exact, case-sensitive).
std::string serviceTypeText(const hk::Service& service);

// The reuse identifiers of property rows: the accessory and service screens show their
// name row (row 0) from "NameCell", every other property row from "PropertyCell".
inline constexpr const char* nameCellIdentifier = "NameCell";
inline constexpr const char* propertyCellIdentifier = "PropertyCell";

// The cell of one property row: dequeues `reuseIdentifier` for the index path and puts the
// row's label in the cell's main label and its value in the detail label (clearing it when
// the value is absent, so a reused cell never keeps an old value). A prototype without one
// of those labels just shows the other. Nothing else of the prototype is touched. The
// caller keeps the row inside the list.
std::shared_ptr<ui::TableViewCell> propertyCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                                const PropertyList& rows, const std::string& reuseIdentifier);

// The same for the accessory and service screens: "NameCell" for row 0, "PropertyCell" otherwise.
std::shared_ptr<ui::TableViewCell> namedPropertyCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                                     const PropertyList& rows);

}  // namespace Domivo
