#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace web {

// A frame (see docs/web-display.md) written as the page's markup: the same elements, classes
// and data-* attributes the browser client's renderer (render.js, table.js, controls.js)
// builds for it, so that index.html can carry the first screen already drawn and the browser
// paints its rows while it parses the page, before any script runs.
//
// The markup is inert: the client replaces it with the elements it builds from the socket's
// first frame, in one task, so nothing visible changes. Positions the renderer sets as
// element styles (a section's top, a row's top) cannot be attributes under the page's
// Content-Security-Policy; they go into `css`, one class per distinct declaration, written
// with the same custom properties (--row-height …) the renderer reads, which the page puts in
// a <style> allowed by its hash.
//
// Only what a first screen of a list shows is written: panes, navigation bars, the search
// field, toolbars, tables with headers and rows holding labels, badges, switches, sliders and
// buttons. A frame with anything else (an alert, a sheet, a banner, a chart, a row of another
// height, a table not scrolled to its top) gives nothing, and the page shows its placeholder
// as before. Every text is HTML-escaped: the names come from users and devices.
struct FrameMarkup {
    std::string html;  // the children of the app's root element (its panes)
    std::string css;   // the rules the markup's position classes need
    std::string layout;        // "split" | "collapsed" | "single"
    bool primaryHidden = false;
    bool compact = false;      // the width class the frame was laid out for

    // Rows are written while they start within this many pixels of the table's top (the
    // window's height is not known when the page is made; the socket's frame brings the rest).
    static constexpr double rowsWithin = 1600;

    // Where the console button goes in `html` (the end of the frontmost navigation bar, where
    // the client places it), or npos when no bar shows (it then stays where the page has it).
    std::size_t consoleAt = std::string::npos;

    static std::optional<FrameMarkup> write(const nlohmann::json& frame);
};

// index.html carrying a first screen: `markup` in the app's root element (marked
// data-rendered), the console button moved into the markup's bar, and a
// <meta name="domivo-first-screen"> ahead of the page's scripts naming the scene the page
// shows (content: its id; data-scene: "new" or "kept"; data-width: "compact" or "regular",
// the width class it was drawn for; data-module: the page's module, which boot.js starts once
// the screen is painted, and which the page only preloads), which boot.js checks against the
// tab before the page is painted. The position rules go into a <style> whose CSP source comes back in `styleSource`.
// Nothing when the page lacks one of the places.
struct FirstScreenPage {
    std::string html;
    std::string styleSource;  // "'sha256-…'"
};
std::optional<FirstScreenPage> pageWithFirstScreen(std::string_view index, const FrameMarkup& markup,
                                                   std::string_view sceneId, bool kept);

// `text` with &, <, >, " and ' replaced by their character references: safe as element
// text and as a quoted attribute value.
std::string escapeHtml(std::string_view text);

}  // namespace web
