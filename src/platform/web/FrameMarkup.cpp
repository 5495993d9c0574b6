/*
 * Draws a JSON frame as HTML text so a page can show its first screen without running the client.
 * write() checks that the frame is one it can draw and hands the panes to a Writer, which descends
 * through screen, table, row and view, appending to one string and collecting computed styles as
 * generated classes. A part it does not draw throws Unsupported, and write() turns that or a JSON
 * exception into no markup at all. pageWithFirstScreen() then sets the markup and its styles into
 * the index page. Measures, colours and bar items mirror the client scripts named beside them, so
 * a change there has to be repeated here.
 */
#include "platform/web/FrameMarkup.h"

#include "platform/ui/Window.h"
#include "platform/web/ClientBundle.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace web {

using nlohmann::json;

// Replaces the characters in one pass, so an ampersand it has just written is not escaped again:
// a<b becomes a&lt;b. Both quote characters are covered, which lets the result stand inside an
// attribute value as well as in text. Other bytes, multibyte UTF-8 included, pass through
// unchanged.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The table's fixed measures, as table.js uses them (TOP_PADDING …); the row, header and gap
// heights are the stylesheet's custom properties.
constexpr int topPadding = 8;
// Added once, below the last section and the rows counted after it.
constexpr int bottomPadding = 32;
// Added below a section's rows even when the section has none, in table() and in span() alike. The
// two have to agree, or a section would take a different height when it is merely counted.
constexpr int sectionBottom = 8;
// The stylesheet's defaults, used only to decide which rows are near the top.
constexpr double rowPx = 52, headerPx = 38, gapPx = 18;

// The frame does not fit what this writer draws: no markup is made.
struct Unsupported {};

// Looks a key up without failing: a missing key, or an object that is not an object at all, gives
// a shared null. Lookups can therefore be chained, as in the split's primaryVisible. The result is
// a reference into the document or to that static null, so the frame has to outlive it.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Follows the browser's notion of truth for JSON values: null, false, 0 and the empty string are
// false, while an array or object is true even when empty. A missing member arrives here as null
// and so counts as false.
bool truthy(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.is_null();
}

