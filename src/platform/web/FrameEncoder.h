#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class BarButtonItem;
class Label;
class TableView;
class TableViewCell;
class View;
class ViewController;
class Window;
struct Color;
}  // namespace ui

namespace web {

// Turns what a window shows into one frame (see docs/web-display.md): the layout, each
// pane's top screen with its bars and the visible rows of its table, and the presented
// alert or sheet. Only visible rows are encoded, so a frame's size follows the screen,
// not the home.
//
// The encoder remembers which table reloads it has reported, so each reload asked with
// the fade animation is reported once, in the next frame, as rows to fade.
class FrameEncoder {
public:
    // A table of more sections than this sends only the sections within sectionMargin of
    // its viewport, and counts for the others.
    static constexpr int allSectionsUpTo = 64;
    static constexpr int sectionMargin = 4;

    nlohmann::json encode(ui::Window& window);
    // encode() as text, with invalid UTF-8 in any name replaced rather than refused.
    std::string encodeText(ui::Window& window);

    static nlohmann::json encodeColor(const ui::Color& color);

private:
    nlohmann::json encodeScreen(const std::shared_ptr<ui::ViewController>& screen, bool inStack, bool collapsed);
    nlohmann::json encodeTable(ui::TableView& table);
    nlohmann::json encodeCell(ui::TableView& table, ui::TableViewCell& cell, int section, int row);
    nlohmann::json encodeItem(const ui::BarButtonItem& item);
    nlohmann::json encodeItems(const std::vector<std::shared_ptr<ui::BarButtonItem>>& items, bool collapsed);
    static nlohmann::json encodeLabel(const ui::Label& label, bool hiddenAbove);
    // The cell's own views (beyond its standard labels), depth first, flattened.
    void encodeViews(const ui::View& view, bool hiddenAbove, const ui::TableViewCell& cell, nlohmann::json& out);
    static nlohmann::json encodeView(const ui::View& view, bool hiddenAbove);

    std::uint64_t reportedReloads_ = 0;  // reloads up to this sequence were reported
    std::uint64_t newestReload_ = 0;     // the newest seen while encoding this frame
};

}  // namespace web
