// The first screen written as markup from a frame: the elements, classes and data-*
// attributes the browser's renderer makes for the same frame, every text escaped, and no
// markup at all for what the first screen does not draw.

#include "platform/web/ClientBundle.h"
#include "platform/web/FrameMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A table cell as the frame holds it, with defaults for an ordinary selectable row. The text
// label's id is ten times the cell's, so cell 11 has the label 110, which the expected data-id
// shows.
json cell(int id, int row, json text, json extra = json::object()) {
    json c = {{"id", id},           {"section", 0},     {"row", row},        {"class", "AccessoryCell"},
              {"style", "custom"},  {"accessory", "disclosureIndicator"},    {"selected", false},
              {"selectable", true}, {"editable", false}, {"hidden", false},  {"detail", nullptr},
              {"views", json::array()},
              {"text", {{"id", id * 10}, {"text", std::move(text)}, {"color", "label"}, {"hidden", false}}}};
    // Replaces whole values at the top level and does not merge into them: passing the text as
    // null removes the label object with its id and colour.
    for (auto& [key, value] : extra.items()) c[key] = value;
    return c;
}

// A home list in the split screen's list pane beside an empty detail pane.
json homeFrame(json cells, json sectionExtra = json::object(), json tableExtra = json::object()) {
    // The row count is 3 however many cells are passed. That makes row 2 the last of the section,
    // and a test with more rows has to override the count both here and in the table.
    json section = {{"header", "Living Room"}, {"rows", 3}, {"first", 0}, {"cells", std::move(cells)}};
    for (auto& [key, value] : sectionExtra.items()) section[key] = value;
    json table = {{"id", 4}, {"style", "grouped"}, {"loaded", true}, {"rows", 3},
                  {"viewport", {{"first", 0}, {"count", 30}}}, {"sections", json::array({section})}};
    for (auto& [key, value] : tableExtra.items()) table[key] = value;
    json add = {{"id", 7}, {"title", nullptr}, {"system", "add"}, {"style", "plain"}, {"enabled", true}};
    // The tests reach into this by position: pane 0 holds the list with screen 3, pane 1 the empty
    // detail with screen 9. In such nested lists, only one made up of pairs that start with a
    // string becomes an object, so {add} becomes an array of one item.
    return {{"type", "frame"},
            {"window", {{"id", 1}, {"width", 1024}, {"compact", false}}},
            {"layout", "split"},
            {"split", {{"id", 2}, {"collapsed", false}, {"primaryVisible", true}}},
            {"panes",
             {{{"role", "primary"},
               {"stack", 5},
               {"screen",
                {{"id", 3},
                 {"class", "HomeView"},
                 {"nav", {{"title", "Home"}, {"back", nullptr}, {"left", json::array()}, {"right", {add}}}},
                 {"toolbar", nullptr},
                 {"table", table}}}},
              {{"role", "secondary"},
               {"stack", 8},
               {"screen",
                {{"id", 9},
                 {"nav", {{"title", ""}, {"back", nullptr}, {"left", json::array()}, {"right", json::array()}}},
                 {"toolbar", nullptr},
                 {"table", {{"id", 10}, {"style", "grouped"}, {"loaded", true}, {"rows", 0}, {"sections", json::array()}}}}}}}},
            {"alert", nullptr},
            {"sheet", nullptr},
            {"banner", nullptr}};
}

// A label among a cell's views, apart from the cell's own text. The role steers where it is drawn:
// in the cases below a subtitle goes into the row's sub views, while a badge does not.
json label(int id, const char* role, const char* text, json extra = json::object()) {
    json v = {{"id", id}, {"kind", "label"}, {"role", role}, {"text", text}, {"hidden", false}, {"color", "label"}};
    for (auto& [key, value] : extra.items()) v[key] = value;
    return v;
}

bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

