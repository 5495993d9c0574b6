#include "platform/web/FrameEncoder.h"

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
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
#include <set>

namespace web {

using nlohmann::json;

namespace {

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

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

bool fades(ui::RowAnimation animation) {
    return animation == ui::RowAnimation::fade || animation == ui::RowAnimation::automatic;
}

json indexPath(ui::IndexPath p) { return json::array({p.section, p.row}); }

}  // namespace

json FrameEncoder::encodeColor(const ui::Color& color) {
    // Named colours follow the browser's theme (dark mode); others are exact.
    if (!color.name.empty()) return color.name;
    return color.hex();
}

std::string FrameEncoder::encodeText(ui::Window& window) {
    return encode(window).dump(-1, ' ', false, json::error_handler_t::replace);
}

json FrameEncoder::encode(ui::Window& window) {
    newestReload_ = reportedReloads_;
    json frame;
    frame["type"] = "frame";
    bool compact = window.horizontalSizeClass() == ui::SizeClass::compact;
    frame["window"] = {{"id", window.objectId()}, {"width", window.width()}, {"compact", compact}};

    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(window.rootViewController());
    bool collapsed = split && split->isCollapsed();
    if (split) {
        frame["layout"] = collapsed ? "collapsed" : "split";
        frame["split"] = {{"id", split->objectId()},
                          {"collapsed", collapsed},
                          {"primaryVisible", split->isPrimaryVisible()}};
    } else {
        frame["layout"] = "single";
        frame["split"] = nullptr;
    }

    json panes = json::array();
    for (const auto& pane : window.visiblePanes()) {
        json p;
        p["role"] = paneRoleName(pane.role);
        p["stack"] = pane.stack ? json(pane.stack->objectId()) : json(nullptr);
        p["screen"] = pane.top ? encodeScreen(pane.top, pane.stack != nullptr, collapsed) : json(nullptr);
        panes.push_back(std::move(p));
    }
    frame["panes"] = std::move(panes);

    frame["alert"] = nullptr;
    frame["sheet"] = nullptr;
    if (auto presented = window.presentedViewController()) {
        if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented)) {
            json a;
            a["id"] = alert->objectId();
            a["style"] = alert->preferredStyle() == ui::AlertControllerStyle::alert ? "alert" : "actionSheet";
            a["title"] = optionalText(alert->title());
            a["message"] = optionalText(alert->message());
            json fields = json::array();
            for (const auto& field : alert->textFields()) {
                if (!field) continue;
                fields.push_back({{"id", field->objectId()},
                                  {"text", field->isSecureTextEntry() ? std::string() : field->text().value_or("")},
                                  {"placeholder", optionalText(field->placeholder())},
                                  {"secure", field->isSecureTextEntry()},
                                  {"enabled", field->isEnabled()}});
            }
            a["fields"] = std::move(fields);
            auto preferred = alert->preferredAction();
            json actions = json::array();
            for (const auto& action : alert->actions()) {
                if (!action) continue;
                actions.push_back({{"id", action->objectId()},
                                   {"title", action->title()},
                                   {"style", ui::alertActionStyleName(action->style())},
                                   {"enabled", action->isEnabled()},
                                   {"preferred", preferred == action}});
            }
            a["actions"] = std::move(actions);
            frame["alert"] = std::move(a);
        } else {
            // A presented screen of its own: shown as a sheet over the panes.
            auto stack = std::dynamic_pointer_cast<ui::NavigationController>(presented);
            auto top = stack ? stack->topViewController() : presented;
            json sheet;
            sheet["role"] = "sheet";
            sheet["stack"] = stack ? json(stack->objectId()) : json(nullptr);
            sheet["screen"] = top ? encodeScreen(top, stack != nullptr, collapsed) : json(nullptr);
            frame["sheet"] = std::move(sheet);
        }
    }
    reportedReloads_ = newestReload_;
    return frame;
}

json FrameEncoder::encodeScreen(const std::shared_ptr<ui::ViewController>& screen, bool inStack, bool collapsed) {
    json s;
    s["id"] = screen->objectId();
    s["class"] = screen->className();
    s["kind"] = std::string(screen->kind());
    s["title"] = optionalText(screen->title());

    auto stack = inStack ? screen->navigationController() : nullptr;
    if (stack) {
        auto item = screen->navigationItemObject();
        json bar;
        bar["title"] = item && item->title() ? json(*item->title()) : optionalText(screen->title());
        bar["back"] = stack->showsBackButton() ? json{{"title", stack->backButtonTitle()}} : json(nullptr);
        bar["left"] = item ? encodeItems(item->leftBarButtonItems(), collapsed) : json::array();
        bar["right"] = item ? encodeItems(item->rightBarButtonItems(), collapsed) : json::array();
        s["nav"] = std::move(bar);
        s["toolbar"] = stack->isToolbarHidden() ? json(nullptr) : encodeItems(screen->toolbarItems(), collapsed);
    } else {
        s["nav"] = nullptr;
        s["toolbar"] = nullptr;
    }

    if (auto tableScreen = std::dynamic_pointer_cast<ui::TableViewController>(screen)) {
        auto table = tableScreen->tableView();
        s["table"] = table ? encodeTable(*table) : json(nullptr);
    } else {
        s["table"] = nullptr;
    }
    return s;
}

