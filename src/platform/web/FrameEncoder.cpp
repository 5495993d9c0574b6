/*
 * Writes the state of a window as one JSON frame: its panes with their screens, an alert or sheet
 * over them, and a banner. encodeText hands a single JsonWriter down from the window through
 * screens, tables and cells to single views, and each method appends its part in place, so the
 * order of calls is the order of the text. Between frames the encoder remembers the last frame's
 * size and the newest reload it has reported. Encoding therefore has an effect: a reload's fade is
 * announced in one frame and not again.
 */
#include "platform/web/FrameEncoder.h"

#include "platform/web/JsonWriter.h"

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/ClassInfo.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace web {

using nlohmann::json;

namespace {

// The switch has no default, so a compiler that warns about switches can point out a style added
// later; until it gets a case it travels as "grouped".
const char* tableStyleName(ui::TableViewStyle style) {
    switch (style) {
        case ui::TableViewStyle::plain: return "plain";
        case ui::TableViewStyle::grouped: return "grouped";
        case ui::TableViewStyle::insetGrouped: return "insetGrouped";
    }
    return "grouped";
}

const char* paneRoleName(ui::Window::Pane::Role role) {
    switch (role) {
        case ui::Window::Pane::Role::single: return "single";
        case ui::Window::Pane::Role::primary: return "primary";
        case ui::Window::Pane::Role::secondary: return "secondary";
    }
    return "single";
}

// An automatic animation travels as a fade. Rows reloaded with another animation are simply not
// listed under "fade".
bool fades(ui::RowAnimation animation) {
    return animation == ui::RowAnimation::fade || animation == ui::RowAnimation::automatic;
}

// The object's registered class name, without copying it.
std::string_view className(const ui::Object& object) {
    // An object without class info gives an empty view, so its "class" becomes an empty string.
    auto info = object.classInfo();
    return info ? std::string_view(info->name()) : std::string_view();
}

// The form [section, row], used for the selected row and for the faded ones.
void writeIndexPath(JsonWriter& out, int section, int row) {
    out.beginArray().number(section).number(row).endArray();
}

// Sections, headers and rows of a table that travel as counts only.
struct Counted {
    // The zeros matter for a table sent whole: encodeTable starts counting rows from before.rows
    // in that case too.
    int sections = 0;
    int headers = 0;
    int rows = 0;

    void write(JsonWriter& out) const {
        out.beginObject();
        out.key("sections").number(sections);
        out.key("headers").number(headers);
        out.key("rows").number(rows);
        out.endObject();
    }
};

}  // namespace

void FrameEncoder::encodeColor(JsonWriter& out, const ui::Color& color) {
    // Named colours follow the browser's theme (dark mode); others are exact.
    if (!color.name.empty()) {
        out.string(color.name);
    } else {
        out.string(color.hex());
    }
}

// Writes the text and reads it back, so it costs more than encodeText and moves the same reload
// mark: a fade reported here is missing from the next encodeText. Text that is not valid JSON
// makes parse throw.
json FrameEncoder::encode(ui::Window& window) { return json::parse(encodeText(window)); }

std::string FrameEncoder::encodeText(ui::Window& window) {
    // Starts at the mark of the last frame and is raised by encodeTable for each table in this
    // one.
    newestReload_ = reportedReloads_;
    std::string text;
    // Room for a frame like the last one, so that writing it allocates once.
    text.resize(lastFrameBytes_ + lastFrameBytes_ / 8 + 256);
    {
        // After a frame of 8000 bytes the buffer starts at 8000 + 1000 + 256 = 9256; the first
        // frame starts with 256. The writer's life ends with this block, before the size of the
        // text is read and the text returned.
        JsonWriter out(text, 0);
        encodeWindow(out, window);
    }
    // Moved only when the whole window is written. A frame can hold several tables, in two panes
    // or a sheet, and each must be compared with the same old mark; raising it after the first
    // table could hide the fades of the second.
    reportedReloads_ = newestReload_;
    lastFrameBytes_ = text.size();
    return text;
}

// Parts that are absent are written as null instead of being left out. The frame's keys then stay
// the same from one frame to the next, which the comparison by members in FrameDiff.cpp requires;
// a missing key would make it replace the whole object.
void FrameEncoder::encodeWindow(JsonWriter& out, ui::Window& window) {
    out.beginObject();
    out.key("type").string("frame");
    bool compact = window.horizontalSizeClass() == ui::SizeClass::compact;
    out.key("window").beginObject();
    out.key("id").number(window.objectId());
    out.key("width").number(window.width());
    out.key("compact").boolean(compact);
    out.endObject();

    // Null for a root that is no split screen, or for no root at all; collapsed is then false, so
    // no bar button is held back.
    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(window.rootViewController());
    bool collapsed = split && split->isCollapsed();
    if (split) {
        out.key("layout").string(collapsed ? "collapsed" : "split");
        out.key("split").beginObject();
        out.key("id").number(split->objectId());
        out.key("collapsed").boolean(collapsed);
        out.key("primaryVisible").boolean(split->isPrimaryVisible());
        out.endObject();
    } else {
        out.key("layout").string("single");
        out.key("split").null();
    }

    out.key("panes").beginArray();
    for (const auto& pane : window.visiblePanes()) {
        out.beginObject();
        out.key("role").string(paneRoleName(pane.role));
        out.key("stack");
        if (pane.stack) {
            out.number(pane.stack->objectId());
        } else {
            out.null();
        }
        out.key("screen");
        if (pane.top) {
            // A pane without a stack shows its screen with neither navigation bar nor toolbar.
            encodeScreen(out, pane.top, pane.stack != nullptr, collapsed);
        } else {
            out.null();
        }
        out.endObject();
    }
    out.endArray();

    auto presented = window.presentedViewController();
    // An alert is also a presented controller, so this cast decides which of the two keys is
    // filled: "alert" or "sheet", never both.
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented);
    out.key("alert");
    if (alert) {
        encodeAlert(out, *alert);
    } else {
        out.null();
    }
    out.key("sheet");
    if (presented && !alert) {
        // A presented screen of its own: shown as a sheet over the panes.
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(presented);
        // A presented stack shows its top screen, and an empty stack gives a null screen. A
        // controller presented without a stack is itself the screen.
        auto top = stack ? stack->topViewController() : presented;
        out.beginObject();
        out.key("role").string("sheet");
        out.key("stack");
        if (stack) {
            out.number(stack->objectId());
        } else {
            out.null();
        }
        out.key("screen");
        if (top) {
            encodeScreen(out, top, stack != nullptr, collapsed);
        } else {
            out.null();
        }
        out.endObject();
    } else {
        out.null();
    }
    // The window's transient notice; the client shows it while it is in the frames.
    out.key("banner");
    if (const auto& banner = window.banner()) {
        out.beginObject();
        // The serial, not an object's id, identifies the banner here.
        out.key("id").number(window.bannerSerial());
        out.key("text").string(banner->text);
        out.key("style").string(ui::bannerStyleName(banner->style));
        out.key("console").boolean(banner->opensConsole);
        out.endObject();
    } else {
        out.null();
    }
    out.endObject();
}

