/*
 * Writes facts as display text and puts them into table cells. The name-aware cell function picks
 * a reuse identifier from the row number and leaves the rest to the general one, so the bounds
 * check and the label handling sit in one place.
 */
#include "shared/PropertyRow.h"

#include "platform/hk/Service.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <string_view>

namespace Domivo {

std::string yesNoText(bool value) { return value ? "YES" : "NO"; }

std::string serviceTypeText(const hk::Service& service) {
    constexpr std::string_view suffix = "Service";
    std::string text = service.localizedDescription();
    // The suffix is tested without a leading space, so "LightService" comes back unchanged while
    // "Lamp" becomes "Lamp Service".
    if (std::string_view(text).ends_with(suffix)) return text;
    text += " Service";
    return text;
}

std::shared_ptr<ui::TableViewCell> propertyCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                                const PropertyList& rows, const std::string& reuseIdentifier) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(reuseIdentifier, indexPath);
    // A row outside the list gets the dequeued cell back with neither label written.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= rows.size()) return cell;
    const PropertyRow& row = rows[static_cast<std::size_t>(indexPath.row)];
    if (auto label = cell->textLabel()) label->setText(row.label);
    if (auto detail = cell->detailTextLabel()) detail->setText(row.value);
    return cell;
}

std::shared_ptr<ui::TableViewCell> namedPropertyCell(ui::TableView& tableView, ui::IndexPath indexPath,
                                                     const PropertyList& rows) {
    return propertyCell(tableView, indexPath, rows, indexPath.row == 0 ? nameCellIdentifier : propertyCellIdentifier);
}

}  // namespace Domivo
