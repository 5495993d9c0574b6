#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class Label;

// The standard cell layouts. The style decides which standard labels exist:
//  custom       none (the prototype's own subviews only)
//  basic        textLabel ("default" in the storyboard)
//  value1       textLabel, detailTextLabel on the right
//  value2       detailTextLabel right beside a short textLabel
//  subtitle     textLabel, detailTextLabel below it
enum class CellStyle { custom, basic, value1, value2, subtitle };

enum class CellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };

enum class CellSelectionStyle { none, standard };

std::string_view cellStyleName(CellStyle style);
std::string_view cellAccessoryTypeName(CellAccessoryType type);

// One row of a table. Cells are reused: a cell scrolled out of view goes back to its
// table's queue for its reuse identifier and comes back for another row, keeping whatever
// it showed until its data source sets it again.
class TableViewCell : public View {
public:
    TableViewCell();
    TableViewCell(CellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    std::string_view kind() const override { return "tableViewCell"; }

    CellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Sets the style (making or dropping the standard labels) and the reuse identifier. The
    // storyboard calls it right after making a cell of a registered class.
    void setStyle(CellStyle style, std::string reuseIdentifier);

    // nullptr when the style has no such label.
    std::shared_ptr<Label> textLabel() const { return textLabel_; }
    std::shared_ptr<Label> detailTextLabel() const { return detailTextLabel_; }

    CellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(CellAccessoryType type);

    CellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(CellSelectionStyle style) {
        selectionStyle_ = style;
        setValueNeedsDisplay();
    }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated = false);

    // The segue a tap on this cell performs from its table's screen (set by the storyboard
    // for a prototype that starts a segue); empty for none.
    const std::string& selectionSegue() const { return selectionSegue_; }
    void setSelectionSegue(std::string identifier) { selectionSegue_ = std::move(identifier); }

    // Called when the cell is taken from its reuse queue, before the data source gets it.
    virtual void prepareForReuse() {}

private:
    CellStyle style_ = CellStyle::basic;
    std::string reuseIdentifier_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    CellAccessoryType accessory_ = CellAccessoryType::none;
    CellSelectionStyle selectionStyle_ = CellSelectionStyle::standard;
    bool selected_ = false;
    std::string selectionSegue_;
};

}  // namespace ui