// Each case looks for fragments of the markup and not for the whole of it. Fragments stop after
// "fp" where the number of a position rule follows, so a change in the numbering does not break
// them.
TEST(FrameMarkupTest, WritesTheRenderersElementsForEachKindOfRow) {
    json switchView = {{"id", 31}, {"kind", "switch"}, {"role", "control"}, {"on", true}, {"enabled", true}, {"hidden", false}};
    struct Case {
        const char* name;
        json cells;
        std::vector<std::string> expected;
    };
    // Row 2 of 3 gets the class "last", a row that is not selectable becomes a group instead of a
    // button, and title, badge and subtitle are joined with commas into the row's label. In the
    // last case the ampersand has to be escaped even though the text already reads like an entity.
    // That text also holds a parenthesis followed by a quote, which would end a plain raw string,
    // hence the x delimiter.
    const std::vector<Case> cases = {
        {"plain rows with a header",
         {cell(11, 0, "Lamp"), cell(12, 1, "Fan")},
         {R"(<div class="pane" data-role="primary" data-key="primary">)",
          R"(<section class="screen" data-screen="3" data-class="HomeView">)",
          R"(<h1 class="nav-title" id="title-3">Home</h1>)",
          R"(data-key="7" data-id="7" aria-label="Add" data-content="symbol:+"><span class="bar-symbol" aria-hidden="true">+</span>)",
          R"(<h3 class="section-header fp)", R"(data-key="h0">Living Room</h3>)",
          R"(role="list" data-key="g0" aria-label="Living Room">)",
          R"(<div class="row-item" role="listitem" data-key="11"><div class="row style-custom selectable fp)",
          R"(tabindex="0" data-id="11" data-section="0" data-row="0" data-class="AccessoryCell" role="button" aria-label="Lamp">)",
          R"(<span class="row-text" data-id="110">Lamp</span> <span class="row-line-views" hidden></span>)",
          R"(<span class="row-accessory chevron" aria-hidden="true"></span>)",
          R"(<button class="row-delete fp)", R"(type="button" tabindex="-1" hidden>Delete</button>)",
          R"(<p class="empty-pane">Choose an accessory</p>)"}},
        {"the last row of its section",
         {cell(13, 2, "Heater")},
         {R"(class="row style-custom selectable last fp)"}},
        {"a switch row",
         {cell(14, 0, "Desk", {{"selectable", false}, {"views", {switchView}}})},
         {R"(class="row style-custom side-fixed fp)", R"(role="group" aria-label="Desk">)",
          R"(<div class="row-side"><input class="switch" type="checkbox" role="switch" data-key="31" data-id="31" data-kind="switch" checked aria-label="Desk"></div>)"}},
        {"a row with a subtitle and a red badge",
         {cell(15, 0, nullptr,
               {{"text", nullptr},
                {"views",
                 {label(41, "title", "Sensor"), label(42, "badge", "Not Responding", {{"color", "red"}}),
                  label(43, "subtitle", "Hall")}}})},
         {R"(<span class="row-text" hidden></span>)",
          R"(<span class="view-label badge badge-red role-badge" data-key="42" data-id="42" data-kind="label"> Not Responding</span>)",
          R"(<div class="row-sub-views"><span class="view-label role-subtitle fp)",
          R"( data-key="43" data-id="43" data-kind="label">Hall</span></div>)",
          R"(aria-label="Sensor, Not Responding, Hall")"}},
        {"names that are markup",
         {cell(16, 0, R"x(<img src=x onerror="a('b')">&amp;)x")},
         {R"(>&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;amp;</span>)",
          R"(aria-label="&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;amp;")"}},
    };
    for (const auto& c : cases) {
        auto markup = web::FrameMarkup::write(homeFrame(c.cells));
        ASSERT_TRUE(markup) << c.name;
        for (const auto& part : c.expected) EXPECT_TRUE(has(markup->html, part)) << c.name << ": " << part << "\n" << markup->html;
        // Counts most for the last case, where an opening tag taken over from the name would be
        // found here, in the text or in the label.
        EXPECT_FALSE(has(markup->html, "<img")) << c.name;
        EXPECT_EQ(markup->layout, "split");
    }
}

