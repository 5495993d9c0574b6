/*
 * Maps the cell enums to their text names and keeps a cell's standard labels in step with its
 * style. Both constructors end in setStyle, which can run again later on the same cell. The other
 * setters here return early when the value is unchanged.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Label.h"

namespace ui {

std::string_view cellStyleName(CellStyle style) {
    switch (style) {
        case CellStyle::custom: return "custom";
        case CellStyle::basic: return "default";
        case CellStyle::value1: return "value1";
        case CellStyle::value2: return "value2";
        case CellStyle::subtitle: return "subtitle";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it then reads as
    // basic does.
    return "default";
}

std::string_view cellAccessoryTypeName(CellAccessoryType type) {
    switch (type) {
        case CellAccessoryType::none: return "none";
        case CellAccessoryType::disclosureIndicator: return "disclosureIndicator";
        case CellAccessoryType::detailDisclosureButton: return "detailDisclosureButton";
        case CellAccessoryType::checkmark: return "checkmark";
        case CellAccessoryType::detailButton: return "detailButton";
    }
    return "none";
}

TableViewCell::TableViewCell() : TableViewCell(CellStyle::basic, {}) {}

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier) {
    setStyle(style, std::move(reuseIdentifier));
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::setStyle(CellStyle style, std::string reuseIdentifier) {
    style_ = style;
    reuseIdentifier_ = std::move(reuseIdentifier);
    const bool hasText = style != CellStyle::custom;
    const bool hasDetail = style == CellStyle::value1 || style == CellStyle::value2 || style == CellStyle::subtitle;
    // A label that already exists is kept with its contents, so going from basic to subtitle
    // leaves textLabel the same object and only adds the detail label.
    if (hasText && !textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setIdentifier("textLabel");
        textLabel_->setRole("title");
    } else if (!hasText) {
        textLabel_.reset();
    }
    if (hasDetail) {
        if (!detailTextLabel_) {
            detailTextLabel_ = std::make_shared<Label>();
            detailTextLabel_->setIdentifier("detailTextLabel");
        }
        // Set on every call because the label may be kept from another style: value1 to subtitle
        // changes its role from "value" to "subtitle".
        detailTextLabel_->setRole(style == CellStyle::subtitle ? "subtitle" : "value");
    } else {
        detailTextLabel_.reset();
    }
    setNeedsDisplay();
}

void TableViewCell::setAccessoryType(CellAccessoryType type) {
    if (accessory_ == type) return;
    accessory_ = type;
    setValueNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, [[maybe_unused]] bool animated) {
    if (selected_ == selected) return;
    selected_ = selected;
    setValueNeedsDisplay();
}

}  // namespace ui