json FrameEncoder::encodeItems(const std::vector<std::shared_ptr<ui::BarButtonItem>>& items, bool collapsed) {
    json out = json::array();
    for (const auto& item : items) {
        if (!item) continue;
        // The split screen's display mode button does nothing while collapsed: not shown then.
        if (collapsed && item->systemItem() == ui::BarButtonSystemItem::displayMode) continue;
        out.push_back(encodeItem(*item));
    }
    return out;
}

json FrameEncoder::encodeItem(const ui::BarButtonItem& item) {
    json i;
    i["id"] = item.objectId();
    i["title"] = optionalText(item.title());
    i["system"] = item.systemItem() == ui::BarButtonSystemItem::none
                      ? json(nullptr)
                      : json(std::string(ui::barButtonSystemItemName(item.systemItem())));
    i["style"] = item.style() == ui::BarButtonItemStyle::done ? "done" : "plain";
    i["enabled"] = item.isEnabled();
    i["identifier"] = item.identifier();
    if (const auto& custom = item.customView()) {
        json views = json::array();
        views.push_back(encodeView(*custom, false));
        i["custom"] = std::move(views.front());
    } else {
        i["custom"] = nullptr;
    }
    return i;
}

json FrameEncoder::encodeTable(ui::TableView& table) {
    json t;
    t["id"] = table.objectId();
    t["style"] = tableStyleName(table.style());
    t["loaded"] = table.hasLoaded();
    t["rows"] = table.totalNumberOfRows();
    t["viewport"] = {{"first", table.viewportFirstRow()}, {"count", table.viewportRowCount()}};
    auto selected = table.indexPathForSelectedRow();
    t["selected"] = selected ? indexPath(*selected) : json(nullptr);

    // Reloads: the newest one that changed which rows there are (input naming a row from an
    // older frame is stale), and the faded rows not reported yet.
    std::uint64_t structural = 0;
    std::set<ui::IndexPath> fadeRows;
    std::set<int> fadeSections;
    for (const auto& record : table.reloadLog()) {
        newestReload_ = std::max(newestReload_, record.sequence);
        if (record.kind != ui::ReloadKind::rows) structural = std::max(structural, record.sequence);
        if (record.sequence <= reportedReloads_ || !fades(record.animation)) continue;
        if (record.kind == ui::ReloadKind::rows) fadeRows.insert(record.rows.begin(), record.rows.end());
        if (record.kind == ui::ReloadKind::sections) fadeSections.insert(record.sections.begin(), record.sections.end());
    }
    t["reload"] = structural;

    // Sections: all of them while there are few. In a long table only the sections around
    // the viewport travel (each with its index); those before and after them travel as
    // counts of sections, headers and rows, which is all the client needs to size its
    // scroll area, so that a frame's size follows the screen, not the home.
    const int sectionCount = table.numberOfSections();
    int windowFrom = 0, windowTo = sectionCount;  // [from, to)
    if (sectionCount > allSectionsUpTo) {
        const int firstRow = table.viewportFirstRow();
        const int lastRow = firstRow + std::max(table.viewportRowCount(), 1) - 1;
        int firstSection = -1, lastSection = -1, flat = 0;
        for (int section = 0; section < sectionCount; ++section) {
            int rows = table.numberOfRowsInSection(section);
            if (firstSection < 0 && flat + rows > firstRow) firstSection = section;
            if (flat <= lastRow) lastSection = section;
            flat += rows;
        }
        if (firstSection < 0) firstSection = lastSection = sectionCount - 1;
        windowFrom = std::max(0, firstSection - sectionMargin);
        windowTo = std::min(sectionCount, lastSection + 1 + sectionMargin);
    }
    json before = {{"sections", 0}, {"headers", 0}, {"rows", 0}};
    json after = {{"sections", 0}, {"headers", 0}, {"rows", 0}};

    json sections = json::array();
    json fade = json::array();
    int first = 0;
    for (int section = 0; section < sectionCount; ++section) {
        int rows = table.numberOfRowsInSection(section);
        if (section < windowFrom || section >= windowTo) {
            json& side = section < windowFrom ? before : after;
            auto header = table.headerTitleForSection(section);
            side["sections"] = side["sections"].get<int>() + 1;
            side["headers"] = side["headers"].get<int>() + (header && !header->empty() ? 1 : 0);
            side["rows"] = side["rows"].get<int>() + rows;
            first += rows;
            continue;
        }
        json sec;
        if (sectionCount > allSectionsUpTo) sec["index"] = section;
        sec["header"] = optionalText(table.headerTitleForSection(section));
        sec["rows"] = rows;
        sec["first"] = first;  // the flat index of its first row
        first += rows;
        json cells = json::array();
        auto [from, count] = table.visibleRowRange(section);
        for (int row = from; row < from + count; ++row) {
            auto cell = table.cellForRowAtIndexPath({section, row});
            if (!cell) continue;
            cells.push_back(encodeCell(table, *cell, section, row));
            if (fadeSections.count(section) || fadeRows.count({section, row})) fade.push_back(json::array({section, row}));
        }
        sec["cells"] = std::move(cells);
        sections.push_back(std::move(sec));
    }
    t["sections"] = std::move(sections);
    if (sectionCount > allSectionsUpTo) {
        t["before"] = std::move(before);
        t["after"] = std::move(after);
    }
    t["fade"] = std::move(fade);
    return t;
}