void FrameEncoder::encodeAlert(JsonWriter& out, const ui::AlertController& alert) {
    out.beginObject();
    out.key("id").number(alert.objectId());
    out.key("style").string(alert.preferredStyle() == ui::AlertControllerStyle::alert ? "alert" : "actionSheet");
    out.key("title").stringOrNull(alert.title());
    out.key("message").stringOrNull(alert.message());
    out.key("fields").beginArray();
    for (const auto& field : alert.textFields()) {
        // Null entries are left out, so a client must go by "id" and not by position.
        if (!field) continue;
        out.beginObject();
        out.key("id").number(field->objectId());
        // A secure field's text never leaves the process.
        out.key("text").string(field->isSecureTextEntry() ? std::string_view() : std::string_view(field->text().value_or("")));
        out.key("placeholder").stringOrNull(field->placeholder());
        out.key("secure").boolean(field->isSecureTextEntry());
        out.key("enabled").boolean(field->isEnabled());
        out.endObject();
    }
    out.endArray();
    auto preferred = alert.preferredAction();
    out.key("actions").beginArray();
    for (const auto& action : alert.actions()) {
        if (!action) continue;
        out.beginObject();
        out.key("id").number(action->objectId());
        out.key("title").string(action->title());
        out.key("style").string(ui::alertActionStyleName(action->style()));
        out.key("enabled").boolean(action->isEnabled());
        // Null actions were passed over above, so an alert without a preferred action marks none
        // of them.
        out.key("preferred").boolean(preferred == action);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

// inStack tells whether the pane or sheet shows this screen through a navigation controller. Only
// then are "nav" and "toolbar" filled; otherwise both are null. collapsed is passed on to the bar
// items alone.
void FrameEncoder::encodeScreen(JsonWriter& out, const std::shared_ptr<ui::ViewController>& screen, bool inStack,
                                bool collapsed) {
    out.beginObject();
    out.key("id").number(screen->objectId());
    out.key("class").string(className(*screen));
    out.key("kind").string(screen->kind());
    out.key("title").stringOrNull(screen->title());

    // Asked for only when the caller shows a stack, and checked again, because the screen itself
    // may still name none.
    auto stack = inStack ? screen->navigationController() : nullptr;
    if (stack) {
        auto item = screen->navigationItemObject();
        out.key("nav").beginObject();
        // The navigation item's title wins over the screen's own; the screen's title stands in
        // when there is no item or the item has none set.
        out.key("title").stringOrNull(item && item->title() ? item->title() : screen->title());
        out.key("back");
        if (stack->showsBackButton()) {
            out.beginObject().key("title").string(stack->backButtonTitle()).endObject();
        } else {
            out.null();
        }
        out.key("left");
        // Without a navigation item both sides are empty arrays and not null, so the client can
        // always loop over them.
        if (item) {
            encodeItems(out, item->leftBarButtonItems(), collapsed);
        } else {
            out.beginArray().endArray();
        }
        out.key("right");
        if (item) {
            encodeItems(out, item->rightBarButtonItems(), collapsed);
        } else {
            out.beginArray().endArray();
        }
        // Unlike the other parts, "search" is left out when there is no field. The object then has
        // other keys, so gaining or losing a search field changes its shape for the frame
        // comparison.
        if (item && item->searchField()) {
            out.key("search");
            encodeView(out, *item->searchField(), false);
        }
        out.endObject();
        out.key("toolbar");
        if (stack->isToolbarHidden()) {
            out.null();
        } else {
            encodeItems(out, screen->toolbarItems(), collapsed);
        }
    } else {
        out.key("nav").null();
        out.key("toolbar").null();
    }

    out.key("table");
    // Only a screen derived from TableViewController has a table in the frame; for others the key
    // is null, whatever views they hold.
    auto tableScreen = std::dynamic_pointer_cast<ui::TableViewController>(screen);
    auto table = tableScreen ? tableScreen->tableView() : nullptr;
    if (table) {
        encodeTable(out, *table);
    } else {
        out.null();
    }
    out.endObject();
}

void FrameEncoder::encodeItems(JsonWriter& out, const std::vector<std::shared_ptr<ui::BarButtonItem>>& items,
                               bool collapsed) {
    // What is left out here leaves no gap or null in the array.
    out.beginArray();
    for (const auto& item : items) {
        if (!item) continue;
        // The split screen's display mode button does nothing while collapsed: not shown then.
        if (collapsed && item->systemItem() == ui::BarButtonSystemItem::displayMode) continue;
        encodeItem(out, *item);
    }
    out.endArray();
}

void FrameEncoder::encodeItem(JsonWriter& out, const ui::BarButtonItem& item) {
    out.beginObject();
    out.key("id").number(item.objectId());
    out.key("title").stringOrNull(item.title());
    out.key("system");
    if (item.systemItem() == ui::BarButtonSystemItem::none) {
        out.null();
    } else {
        out.string(ui::barButtonSystemItemName(item.systemItem()));
    }
    out.key("style").string(item.style() == ui::BarButtonItemStyle::done ? "done" : "plain");
    out.key("enabled").boolean(item.isEnabled());
    out.key("identifier").string(item.identifier());
    out.key("custom");
    if (const auto& custom = item.customView()) {
        // A custom view in a bar has no container in the frame that could hide it, so only its own
        // hidden flag counts.
        encodeView(out, *custom, false);
    } else {
        out.null();
    }
    out.endObject();
}

// Works in three passes: the reload log gives the "reload" number and the rows to fade, the
// viewport decides which sections travel, and the section loop writes them with their visible
// cells. The faded rows are written last because only the section loop finds out which of them are
// in this frame.
void FrameEncoder::encodeTable(JsonWriter& out, ui::TableView& table) {
    out.beginObject();
    out.key("id").number(table.objectId());
    out.key("style").string(tableStyleName(table.style()));
    out.key("loaded").boolean(table.hasLoaded());
    out.key("rows").number(table.totalNumberOfRows());
    out.key("viewport").beginObject();
    out.key("first").number(table.viewportFirstRow());
    out.key("count").number(table.viewportRowCount());
    out.endObject();
    out.key("selected");
    if (auto selected = table.indexPathForSelectedRow()) {
        writeIndexPath(out, selected->section, selected->row);
    } else {
        out.null();
    }

    // Reloads: the newest one that changed which rows there are (input naming a row from an
    // older frame is stale), and the faded rows not reported yet.
    std::uint64_t structural = 0;
    std::set<ui::IndexPath> fadeRows;
    std::set<int> fadeSections;
    for (const auto& record : table.reloadLog()) {
        // Raised here but not used as the limit below: that stays at reportedReloads_, so the
        // order of tables and records does not matter.
        newestReload_ = std::max(newestReload_, record.sequence);
        // Reloading single rows leaves the row numbers as they are, so it does not raise this
        // number. Records reported earlier still count, which keeps the value steady between
        // frames while the log holds them.
        if (record.kind != ui::ReloadKind::rows) structural = std::max(structural, record.sequence);
        if (record.sequence <= reportedReloads_ || !fades(record.animation)) continue;
        // Reloads of kinds other than rows and sections count for "reload" but name nothing to
        // fade.
        if (record.kind == ui::ReloadKind::rows) fadeRows.insert(record.rows.begin(), record.rows.end());
        if (record.kind == ui::ReloadKind::sections) fadeSections.insert(record.sections.begin(), record.sections.end());
    }
    out.key("reload").number(structural);

    // Sections: all of them while there are few. In a long table only the sections around
    // the viewport travel (each with its index); those before and after them travel as
    // counts of sections, headers and rows, which is all the client needs to size its
    // scroll area, so that a frame's size follows the screen, not the home.
    const int sectionCount = table.numberOfSections();
    const bool windowed = sectionCount > allSectionsUpTo;
    int windowFrom = 0, windowTo = sectionCount;  // [from, to)
    Counted before, after;
    if (windowed) {
        // The table keeps running totals of rows and headers, so finding the sections
        // around the viewport and counting the others is a search, not a walk.
        const int firstRow = table.viewportFirstRow();
        // A viewport from row 40 with 20 rows ends at row 59. A count of 0 is treated as one row,
        // so that lastRow never falls before firstRow.
        const int lastRow = firstRow + std::max(table.viewportRowCount() - 1, 0);  // the table keeps the sum within an int
        // A binary search, so pred must be false up to some section and true from there on. Both
        // uses keep this because the running row totals never fall. When pred holds nowhere the
        // result is sectionCount.
        auto firstSectionWhere = [&](auto&& pred) {
            int low = 0, high = sectionCount;  // the first section in [low, high) where pred holds
            while (low < high) {
                int mid = low + (high - low) / 2;
                if (pred(mid)) high = mid; else low = mid + 1;
            }
            return low;
        };
        // The first section holding firstRow, and the last one that starts at or before lastRow.
        int firstSection = firstSectionWhere([&](int s) { return table.firstFlatRowOfSection(s + 1) > firstRow; });
        // With 10 rows in each section and rows 40 to 59 in view, firstSection is the first s with
        // (s + 1) * 10 > 40, which is 4. The first s with s * 10 > 59 is 6, and one less gives
        // lastSection 5. The first search asks for the section after s, up to sectionCount itself,
        // so the table must answer for that index with its total number of rows.
        int lastSection = firstSectionWhere([&](int s) { return table.firstFlatRowOfSection(s) > lastRow; }) - 1;
        // Happens when the viewport starts behind the last row, or when the table has no rows. The
        // window then settles on the last section.
        if (firstSection >= sectionCount) firstSection = lastSection = sectionCount - 1;
        // Sections next to the visible ones travel too, clipped at both ends of the table.
        // windowTo is exclusive, hence the + 1 below.
        windowFrom = std::max(0, firstSection - sectionMargin);
        windowTo = std::min(sectionCount, lastSection + 1 + sectionMargin);
        // Together, before, the window and after must cover each section exactly once, or the
        // client's scroll height would be off. The totals up to windowFrom are the part before;
        // the totals of the whole table less those up to windowTo are the part after.
        before = {windowFrom, table.headersBeforeSection(windowFrom), table.firstFlatRowOfSection(windowFrom)};
        after = {sectionCount - windowTo, table.headersBeforeSection(sectionCount) - table.headersBeforeSection(windowTo),
                 table.firstFlatRowOfSection(sectionCount) - table.firstFlatRowOfSection(windowTo)};
    }

    // 0 for a table sent whole. With 10 rows in each section and a window that starts at section 3
    // it begins at 30, so "first" has the same meaning in both forms.
    int first = before.rows;  // the flat index of the next section's first row
    std::vector<std::pair<int, int>> fade;
    out.key("sections").beginArray();
    for (int section = windowFrom; section < windowTo; ++section) {
        int rows = table.numberOfRowsInSection(section);
        out.beginObject();
        // In a table sent whole, a section's place in the array is its index.
        if (windowed) out.key("index").number(section);
        out.key("header").stringOrNull(table.headerTitleForSection(section));
        out.key("rows").number(rows);
        out.key("first").number(first);
        first += rows;
        out.key("cells").beginArray();
        // Only the visible rows become cells, while "rows" above gives the full count, so a
        // section can have rows and no cells.
        auto [from, count] = table.visibleRowRange(section);
        for (int row = from; row < from + count; ++row) {
            auto cell = table.cellForRowAtIndexPath({section, row});
            // A row without a cell is passed over, so cells are matched by their own "section" and
            // "row", not by their place in the array.
            if (!cell) continue;
            encodeCell(out, table, *cell, section, row);
            // Only cells in this frame are listed. A reloaded row out of sight does not fade
            // later, since encodeText moves the mark past its record.
            if (fadeSections.count(section) || fadeRows.count({section, row})) fade.emplace_back(section, row);
        }
        out.endArray();
        out.endObject();
    }
    out.endArray();
    if (windowed) {
        out.key("before");
        before.write(out);
        out.key("after");
        after.write(out);
    }
    out.key("fade").beginArray();
    for (auto [section, row] : fade) writeIndexPath(out, section, row);
    out.endArray();
    out.endObject();
}

// Text and detail have keys of their own; what else the cell holds goes into "views" as a flat
// list. The cell's hidden flag is handed down to all of them, because the client gets no nesting
// from which it could work that out.
void FrameEncoder::encodeCell(JsonWriter& out, ui::TableView& table, ui::TableViewCell& cell, int section, int row) {
    out.beginObject();
    out.key("id").number(cell.objectId());
    out.key("section").number(section);
    out.key("row").number(row);
    out.key("class").string(className(cell));
    out.key("reuse").string(cell.reuseIdentifier());
    out.key("style").string(ui::cellStyleName(cell.style()));
    out.key("accessory").string(ui::cellAccessoryTypeName(cell.accessoryType()));
    out.key("selected").boolean(cell.isSelected());
    out.key("selectable").boolean(cell.selectionStyle() != ui::CellSelectionStyle::none);
    out.key("editable").boolean(table.canEditRowAtIndexPath({section, row}));
    out.key("hidden").boolean(cell.isHidden());
    out.key("text");
    if (cell.textLabel()) {
        encodeLabel(out, *cell.textLabel(), cell.isHidden());
    } else {
        out.null();
    }
    out.key("detail");
    if (cell.detailTextLabel()) {
        encodeLabel(out, *cell.detailTextLabel(), cell.isHidden());
    } else {
        out.null();
    }
    out.key("views").beginArray();
    // The cell is passed twice: first as the view to walk, then as the owner of the two labels the
    // walk must leave out.
    encodeViews(out, cell, cell.isHidden(), cell);
    out.endArray();
    out.endObject();
}

void FrameEncoder::encodeLabel(JsonWriter& out, const ui::Label& label, bool hiddenAbove) {
    out.beginObject();
    out.key("id").number(label.objectId());
    out.key("text").stringOrNull(label.text());
    out.key("color");
    encodeColor(out, label.textColor());
    // True when the label or the cell around it is hidden.
    out.key("hidden").boolean(hiddenAbove || label.isHidden());
    out.key("role").string(label.role());
    out.endObject();
}

// Flattens the tree below a view in depth-first order, a container before its contents. Since the
// nesting is lost, hiddenAbove gathers the hidden flags on the way down, and a switch inside a
// hidden container is itself reported as hidden.
void FrameEncoder::encodeViews(JsonWriter& out, const ui::View& view, bool hiddenAbove, const ui::TableViewCell& cell) {
    for (const auto& sub : view.subviews()) {
        // The cell's two standard labels already travel as "text" and "detail"; without this test
        // they would appear twice, at whatever depth they sit.
        if (!sub || sub == cell.textLabel() || sub == cell.detailTextLabel()) continue;
        bool hidden = hiddenAbove || sub->isHidden();
        std::string_view kind = sub->kind();
        // Kinds that are written whole and not searched for subviews. A new kind of control must
        // be added here as well as in encodeView, or it appears only when it has a role, and its
        // inner views are listed beside it.
        bool leaf = kind == "label" || kind == "switch" || kind == "slider" || kind == "segmentedControl" ||
                    kind == "textField" || kind == "button" || kind == "chart";
        // A container with a role is written and then searched too, so its contents follow it in
        // the same list. One without a role leaves no entry, yet its hidden flag still reaches its
        // contents.
        if (leaf || !sub->role().empty()) encodeView(out, *sub, hidden);
        if (!leaf) encodeViews(out, *sub, hidden, cell);
    }
}

// Writes the keys shared by all views and then those of the first type that matches. A view of
// none of these types, such as a container with a role, ends with the shared keys.
void FrameEncoder::encodeView(JsonWriter& out, const ui::View& view, bool hiddenAbove) {
    out.beginObject();
    out.key("id").number(view.objectId());
    out.key("kind").string(view.kind());
    out.key("role").string(view.role());
    out.key("identifier").string(view.identifier());
    out.key("hidden").boolean(hiddenAbove || view.isHidden());
    // A label ends here, so it has no "cornerRadius" and no "enabled".
    if (auto* label = dynamic_cast<const ui::Label*>(&view)) {
        out.key("text").stringOrNull(label->text());
        out.key("color");
        encodeColor(out, label->textColor());
        out.endObject();
        return;
    }
    out.key("cornerRadius").number(view.cornerRadius());
    // Stands outside the chain below because it applies to each kind of control, in addition to
    // that kind's own keys.
    if (auto* control = dynamic_cast<const ui::Control*>(&view)) out.key("enabled").boolean(control->isEnabled());
    if (auto* s = dynamic_cast<const ui::Switch*>(&view)) {
        out.key("on").boolean(s->isOn());
    } else if (auto* slider = dynamic_cast<const ui::Slider*>(&view)) {
        out.key("value").number(static_cast<double>(slider->value()));
        out.key("min").number(static_cast<double>(slider->minimumValue()));
        out.key("max").number(static_cast<double>(slider->maximumValue()));
        out.key("continuous").boolean(slider->isContinuous());
    } else if (auto* seg = dynamic_cast<const ui::SegmentedControl*>(&view)) {
        out.key("segments").beginArray();
        for (const auto& title : seg->segmentTitles()) out.string(title);
        out.endArray();
        out.key("selected").number(seg->selectedSegmentIndex());
        out.key("tint");
        if (seg->tintColor()) {
            encodeColor(out, *seg->tintColor());
        } else {
            out.null();
        }
    } else if (auto* field = dynamic_cast<const ui::TextField*>(&view)) {
        // As in an alert, a secure field is sent with empty text. The view may point into a
        // temporary made by value_or, which lives only to the end of this statement, so it must
        // not be kept in a variable.
        out.key("text").string(field->isSecureTextEntry() ? std::string_view() : std::string_view(field->text().value_or("")));
        out.key("placeholder").stringOrNull(field->placeholder());
        out.key("secure").boolean(field->isSecureTextEntry());
    } else if (auto* button = dynamic_cast<const ui::Button*>(&view)) {
        out.key("title").stringOrNull(button->title());
    } else if (auto* chart = dynamic_cast<const ui::ChartView*>(&view)) {
        // Adds its keys to the object opened here, which is closed below.
        encodeChart(out, *chart);
    }
    out.endObject();
}

// Must be called while the view's object is open: it writes only keys and values, with no braces
// of its own around them. The keys must not clash with those encodeView has already written.
void FrameEncoder::encodeChart(JsonWriter& out, const ui::ChartView& chart) {
    using namespace std::chrono;
    // Milliseconds since the clock's epoch, used only for the two ends of the range.
    const auto ms = [](system_clock::time_point t) {
        return static_cast<std::int64_t>(duration_cast<milliseconds>(t.time_since_epoch()).count());
    };
    // Values travel with one decimal place more than the screen shows, so the line keeps its
    // shape without the noise digits of a mean (21.437500000000004); times as whole seconds
    // from the range's start.
    const double scale = std::pow(10.0, chart.valueDecimals() + 1);
    // With one decimal on the screen the scale is 100, so 21.437500000000004 becomes 2143.75,
    // rounds to 2144 and travels as 21.44. The axis ends and label values are not rounded.
    const auto rounded = [scale](double v) { return std::round(v * scale) / scale; };
    out.key("style").string(chart.style() == ui::ChartStyle::steps ? "steps" : "line");
    out.key("compact").boolean(chart.isCompact());
    out.key("from").number(ms(chart.rangeStart()));
    out.key("to").number(ms(chart.rangeEnd()));
    out.key("axis").beginObject();
    out.key("min").number(chart.axisMinimum());
    out.key("max").number(chart.axisMaximum());
    out.key("labels").beginArray();
    // Each label is a pair of its value, which gives the place on the axis, and the text to show
    // there.
    for (const auto& label : chart.axisLabels()) out.beginArray().number(label.value).string(label.text).endArray();
    out.endArray();
    out.endObject();
    out.key("unit").string(chart.unit());
    out.key("decimals").number(chart.valueDecimals());
    out.key("ranges").beginArray();
    for (const auto& title : chart.rangeTitles()) out.string(title);
    out.endArray();
    out.key("range").number(chart.selectedRange());
    out.key("label").string(chart.accessibilityLabel());
    out.key("empty").string(chart.emptyText());
    // [seconds, value] for a sample, [seconds, value, minimum, maximum] for a bucket.
    out.key("points").beginArray();
    for (const auto& point : chart.points()) {
        out.beginArray();
        // The cast cuts off fractions: a point 90.9 seconds after the start travels as 90. The
        // client has to add it to "from", which is in milliseconds, so the units differ by a
        // factor of 1000.
        out.number(static_cast<std::int64_t>(duration_cast<seconds>(point.time - chart.rangeStart()).count()));
        out.number(rounded(point.value));
        // The length of the array, 2 or 4, is the only sign by which the client can tell a sample
        // from a bucket.
        if (point.bucket) out.number(rounded(point.minimum)).number(rounded(point.maximum));
        out.endArray();
    }
    out.endArray();
}

}  // namespace web