TEST(FrameMarkupTest, PositionsGoIntoRulesWithTheStylesheetsMeasures) {
    // Two cells are given but the section still counts three rows, so the next section starts
    // after 3 row heights and the table's height covers 3 + 1 = 4.
    json frame = homeFrame({cell(11, 0, "Lamp"), cell(12, 1, "Fan")});
    // A second section below the first, without a header: a gap above its rows.
    frame["panes"][0]["screen"]["table"]["sections"].push_back(
        {{"header", nullptr}, {"rows", 1}, {"first", 3}, {"index", 1}, {"cells", {cell(21, 0, "Porch", {{"section", 1}})}}});
    auto markup = web::FrameMarkup::write(frame);
    ASSERT_TRUE(markup);
    const std::string& css = markup->css;
    // The header at the table's top padding, its rows below it, the next section's rows below
    // its gap; a row at its index in row heights; the table as tall as every row.
    for (const char* rule : {"{top:8px}", "{top:calc(8px + 1 * var(--header-height))}", "{height:calc(3 * var(--row-height))}",
                             "{top:calc(16px + 1 * var(--header-height) + 1 * var(--section-gap) + 3 * var(--row-height))}",
                             "{top:calc(1 * var(--row-height))}", "{top:0px}",
                             "{height:calc(56px + 1 * var(--header-height) + 1 * var(--section-gap) + 4 * var(--row-height))}"})
        EXPECT_TRUE(has(css, rule)) << rule << "\n" << css;
    EXPECT_TRUE(has(css, "#app[data-rendered] .fp0{")) << "scoped to the drawn screen";
    EXPECT_FALSE(has(markup->html, "style=")) << "no style attribute: the page's policy refuses them";
    EXPECT_TRUE(has(markup->html, R"(data-key="g1")"));
}

// One thing that cannot be drawn makes the whole result empty, not just the part concerned, so
// there is either a complete first screen or none.
TEST(FrameMarkupTest, WritesNothingForWhatTheFirstScreenDoesNotDraw) {
    json chart = {{"id", 51}, {"kind", "chart"}, {"role", "control"}, {"hidden", false}};
    json value = label(52, "value", "21 °C");
    struct Case {
        const char* name;
        json frame;
    };
    // The first two cases start as ordinary frames and get their alert and banner by index below,
    // so they have to stay at positions 0 and 1.
    std::vector<Case> cases = {
        {"an alert", homeFrame({cell(11, 0, "Lamp")})},
        {"a banner", homeFrame({cell(11, 0, "Lamp")})},
        {"a chart", homeFrame({cell(11, 0, "Lamp", {{"views", {chart}}})})},
        {"a value measured beside its label", homeFrame({cell(11, 0, "Lamp", {{"views", {value}}})})},
        {"a table scrolled down", homeFrame({cell(11, 0, "Lamp")}, json::object(), {{"viewport", {{"first", 40}, {"count", 30}}}})},
        {"a table not loaded", homeFrame(json::array(), json::object(), {{"loaded", false}})},
        {"no panes", {{"type", "frame"}, {"panes", json::array()}}},
        {"not a frame", {{"type", "log"}}},
    };
    cases[0].frame["alert"] = {{"id", 40}, {"style", "alert"}, {"title", "New Home"}};
    cases[1].frame["banner"] = {{"id", 3}, {"text", "Identifying"}, {"style", "info"}};
    for (const auto& c : cases) EXPECT_FALSE(web::FrameMarkup::write(c.frame)) << c.name;
}