json FrameEncoder::encodeCell(ui::TableView& table, ui::TableViewCell& cell, int section, int row) {
    json c;
    c["id"] = cell.objectId();
    c["section"] = section;
    c["row"] = row;
    c["class"] = cell.className();
    c["reuse"] = cell.reuseIdentifier();
    c["style"] = std::string(ui::cellStyleName(cell.style()));
    c["accessory"] = std::string(ui::cellAccessoryTypeName(cell.accessoryType()));
    c["selected"] = cell.isSelected();
    c["selectable"] = cell.selectionStyle() != ui::CellSelectionStyle::none;
    c["editable"] = table.canEditRowAtIndexPath({section, row});
    c["hidden"] = cell.isHidden();
    c["text"] = cell.textLabel() ? encodeLabel(*cell.textLabel(), cell.isHidden()) : json(nullptr);
    c["detail"] = cell.detailTextLabel() ? encodeLabel(*cell.detailTextLabel(), cell.isHidden()) : json(nullptr);
    json views = json::array();
    encodeViews(cell, cell.isHidden(), cell, views);
    c["views"] = std::move(views);
    return c;
}

json FrameEncoder::encodeLabel(const ui::Label& label, bool hiddenAbove) {
    return {{"id", label.objectId()},
            {"text", optionalText(label.text())},
            {"color", encodeColor(label.textColor())},
            {"hidden", hiddenAbove || label.isHidden()},
            {"role", label.role()}};
}

void FrameEncoder::encodeViews(const ui::View& view, bool hiddenAbove, const ui::TableViewCell& cell, json& out) {
    for (const auto& sub : view.subviews()) {
        if (!sub || sub == cell.textLabel() || sub == cell.detailTextLabel()) continue;
        bool hidden = hiddenAbove || sub->isHidden();
        std::string_view kind = sub->kind();
        bool leaf = kind == "label" || kind == "switch" || kind == "slider" || kind == "segmentedControl" ||
                    kind == "textField" || kind == "button";
        if (leaf || !sub->role().empty()) out.push_back(encodeView(*sub, hidden));
        if (!leaf) encodeViews(*sub, hidden, cell, out);
    }
}

json FrameEncoder::encodeView(const ui::View& view, bool hiddenAbove) {
    json v;
    v["id"] = view.objectId();
    v["kind"] = std::string(view.kind());
    v["role"] = view.role();
    v["identifier"] = view.identifier();
    v["hidden"] = hiddenAbove || view.isHidden();
    if (auto* label = dynamic_cast<const ui::Label*>(&view)) {
        v["text"] = optionalText(label->text());
        v["color"] = encodeColor(label->textColor());
        return v;
    }
    v["cornerRadius"] = view.cornerRadius();
    if (auto* control = dynamic_cast<const ui::Control*>(&view)) v["enabled"] = control->isEnabled();
    if (auto* s = dynamic_cast<const ui::Switch*>(&view)) {
        v["on"] = s->isOn();
    } else if (auto* slider = dynamic_cast<const ui::Slider*>(&view)) {
        v["value"] = slider->value();
        v["min"] = slider->minimumValue();
        v["max"] = slider->maximumValue();
        v["continuous"] = slider->isContinuous();
    } else if (auto* seg = dynamic_cast<const ui::SegmentedControl*>(&view)) {
        v["segments"] = seg->segmentTitles();
        v["selected"] = seg->selectedSegmentIndex();
        v["tint"] = seg->tintColor() ? encodeColor(*seg->tintColor()) : json(nullptr);
    } else if (auto* field = dynamic_cast<const ui::TextField*>(&view)) {
        v["text"] = field->isSecureTextEntry() ? std::string() : field->text().value_or("");
        v["placeholder"] = optionalText(field->placeholder());
        v["secure"] = field->isSecureTextEntry();
    } else if (auto* button = dynamic_cast<const ui::Button*>(&view)) {
        v["title"] = optionalText(button->title());
    }
    return v;
}

}  // namespace web