// Missing, null and wrongly typed values all come out as the empty string, so callers test for
// emptiness instead of checking types.
std::string str(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// A number as the browser's String(n) writes it (integers without a fraction).
std::string numberText(const json& value) {
    if (value.is_number_integer()) return value.dump();
    if (!value.is_number()) return str(value);
    double d = value.get<double>();
    // A floating value of 3.0 would dump as "3.0" where the browser writes "3", so whole numbers
    // go through an integer. The 1e15 bound keeps the cast well inside long long; a value such as
    // 0.5 falls through to dump().
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return value.dump();
}

// A value as String(value) gives it (a data-* attribute).
std::string valueText(const json& value) { return value.is_number() ? numberText(value) : str(value); }

// dom.js cssColor: a standard colour's custom property, or "#RRGGBB[AA]"; "" for anything else.
std::string cssColor(const json& color) {
    // The result is put into a style declaration with no escaping, so the two accepted forms are
    // checked character by character. For example "red" gives var(--c-red), "#FF8800" is returned
    // as it is, and "#F80" gives the empty string because of its length.
    std::string c = str(color);
    if (c.empty()) return {};
    if (c[0] == '#') {
        if (c.size() != 7 && c.size() != 9) return {};
        for (std::size_t i = 1; i < c.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return {};
        return c;
    }
    for (char ch : c)
        if (!std::isalpha(static_cast<unsigned char>(ch))) return {};
    return "var(--c-" + c + ")";
}

// A length of the table: a count of pixels, headers, gaps and rows (written with the
// stylesheet's custom properties, so the markup matches whatever heights the page uses).
struct Length {
    // The four counts are kept apart instead of being summed to pixels, since the real heights of
    // headers, gaps and rows belong to the stylesheet. The field order matters: lengths are built
    // positionally, so {0, 0, 0, 3} is three rows.
    long long px = 0, headers = 0, gaps = 0, rows = 0;
    Length operator+(const Length& o) const { return {px + o.px, headers + o.headers, gaps + o.gaps, rows + o.rows}; }
    // Pixels by the default heights, for comparing with rowsWithin. 8 px, one header and two rows
    // give 8 + 38 + 104 = 150. The written markup never uses this number, so a page with other
    // heights changes how much is drawn but not where it is placed.
    double approx() const {
        return static_cast<double>(px) + static_cast<double>(headers) * headerPx + static_cast<double>(gaps) * gapPx +
               static_cast<double>(rows) * rowPx;
    }
    // Joins the terms that are not zero. {16, 1, 0, 3} becomes calc(16px + 1 *
    // var(--header-height) + 3 * var(--row-height)), a length of pixels alone stays a plain "8px",
    // and a length with no terms is "0px".
    std::string css() const {
        std::string out;
        auto term = [&](long long n, const char* unit) {
            if (n == 0) return;
            if (!out.empty()) out += " + ";
            out += std::to_string(n);
            out += unit;
        };
        term(px, "px");
        term(headers, " * var(--header-height)");
        term(gaps, " * var(--section-gap)");
        term(rows, " * var(--row-height)");
        if (out.empty()) return "0px";
        if (headers == 0 && gaps == 0 && rows == 0) return out;
        return "calc(" + out + ")";
    }
};

// How a named bar item is shown: by its text, by a symbol with a label for assistive technology,
// or, with sidebar set, by an icon drawn without characters. Pointers left null mean the item has
// no such part, and barItem() tests them in its own order of preference.
struct SystemItem {
    const char* text = nullptr;
    const char* symbol = nullptr;
    const char* label = nullptr;
    bool sidebar = false;
};

// controls.js systemItems.
const std::map<std::string, SystemItem, std::less<>>& systemItems() {
    static const std::map<std::string, SystemItem, std::less<>> items = {
        {"done", {"Done"}}, {"cancel", {"Cancel"}}, {"edit", {"Edit"}}, {"save", {"Save"}},
        {"undo", {"Undo"}}, {"redo", {"Redo"}},
        {"add", {nullptr, "+", "Add"}}, {"compose", {nullptr, "\u270E", "Compose"}},
        {"reply", {nullptr, "\u21A9", "Reply"}}, {"action", {nullptr, "\u21EA", "Share"}},
        {"organize", {nullptr, "\u25A4", "Organize"}}, {"bookmarks", {nullptr, "\u2751", "Bookmarks"}},
        {"search", {nullptr, "\u2315", "Search"}}, {"refresh", {nullptr, "\u21BB", "Refresh"}},
        {"stop", {nullptr, "\u2715", "Stop"}}, {"camera", {nullptr, "\u25C9", "Camera"}},
        {"trash", {nullptr, "\u232B", "Delete"}}, {"play", {nullptr, "\u25B6", "Play"}},
        {"pause", {nullptr, "\u275A\u275A", "Pause"}}, {"rewind", {nullptr, "\u25C0\u25C0", "Rewind"}},
        {"fastForward", {nullptr, "\u25B6\u25B6", "Fast Forward"}},
        {"displayMode", {nullptr, nullptr, "Show or hide the list", true}},
    };
    return items;
}

// Builds the markup in document order by appending to out; nothing already written is changed
// later, which is what keeps consoleAt valid. One Writer serves all panes of a frame, so they
// share the generated classes. After an exception out holds unclosed elements and has to be thrown
// away.
class Writer {
public:
    std::string out;
    // The rules of the generated classes, in order of first use. It grows together with out, and
    // the markup is incomplete without it.
    std::string css;
    // Byte offset in out at which the console button is to be inserted, or npos while no bar has
    // claimed it.
    std::size_t consoleAt = std::string::npos;
    std::string consoleRole;  // the pane whose bar gets the console button

    // A class standing for the declaration `declaration` (one per distinct declaration).
    std::string styled(const std::string& declaration) {
        // The name comes from the number of classes so far, taken before the insertion: fp0, then
        // fp1, and so on. A repeated declaration finds its entry and adds no second rule. The
        // selector requires data-rendered on the app element, which pageWithFirstScreen() writes
        // there. The declaration goes into the stylesheet as it stands, so pass it only lengths
        // from css() and colours from cssColor().
        auto [it, added] = classes_.try_emplace(declaration, "fp" + std::to_string(classes_.size()));
        if (added) css += "#app[data-rendered] ." + it->second + "{" + declaration + "}";
        return it->second;
    }

    // <tag class="…" attributes…>: each attribute's value is escaped; an empty class is left out.
    void open(std::string_view tag, std::string_view className,
              std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> attributes = {}) {
        out += '<';
        out += tag;
        if (!className.empty()) attribute("class", std::string(className));
        // An attribute without a value is dropped, whereas an empty string still writes the bare
        // name. flag() and some() below exist to choose between these two.
        for (const auto& [name, value] : attributes)
            if (value) attribute(name, *value);
        out += '>';
    }
    // An empty value is written as the bare name (the same attribute to a browser).
    void attribute(std::string_view name, const std::string& value) {
        out += ' ';
        out += name;
        if (value.empty()) return;
        out += "=\"";
        out += escapeHtml(value);
        out += '"';
    }
    void close(std::string_view tag) {
        out += "</";
        out += tag;
        out += '>';
    }
    void text(std::string_view t) { out += escapeHtml(t); }

    // For boolean attributes such as hidden or disabled, where presence alone means true: on gives
    // the bare name, off leaves the attribute out.
    static std::optional<std::string> flag(bool on) { return on ? std::optional<std::string>("") : std::nullopt; }
    // For attributes that should vanish when there is nothing to say, such as placeholder or
    // data-class, instead of appearing with an empty value.
    static std::optional<std::string> some(std::string value) {
        return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    }

    // A pane without a screen is still written as an empty element, so the layout keeps its place.
    void pane(const json& pane) {
        const std::string role = str(member(pane, "role"));
        open("div", "pane", {{"data-role", role}, {"data-key", role}});
        const json& screen = member(pane, "screen");
        if (screen.is_object()) this->screen(screen, role);
        close("div");
    }

    // Writes the bar, scroller and toolbar elements even when the frame has no content for them,
    // marking an unused bar or toolbar hidden. The screen's id ties the scroller to the title
    // through aria-labelledby. Parameters here share names with methods, hence the this-> on some
    // calls.
    void screen(const json& screen, const std::string& role) {
        const json& nav = member(screen, "nav");
        const json& table = member(screen, "table");
        std::string id = valueText(member(screen, "id"));
        std::string className = "screen";
        if (table.is_object() && str(member(table, "style")) == "plain") className += " plain-table";
        open("section", className, {{"data-screen", id}, {"data-class", some(str(member(screen, "class")))}});

        const bool hasNav = nav.is_object();
        const std::string titleId = "title-" + id;
        open("header", "navbar", {{"hidden", flag(!hasNav)}});
        const json& back = member(nav, "back");
        // With no nav, member() has already yielded null for back and its title, so the lines
        // below need no further checks.
        const bool hasBack = hasNav && truthy(back);
        open("div", "nav-left");
        std::string backTitle = str(member(back, "title"));
        open("button", "bar-button back",
             {{"type", "button"},
              {"hidden", flag(!hasBack)},
              {"aria-label", hasBack ? std::optional<std::string>("Back to " + backTitle) : std::nullopt}});
        open("span", "chevron-left", {{"aria-hidden", "true"}});
        close("span");
        open("span", "back-title");
        if (hasBack) text(backTitle);
        close("span");
        close("button");
        open("div", "nav-items");
        if (hasNav) barItems(member(nav, "left"), false);
        close("div");
        close("div");
        open("h1", "nav-title", {{"id", titleId}});
        if (hasNav) text(str(member(nav, "title")));
        close("h1");
        open("div", "nav-right");
        open("div", "nav-items");
        // The right-hand items are written last to first: a frame listing a, b produces b, a in
        // the markup.
        if (hasNav) barItems(member(nav, "right"), true);
        close("div");
        open("button", "bar-button nav-more",
             {{"type", "button"}, {"aria-label", "More"}, {"aria-haspopup", "menu"}, {"aria-expanded", "false"}});
        text("\u22EF");
        close("button");
        // Taken after the right-hand items and the More button but before their container closes,
        // so the console button becomes the last element of the bar's right side. consoleRole has
        // to be set before any pane is written.
        if (hasNav && role == consoleRole) consoleAt = out.size();
        close("div");
        close("header");

        if (hasNav && member(nav, "search").is_object()) searchField(member(nav, "search"));

        open("div", "scroller", {{"role", "region"}, {"aria-labelledby", titleId}});
        if (table.is_object()) this->table(table);
        close("div");

        const json& toolbar = member(screen, "toolbar");
        open("footer", "toolbar", {{"role", "toolbar"}, {"hidden", flag(!toolbar.is_array())}});
        if (toolbar.is_array()) toolbarItems(toolbar);
        close("footer");

        // The detail pane of a split screen with nothing to show says what to do.
        if (role == "secondary" && table.is_object() && member(table, "rows") == 0 && !truthy(member(nav, "back"))) {
            open("p", "empty-pane");
            text("Choose an accessory");
            close("p");
        }
        close("section");
    }

    void searchField(const json& field) {
        // A search field of another kind has no markup here, so the whole frame is given up.
        if (str(member(field, "kind")) != "textField") throw Unsupported{};
        open("div", "search-bar", {{"role", "search"}});
        std::string placeholder = str(member(field, "placeholder"));
        // Read-only until the client takes over, so nothing typed meanwhile is lost unseen.
        open("input", "text-field search-field",
             {{"type", "search"},
              {"autocomplete", "off"},
              {"spellcheck", "false"},
              {"readonly", ""},
              {"data-id", valueText(member(field, "id"))},
              {"data-kind", "textField"},
              {"data-identifier", some(str(member(field, "identifier")))},
              {"hidden", flag(truthy(member(field, "hidden")))},
              {"placeholder", some(placeholder)},
              {"aria-label", placeholder.empty() ? std::string("Search") : placeholder},
              {"value", some(str(member(field, "text")))}});
        close("div");
    }

    // A side of the bar may be missing, which writes nothing, but a value that is neither null nor
    // an array rejects the frame.
    void barItems(const json& items, bool reversed) {
        if (items.is_null()) return;
        if (!items.is_array()) throw Unsupported{};
        if (reversed) {
            for (auto it = items.rbegin(); it != items.rend(); ++it) barItem(*it);
        } else {
            for (const auto& item : items) barItem(item);
        }
    }

    // A toolbar without flexible space spreads its items out (render.js).
    void toolbarItems(const json& items) {
        // First pass: a single flexible space anywhere switches the automatic spreading off, so
        // this has to be known before any item is written.
        bool spread = true;
        for (const auto& item : items)
            if (str(member(item, "system")) == "flexibleSpace") spread = false;
        bool first = true;
        for (const auto& item : items) {
            if (spread && !first) {
                // The spacer is named after the item that follows it. Items 1, 2 and 3 give 1,
                // space-2, 2, space-3, 3, so there is no spacer at either end and the keys differ
                // as long as the item ids do.
                std::string key = "space-" + valueText(member(item, "id"));
                open("span", "bar-flexible", {{"aria-hidden", "true"}, {"data-key", key}, {"data-id", key}});
                close("span");
            }
            first = false;
            barItem(item);
        }
    }

    // Picks one of several forms in a fixed order: a space, then a custom view, then a button.
    // Within a button an explicit title wins over the system item's icon or symbol, and the
    // identifier is the last resort.
    void barItem(const json& item) {
        if (!item.is_object()) throw Unsupported{};
        std::string id = valueText(member(item, "id"));
        std::string system = str(member(item, "system"));
        if (system == "flexibleSpace" || system == "fixedSpace") {
            open("span", system == "flexibleSpace" ? "bar-flexible" : "bar-fixed",
                 {{"aria-hidden", "true"}, {"data-key", id}, {"data-id", id}});
            close("span");
            return;
        }
        // A custom view is drawn by the same code as a row's views, with an empty row label and no
        // row value, since there is no row to name it after.
        if (const json& custom = member(item, "custom"); truthy(custom)) {
            if (!custom.is_object()) throw Unsupported{};
            open("span", "bar-custom", {{"data-key", id}, {"data-id", id}});
            view(custom, "", nullptr, true);
            close("span");
            return;
        }
        const SystemItem* sys = nullptr;
        if (!system.empty()) {
            auto it = systemItems().find(system);
            if (it != systemItems().end()) sys = &it->second;
        }
        const json& title = member(item, "title");
        std::string kind, content;
        std::optional<std::string> label;
        // A title that is present but empty still counts as a title and gives a button without
        // text; null or a missing title moves on to the system item. For system "add" without a
        // title, the content is "+", the label "Add" and data-content "symbol:+".
        if (!title.is_null()) {
            kind = "text";
            content = str(title);
        } else if (sys && sys->sidebar) {
            kind = "sidebar";
            label = sys->label;
        } else if (sys && sys->symbol) {
            kind = "symbol";
            content = sys->symbol;
            label = sys->label;
        } else {
            kind = "text";
            content = sys && sys->text ? sys->text : str(member(item, "identifier"));
        }
        // Either the item's style or its system name makes it a done button.
        const bool done = str(member(item, "style")) == "done" || system == "done";
        // A missing "enabled" disables the button, because truthy() sees null. The controls in
        // view() do the opposite and are disabled just by an explicit false.
        open("button", done ? "bar-button done" : "bar-button",
             {{"type", "button"},
              {"data-key", id},
              {"data-id", id},
              {"disabled", flag(!truthy(member(item, "enabled")))},
              {"aria-label", label},
              {"data-content", kind + ":" + content}});
        if (kind == "sidebar") {
            open("span", "sidebar-icon", {{"aria-hidden", "true"}});
            close("span");
        } else if (kind == "symbol") {
            open("span", "bar-symbol", {{"aria-hidden", "true"}});
            text(content);
            close("span");
        } else {
            text(content);
        }
        close("button");
    }

    // The length of sections that are counted but not sent. A section has either a header or a
    // gap, so the gaps are sections minus headers: 3 sections, 2 headers and 10 rows give 24 px, 2
    // headers, 1 gap and 10 rows. Missing counts are 0, and missing counts altogether give no
    // length.
    static Length span(const json& counts) {
        if (!counts.is_object()) return {};
        long long sections = member(counts, "sections").is_number() ? member(counts, "sections").get<long long>() : 0;
        long long headers = member(counts, "headers").is_number() ? member(counts, "headers").get<long long>() : 0;
        long long rows = member(counts, "rows").is_number() ? member(counts, "rows").get<long long>() : 0;
        return {sections * sectionBottom, headers, sections - headers, rows};
    }

    // Works in two passes. The first places all sent sections and finds the full height; the
    // second writes sections and rows until they start below the first screen. The element
    // therefore has its whole height even though its lower part is left empty.
    void table(const json& table) {
        const json& viewport = member(table, "viewport");
        // The markup shows the table from its top: a window further down would draw rows the
        // page, scrolled to its top, does not show there.
        if (viewport.is_object() && member(viewport, "first").is_number() && member(viewport, "first").get<double>() > 0)
            throw Unsupported{};
        // Rows that exist but are not loaded have no cells to draw, and an empty table would be
        // wrong. A table that is not loaded and has no rows goes on.
        if (!truthy(member(table, "loaded")) && member(table, "rows").is_number() && member(table, "rows").get<double>() > 0)
            throw Unsupported{};
        const json& sections = member(table, "sections");
        if (!sections.is_array()) throw Unsupported{};
        std::string className = str(member(table, "style")) == "plain" ? "table plain" : "table";

        // One section's place, kept from the first pass for the second. The section pointer refers
        // into the frame, which stays unchanged while the Writer runs.
        struct Part {
            std::string index;
            const json* section;
            bool hasHeader;
            Length headerTop, rowsTop;
            long long rows;
        };
        std::vector<Part> parts;
        // Starts below the top padding and whatever sections come before the first one sent.
        Length y = Length{topPadding} + span(member(table, "before"));
        for (std::size_t position = 0; position < sections.size(); ++position) {
            const json& section = sections[position];
            const json& index = member(section, "index");
            const json& header = member(section, "header");
            bool hasHeader = header.is_string() && !header.get_ref<const std::string&>().empty();
            if (!header.is_null() && !header.is_string()) throw Unsupported{};
            // The keys use the section's own index where it has one, since its position in the
            // array differs from it when earlier sections were only counted. The part takes y as
            // its header's top before y moves on.
            Part part{index.is_number() ? numberText(index) : std::to_string(position), &section, hasHeader, y, {}, 0};
            // An empty or missing header takes a gap instead. After 8 px of padding, a section
            // with a header and 3 rows has its header at 8 px, its rows one header lower, and ends
            // at 16 px plus one header and three rows.
            y = y + (hasHeader ? Length{0, 1, 0, 0} : Length{0, 0, 1, 0});
            part.rowsTop = y;
            // The declared row count sets the height, not the number of cells, because cells may
            // hold just the visible rows.
            part.rows = member(section, "rows").is_number() ? member(section, "rows").get<long long>() : 0;
            y = y + Length{sectionBottom, 0, 0, part.rows};
            parts.push_back(std::move(part));
        }
        // Includes the counted sections after the last one sent, so the scrollable height is that
        // of the full table.
        Length height = y + span(member(table, "after")) + Length{bottomPadding};
        open("div", className + " " + styled("height:" + height.css()),
             {{"role", "presentation"}, {"data-id", valueText(member(table, "id"))}});
        for (const auto& part : parts) {
            // Tops never decrease from one section to the next, so the first one past the limit
            // ends the drawing.
            if (part.headerTop.approx() >= FrameMarkup::rowsWithin) break;  // below the first screen
            const json& section = *part.section;
            if (part.hasHeader) {
                open("h3", "section-header " + styled("top:" + part.headerTop.css()), {{"data-key", "h" + part.index}});
                text(str(member(section, "header")));
                close("h3");
            }
            // A section without rows keeps its header but gets no group element; its bottom space
            // is already in the positions of the sections after it.
            if (part.rows <= 0) continue;
            open("div", "group " + styled("top:" + part.rowsTop.css()) + " " + styled("height:" + Length{0, 0, 0, part.rows}.css()),
                 {{"role", "list"}, {"data-key", "g" + part.index}, {"aria-label", some(str(member(section, "header")))}});
            const json& cells = member(section, "cells");
            if (cells.is_array()) {
                for (const auto& cell : cells) {
                    // Relies on the cells being in ascending row order, since the first one past
                    // the limit ends the loop. A cell without a numeric row makes get() throw a
                    // JSON exception, which write() turns into no markup.
                    double top = part.rowsTop.approx() + member(cell, "row").get<double>() * rowPx;
                    if (top >= FrameMarkup::rowsWithin) break;
                    row(cell, part.rows);
                }
            }
            close("div");
        }
        close("div");
    }

    // The kinds a user can operate directly. row() uses this to decide whether the row itself may
    // be announced as a button.
    static bool isControl(const json& view) {
        std::string kind = str(member(view, "kind"));
        return kind == "switch" || kind == "slider" || kind == "segmentedControl" || kind == "textField" || kind == "button";
    }

    // Writes one of the cell's standard labels. Without a label object an empty hidden span takes
    // its place, so the row has the same elements whatever it contains.
    void label(const char* className, const json& label) {
        if (!label.is_object()) {
            open("span", className, {{"hidden", ""}});
            close("span");
            return;
        }
        const json& t = member(label, "text");
        // A label whose text is null is hidden; one with an empty string is not.
        bool hidden = truthy(member(label, "hidden")) || t.is_null();
        std::string color = str(member(label, "color"));
        std::string cls = className;
        // These two colours get no generated class and are left to the page's own rules for the
        // element. Any other colour that cssColor() accepts is set explicitly.
        if (color != "label" && color != "secondaryLabel") {
            std::string value = cssColor(member(label, "color"));
            if (!value.empty()) cls += " " + styled("color:" + value);
        }
        open("span", cls, {{"hidden", flag(hidden)}, {"data-id", valueText(member(label, "id"))}});
        text(str(t));
        close("span");
    }

    // Sorts the cell's views into three places, works out the row's classes and spoken label from
    // them, and then writes the elements. The checks that can reject the row come before its first
    // output, apart from those met while its views are drawn.
    void row(const json& cell, long long sectionRows) {
        if (!cell.is_object()) throw Unsupported{};
        std::string id = valueText(member(cell, "id"));
        long long rowIndex = member(cell, "row").is_number() ? member(cell, "row").get<long long>() : 0;
        const json& viewsJson = member(cell, "views");
        std::vector<const json*> views, onLine, below, side;
        if (viewsJson.is_array())
            for (const auto& v : viewsJson) views.push_back(&v);
        // Titles and badges share the line of the text label, subtitles go below it, and views of
        // other roles go to the side.
        for (const json* v : views) {
            std::string role = str(member(*v, "role"));
            std::string kind = str(member(*v, "kind"));
            // Views the first screen does not draw (a chart changes the row's height).
            if (kind == "chart" || kind == "textField") throw Unsupported{};
            if (role == "title" || role == "badge") onLine.push_back(v);
            else if (role == "subtitle") below.push_back(v);
            else side.push_back(v);
        }
        const json& textLabel = member(cell, "text");
        // The title names the row for assistive technology, its Delete button and its controls.
        // The text label wins if it has a string, even an empty one; otherwise the first view with
        // the title role supplies it.
        std::string title;
        if (textLabel.is_object() && member(textLabel, "text").is_string()) {
            title = str(member(textLabel, "text"));
        } else {
            for (const json* v : views)
                if (str(member(*v, "role")) == "title") {
                    title = str(member(*v, "text"));
                    break;
                }
        }
        // A visible control inside the row turns off the button role further down, because a
        // button should not contain other controls.
        bool interactive = false;
        for (const json* v : views)
            if (isControl(*v) && !truthy(member(*v, "hidden"))) interactive = true;
        std::vector<const json*> shownSide;
        for (const json* v : side)
            if (!truthy(member(*v, "hidden"))) shownSide.push_back(v);
        // The first visible value label on the side. Besides helping to choose sideKind, its text
        // becomes the spoken value of a slider in the same row.
        const json* value = nullptr;
        for (const json* v : shownSide)
            if (str(member(*v, "kind")) == "label" && str(member(*v, "role")) == "value") {
                value = v;
                break;
            }
        // Order of preference: a slider, then a switch or segmented control, then a plain value
        // label. A value label next to a slider therefore gives "slider" and does not reach the
        // rejection below.
        std::string sideKind;
        for (const json* v : shownSide)
            if (str(member(*v, "kind")) == "slider") sideKind = "slider";
        if (sideKind.empty())
            for (const json* v : shownSide)
                if (str(member(*v, "kind")) == "switch" || str(member(*v, "kind")) == "segmentedControl") sideKind = "fixed";
        if (sideKind.empty() && value) sideKind = "text";
        // A label beside its value shares the row by measuring both (table.js fitValues),
        // which only the page can do.
        std::string style = str(member(cell, "style"));
        if (sideKind == "text" || style == "value1") throw Unsupported{};

        const bool selectable = truthy(member(cell, "selectable"));
        const bool selected = truthy(member(cell, "selected"));
        const bool editable = truthy(member(cell, "editable"));
        std::string className = "row style-" + style;
        if (selectable) className += " selectable";
        if (selected) className += " selected";
        // Rows count from 0 and the section's declared count is used, so in a section of 3 rows it
        // is row 2 that gets the class, even if fewer cells were sent.
        if (rowIndex == sectionRows - 1) className += " last";
        if (truthy(member(cell, "hidden"))) className += " hidden-cell";
        if (!sideKind.empty()) className += " side-" + sideKind;
        className += " " + styled("top:" + Length{0, 0, 0, rowIndex}.css());

        // Collects the texts of visible labels for the spoken label. Views with the title role are
        // skipped, since the title is already first in the list.
        auto shownLabels = [&](const std::vector<const json*>& list, std::vector<std::string>& into) {
            for (const json* v : list)
                if (str(member(*v, "kind")) == "label" && !truthy(member(*v, "hidden")) && str(member(*v, "role")) != "title")
                    into.push_back(str(member(*v, "text")));
        };
        std::vector<std::string> parts{title};
        shownLabels(onLine, parts);
        const json& detail = member(cell, "detail");
        parts.push_back(truthy(member(detail, "hidden")) ? std::string() : str(member(detail, "text")));
        std::vector<const json*> rest = below;
        rest.insert(rest.end(), side.begin(), side.end());
        shownLabels(rest, parts);
        // Joins the texts that are not empty in reading order: title, badges, detail, subtitles,
        // side labels. A row "Lamp" with a badge "New" and the detail "Kitchen" reads "Lamp, New,
        // Kitchen". If all are empty, the attribute is left out.
        std::string ariaLabel;
        for (const auto& p : parts) {
            if (p.empty()) continue;
            if (!ariaLabel.empty()) ariaLabel += ", ";
            ariaLabel += p;
        }

        open("div", "row-item", {{"role", "listitem"}, {"data-key", id}});
        // The position is relative to the section's group, so it counts rows within the section
        // alone.
        open("div", className,
             {{"tabindex", "0"},
              {"data-id", id},
              {"data-section", valueText(member(cell, "section"))},
              {"data-row", std::to_string(rowIndex)},
              {"data-class", some(str(member(cell, "class")))},
              {"data-editable", editable ? std::optional<std::string>("1") : std::nullopt},
              {"role", selectable && !interactive ? "button" : "group"},
              {"aria-label", some(ariaLabel)},
              {"aria-current", selected ? std::optional<std::string>("true") : std::nullopt}});
        std::string valueTextOfRow = value ? str(member(*value, "text")) : std::string();
        open("div", "row-main");
        open("div", "row-line");
        label("row-text", textLabel);
        out += ' ';
        open("span", "row-line-views", {{"hidden", flag(onLine.empty())}});
        this->views(onLine, title, value ? &valueTextOfRow : nullptr);
        close("span");
        close("div");
        out += ' ';
        label("row-detail", detail);
        out += ' ';
        open("div", "row-sub-views", {{"hidden", flag(below.empty())}});
        this->views(below, title, value ? &valueTextOfRow : nullptr);
        close("div");
        close("div");
        out += ' ';
        // Looks at all side views, hidden ones included, while sideKind above considers the
        // visible ones.
        bool wide = false;
        for (const json* v : side)
            if (str(member(*v, "kind")) == "slider" || str(member(*v, "kind")) == "segmentedControl") wide = true;
        open("div", wide ? "row-side wide" : "row-side");
        this->views(side, title, value ? &valueTextOfRow : nullptr);
        close("div");
        out += ' ';
        std::string accessory = str(member(cell, "accessory"));
        std::string mark = accessory == "disclosureIndicator" || accessory == "detailDisclosureButton" ? "row-accessory chevron"
                           : accessory == "checkmark"                                                ? "row-accessory checkmark"
                                                                                                     : "row-accessory";
        open("span", mark, {{"aria-hidden", "true"}});
        close("span");
        close("div");
        // The Delete button is a sibling of the row, not its child, so it needs the same top of
        // its own. It is present in rows that cannot be edited too, but hidden and without a
        // label.
        open("button", "row-delete " + styled("top:" + Length{0, 0, 0, rowIndex}.css()),
             {{"type", "button"},
              {"tabindex", "-1"},
              {"hidden", flag(!editable)},
              {"aria-label", editable ? std::optional<std::string>("Delete " + title) : std::nullopt}});
        text("Delete");
        close("button");
        close("div");
    }

    void views(const std::vector<const json*>& list, const std::string& rowLabel, const std::string* valueTextOfRow) {
        for (const json* v : list) view(*v, rowLabel, valueTextOfRow);
    }

    // `inBar`: a bar item's own view, whose label the client sets even when empty.
    void view(const json& view, const std::string& rowLabel, const std::string* rowValue, bool inBar = false) {
        // One branch per kind of view, with common attributes prepared first. An id serves as both
        // data-key and data-id. An unknown kind ends in an empty span that still carries its id
        // and kind.
        std::string id = valueText(member(view, "id"));
        std::string kind = str(member(view, "kind"));
        std::string role = str(member(view, "role"));
        std::optional<std::string> identifier = some(str(member(view, "identifier")));
        std::optional<std::string> hidden = flag(truthy(member(view, "hidden")));
        // Controls are named after their row. In a bar there is no row label, so this stays unset.
        std::optional<std::string> label = rowLabel.empty() ? std::nullopt : std::optional<std::string>(rowLabel);
        if (kind == "label") {
            std::string className = "view-label";
            std::string t = str(member(view, "text"));
            if (role == "badge") {
                className += " badge";
                std::string color = str(member(view, "color"));
                // Lowercased so that names such as "systemRed" match: any colour name containing
                // "red" selects the red badge. Badges take no other colour from the frame.
                for (char& c : color) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (color.find("red") != std::string::npos) className += " badge-red";
                if (!t.empty()) t = " " + t;
            }
            if (!role.empty()) className += " role-" + role;
            if (role != "badge") {
                std::string color = cssColor(member(view, "color"));
                if (!color.empty()) className += " " + styled("color:" + color);
            }
            open("span", className,
                 {{"data-key", id}, {"data-id", id}, {"data-kind", kind}, {"data-identifier", identifier}, {"hidden", hidden}});
            text(t);
            close("span");
        } else if (kind == "switch") {
            open("input", "switch",
                 {{"type", "checkbox"},
                  {"role", "switch"},
                  {"data-key", id},
                  {"data-id", id},
                  {"data-kind", kind},
                  {"data-identifier", identifier},
                  {"hidden", hidden},
                  {"checked", flag(truthy(member(view, "on")))},
                  {"disabled", flag(member(view, "enabled") == false)},
                  {"aria-label", label}});
        } else if (kind == "slider") {
            const json& min = member(view, "min");
            const json& max = member(view, "max");
            // A range input otherwise moves in steps of 1, which would round a value such as 0.5
            // on a scale from 0 to 1; step "any" keeps it. That scale is also the fallback when
            // min or max is missing.
            open("input", "slider",
                 {{"type", "range"},
                  {"step", "any"},
                  {"data-key", id},
                  {"data-id", id},
                  {"data-kind", kind},
                  {"data-identifier", identifier},
                  {"hidden", hidden},
                  {"min", min.is_number() ? numberText(min) : std::string("0")},
                  {"max", max.is_number() ? numberText(max) : std::string("1")},
                  {"value", numberText(member(view, "value"))},
                  {"disabled", flag(member(view, "enabled") == false)},
                  {"aria-label", label},
                  {"aria-valuetext", rowValue && !rowValue->empty() ? std::optional<std::string>(*rowValue) : std::nullopt}});
        } else if (kind == "segmentedControl") {
            std::string tint = cssColor(member(view, "tint"));
            // Anything but an explicit false leaves the control enabled, a missing member
            // included.
            const bool enabled = member(view, "enabled") != false;
            const json& segments = member(view, "segments");
            // -1 stands for no selection and matches no index.
            const long long selected = member(view, "selected").is_number() ? member(view, "selected").get<long long>() : -1;
            std::string className = tint.empty() ? "segmented" : "segmented tinted";
            open("div", className,
                 {{"role", "tablist"},
                  {"data-key", id},
                  {"data-id", id},
                  {"data-kind", kind},
                  {"data-identifier", identifier},
                  {"hidden", hidden},
                  {"aria-label", inBar ? std::optional<std::string>("") : label},
                  {"aria-disabled", enabled ? std::nullopt : std::optional<std::string>("true")}});
            if (segments.is_array()) {
                for (long long index = 0; index < static_cast<long long>(segments.size()); ++index) {
                    const bool on = index == selected;
                    std::string title = str(segments[static_cast<std::size_t>(index)]);
                    std::string segmentClass = "segment";
                    if (on && !tint.empty()) segmentClass += " " + styled("background-color:" + tint);
                    // Within the control the selected segment takes the tab stop, or the first one
                    // if nothing is selected. With a row label "Mode", a segment "Auto" is
                    // announced as "Mode: Auto"; without a label the segment's own text has to do.
                    open("button", segmentClass,
                         {{"type", "button"},
                          {"role", "tab"},
                          {"data-key", std::to_string(index)},
                          {"data-index", std::to_string(index)},
                          {"aria-label", label ? std::optional<std::string>(*label + ": " + title) : std::nullopt},
                          {"aria-selected", on ? "true" : "false"},
                          {"tabindex", on || (selected < 0 && index == 0) ? "0" : "-1"},
                          {"disabled", flag(!enabled)}});
                    text(title);
                    close("button");
                }
            }
            close("div");
        } else if (kind == "button") {
            open("button", "view-button",
                 {{"type", "button"},
                  {"data-key", id},
                  {"data-id", id},
                  {"data-kind", kind},
                  {"data-identifier", identifier},
                  {"hidden", hidden},
                  {"disabled", flag(member(view, "enabled") == false)}});
            text(str(member(view, "title")));
            close("button");
        } else {
            open("span", role == "badge" ? "badge" : "view-plain",
                 {{"data-key", id}, {"data-id", id}, {"data-kind", kind}, {"data-identifier", identifier}, {"hidden", hidden}});
            close("span");
        }
    }

private:
    // Maps a declaration to its class name. Entries are not removed, since a name is derived from
    // the size of the map and would otherwise be given out twice.
    std::map<std::string, std::string> classes_;
};

}  // namespace

// Returns nothing for a frame it cannot draw in full; there is no partial result.
std::optional<FrameMarkup> FrameMarkup::write(const json& frame) {
    if (!frame.is_object() || str(member(frame, "type")) != "frame") return std::nullopt;
    // What the first screen does not draw: a presented alert or sheet, a banner.
    if (truthy(member(frame, "alert")) || truthy(member(frame, "sheet")) || truthy(member(frame, "banner")))
        return std::nullopt;
    const json& panes = member(frame, "panes");
    if (!panes.is_array() || panes.empty()) return std::nullopt;
    FrameMarkup markup;
    // A missing layout means "single", and any other word is refused. pageWithFirstScreen() writes
    // the layout into the page without escaping, so this check has to stay ahead of it.
    markup.layout = str(member(frame, "layout"));
    if (markup.layout.empty()) markup.layout = "single";
    if (markup.layout != "split" && markup.layout != "collapsed" && markup.layout != "single") return std::nullopt;
    // Hidden only by an explicit false in a split layout; a missing primaryVisible leaves the pane
    // shown.
    markup.primaryHidden = markup.layout == "split" && member(member(frame, "split"), "primaryVisible") == false;
    markup.compact = truthy(member(member(frame, "window"), "compact"));
    // consoleRole is chosen before the panes are written, because screen() compares against it as
    // it goes. The roles are tried from front to back: with both a primary and a secondary pane,
    // the secondary one gets the button.
    Writer writer;
    // The console button sits in the frontmost pane's bar (render.js placeConsoleToggle).
    for (const char* role : {"secondary", "single", "primary"}) {
        for (const auto& pane : panes)
            if (str(member(pane, "role")) == role && writer.consoleRole.empty()) writer.consoleRole = role;
        if (!writer.consoleRole.empty()) break;
    }
    // JSON exceptions are caught as well, since a wrongly typed member can make get() throw.
    // Either way the half-written text goes with the Writer.
    try {
        for (const auto& pane : panes) writer.pane(pane);
    } catch (const Unsupported&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    markup.html = std::move(writer.out);
    markup.css = std::move(writer.css);
    markup.consoleAt = writer.consoleAt;
    return markup;
}

// Edits a copy of the index page in steps that depend on their order, searching again after edits
// that move the text. A missing landmark returns nothing, so the caller never receives a
// half-changed page.
std::optional<FirstScreenPage> pageWithFirstScreen(std::string_view index, const FrameMarkup& markup,
                                                   std::string_view sceneId, bool kept) {
    std::string page(index);
    // The console button, cut from where the page has it, goes into the markup's bar.
    std::string html = markup.html;
    // This comes before the app element is replaced: a button standing inside it would be lost
    // with the old content, and removing the button shifts all later offsets. Without a console
    // position the button stays where it is.
    if (markup.consoleAt != std::string::npos && markup.consoleAt <= html.size()) {
        auto start = page.find("<button id=\"console-toggle\"");
        auto end = start == std::string::npos ? start : page.find("</button>", start);
        if (end == std::string::npos) return std::nullopt;
        end += std::string_view("</button>").size();
        html.insert(markup.consoleAt, page, start, end - start);
        page.erase(start, end - start);
    }
    // The range runs from the opening tag up to, but not including, the closing one, so the
    // replacement brings its own opening tag and leaves the closing tag in place.
    auto mainStart = page.find("<main id=\"app\"");
    auto mainEnd = mainStart == std::string::npos ? mainStart : page.find("</main>", mainStart);
    if (mainEnd == std::string::npos) return std::nullopt;
    std::string rootClass = "app layout-" + markup.layout + (markup.primaryHidden ? " primary-hidden" : "");
    std::string root = "<main id=\"app\" class=\"" + rootClass + "\" data-layout=\"" + markup.layout +
                       "\" data-rendered aria-busy=\"true\">" + html;
    page.replace(mainStart, mainEnd - mainStart, root);

    auto headEnd = page.find("</head>");
    if (headEnd == std::string::npos) return std::nullopt;
    // headEnd now marks the start of the inserted style, which is still a valid upper limit for
    // the script search below.
    page.insert(headEnd, "<style>" + markup.css + "</style>\n");
    // The module runs once the drawn screen is painted (boot.js starts it): its evaluation
    // would otherwise come between the page's parsing and its first paint. It is fetched at
    // once all the same.
    std::string module;
    // Looks for this exact spelling of the tag. If it is not found, the page is left alone here
    // and the meta element carries no data-module.
    if (auto at = page.find("<script type=\"module\" src=\""); at != std::string::npos) {
        auto nameAt = at + std::string_view("<script type=\"module\" src=\"").size();
        auto nameEnd = page.find('"', nameAt);
        auto end = page.find("</script>", nameAt);
        if (nameEnd == std::string::npos || end == std::string::npos) return std::nullopt;
        module = page.substr(nameAt, nameEnd - nameAt);
        end += std::string_view("</script>").size();
        // Module scripts are fetched in CORS mode, so the preload needs crossorigin for the
        // browser to reuse it. The replacement changes the text's length, hence the new search for
        // the end of the head.
        page.replace(at, end - at, "<link rel=\"preload\" as=\"script\" crossorigin href=\"" + module + "\">");
        headEnd = page.find("</head>");
    }
    // Ahead of the first script (boot.js, which reads it before the body is parsed).
    auto script = page.find("<script");
    // The module's tag is already gone, so this finds another script, which has to stand in the
    // head.
    if (script == std::string::npos || script > headEnd) return std::nullopt;
    std::string meta = "<meta name=\"domivo-first-screen\" content=\"" + escapeHtml(sceneId) + "\" data-scene=\"" +
                       (kept ? "kept" : "new") + "\" data-width=\"" + (markup.compact ? "compact" : "regular") +
                       "\" data-compact-below=\"" + std::to_string(static_cast<int>(ui::Window::compactWidthLimit)) + "\"" +
                       (module.empty() ? std::string() : " data-module=\"" + escapeHtml(module) + "\"") + ">\n  ";
    // Inserted last, so no offset found earlier is used after it.
    page.insert(script, meta);
    // A Content-Security-Policy source for the inline style. The hash covers exactly the text
    // between the style tags, so adding even a newline inside them without hashing it too would
    // make the browser refuse the styles.
    return FirstScreenPage{std::move(page), "'sha256-" + sha256Base64(markup.css) + "'"};
}

}  // namespace web
