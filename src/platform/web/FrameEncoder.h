#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class AlertController;
class BarButtonItem;
class ChartView;
class Label;
class TableView;
class TableViewCell;
class View;
class ViewController;
class Window;
struct Color;
}  // namespace ui

namespace web {

class JsonWriter;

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

    // The frame as JSON text, written directly (no document is built), with invalid UTF-8
    // in any name replaced rather than refused.
    std::string encodeText(ui::Window& window);
    // The same frame as a JSON document, for code that inspects frames.
    nlohmann::json encode(ui::Window& window);

private:
    void encodeWindow(JsonWriter& out, ui::Window& window);
    void encodeScreen(JsonWriter& out, const std::shared_ptr<ui::ViewController>& screen, bool inStack, bool collapsed);
    void encodeAlert(JsonWriter& out, const ui::AlertController& alert);
    void encodeTable(JsonWriter& out, ui::TableView& table);
    void encodeCell(JsonWriter& out, ui::TableView& table, ui::TableViewCell& cell, int section, int row);
    void encodeItem(JsonWriter& out, const ui::BarButtonItem& item);
    void encodeItems(JsonWriter& out, const std::vector<std::shared_ptr<ui::BarButtonItem>>& items, bool collapsed);
    static void encodeLabel(JsonWriter& out, const ui::Label& label, bool hiddenAbove);
    // The cell's own views (beyond its standard labels), depth first, flattened.
    void encodeViews(JsonWriter& out, const ui::View& view, bool hiddenAbove, const ui::TableViewCell& cell);
    static void encodeView(JsonWriter& out, const ui::View& view, bool hiddenAbove);
    static void encodeColor(JsonWriter& out, const ui::Color& color);
    static void encodeChart(JsonWriter& out, const ui::ChartView& chart);

    std::size_t lastFrameBytes_ = 0;  // to reserve the next frame's text in one go

    std::uint64_t reportedReloads_ = 0;  // reloads up to this sequence were reported
    std::uint64_t newestReload_ = 0;     // the newest seen while encoding this frame
};

}  // namespace web