// Row 25 has to be in and row 40 out. Where the markup ends between them is left open, so the
// limit can move within that span without a failure here.
TEST(FrameMarkupTest, RowsBeyondTheFirstScreenAreLeftToTheSocketsFrame) {
    json cells = json::array();
    for (int row = 0; row < 60; ++row) cells.push_back(cell(100 + row, row, "Lamp " + std::to_string(row)));
    // The count is raised to 60 in the section and in the table, and the group's height has to
    // follow that count and not the number of rows written.
    auto markup = web::FrameMarkup::write(homeFrame(cells, {{"rows", 60}}, {{"rows", 60}}));
    ASSERT_TRUE(markup);
    EXPECT_TRUE(has(markup->html, R"(data-row="25")"));
    EXPECT_FALSE(has(markup->html, R"(data-row="40")"));
    EXPECT_TRUE(has(markup->css, "{height:calc(60 * var(--row-height))}")) << "the group keeps every row's room";
}

TEST(FrameMarkupTest, ThePageCarriesTheScreenItsSceneAndTheHashOfItsRules) {
    // A page cut down to the places that are filled or moved. It starts with the single layout,
    // which the frame's split layout replaces, and its console button stands outside the main
    // element.
    const std::string index =
        "<!doctype html><html><head><meta charset=\"utf-8\"><script>boot()</script><title>Domivo</title></head><body>"
        "<main id=\"app\" class=\"app layout-single\" aria-busy=\"true\"></main><div id=\"first-paint\"></div>"
        "<button id=\"console-toggle\" type=\"button\"><span>&gt;_</span></button><section id=\"console\"></section></body></html>";
    json frame = homeFrame({cell(11, 0, "Lamp")});
    frame["panes"][1]["screen"]["nav"]["title"] = "Lamp & <Co>";
    auto markup = web::FrameMarkup::write(frame);
    ASSERT_TRUE(markup);
    // The last argument tells whether the scene is a kept one: false gives data-scene "new", and
    // true gives "kept" further down. The frame's compact flag is false, which comes out as the
    // width "regular".
    auto page = web::pageWithFirstScreen(index, *markup, "0123abcd", false);
    ASSERT_TRUE(page);
    const std::string& html = page->html;
    EXPECT_TRUE(has(html, R"(<main id="app" class="app layout-split" data-layout="split" data-rendered aria-busy="true"><div class="pane")"));
    EXPECT_TRUE(has(html, R"(<meta name="domivo-first-screen" content="0123abcd" data-scene="new" data-width="regular" data-compact-below="700">)"));
    EXPECT_LT(html.find("domivo-first-screen"), html.find("<script>")) << "read by the first script";
    EXPECT_TRUE(has(html, "<title>Domivo</title>")) << "the title is the client's to set, as before";
    EXPECT_TRUE(has(html, "Lamp &amp; &lt;Co&gt;</h1>"));
    EXPECT_TRUE(has(html, "<style>" + markup->css + "</style>"));
    // A hash in a content security policy covers the exact bytes between the style tags, so the
    // rules have to be written in unchanged: one added space would make the browser refuse them.
    EXPECT_EQ(page->styleSource, "'sha256-" + web::sha256Base64(markup->css) + "'");
    // The console button moved into the detail pane's bar, once.
    auto toggle = html.find("<button id=\"console-toggle\"");
    ASSERT_NE(toggle, std::string::npos);
    EXPECT_EQ(html.find("<button id=\"console-toggle\"", toggle + 1), std::string::npos);
    // Looks backwards from the button for the detail pane's screen, id 9. If there were none,
    // rfind would give npos, the largest value, and the comparison would fail.
    EXPECT_LT(html.rfind("data-screen=\"9\"", toggle), toggle);
    EXPECT_LT(toggle, html.find("</main>"));

    EXPECT_TRUE(has(web::pageWithFirstScreen(index, *markup, "0123abcd", true)->html, R"(data-scene="kept")"));
    // A page that lacks the places to fill gives no result at all.
    EXPECT_FALSE(web::pageWithFirstScreen("<!doctype html><body></body>", *markup, "0123abcd", false));
}

}  // namespace
