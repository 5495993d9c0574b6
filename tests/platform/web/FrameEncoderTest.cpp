/*
 * Builds screens from ui controllers, drives them with ui::testing::Driver on a run loop with a
 * manual clock, and checks the JSON frame that web::FrameEncoder makes of the window. A typical
 * test shows a screen, scrolls or changes it, lets the loop settle, then encodes and compares
 * single values. Encoding can affect what the next frame says, as a fade is reported once, so the
 * number and order of the frames a test takes matter. ManySections supplies a long table whose
 * expected counts can be worked out without the encoder.
 */
#include "ToolkitScene.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/FrameEncoder.h"

#include <gtest/gtest.h>

using nlohmann::json;
using webtest::SceneScreen;

namespace {

class FrameEncoderTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // Built from loop and declared after it: members are destroyed in reverse order, so the scope
    // ends while the loop is still there.
    runloop::MainLoopScope scope{loop};
    web::FrameEncoder encoder;

    struct Scene {
        std::shared_ptr<SceneScreen> screen;
        std::shared_ptr<ui::NavigationController> stack;
        ui::testing::Driver driver;
    };

    Scene show(int items, double width = ui::Window::defaultWidth) {
        auto screen = std::make_shared<SceneScreen>(items);
        auto stack = ui::NavigationController::withRootViewController(screen);
        stack->setToolbarHidden(false, false);
        auto driver = ui::testing::Driver::show(stack, loop, width);
        return Scene{screen, stack, std::move(driver)};
    }

    // Each call encodes anew and can use up state, such as the rows to fade, so a test that checks
    // several parts of one frame keeps it in a variable.
    json frame(ui::testing::Driver& driver) { return encoder.encode(driver.window()); }
    // Returns a reference into f, so a test either keeps the frame in a variable or copies the
    // result at once, as in "json s = screenOf(frame(...))". A const json does not add a missing
    // key, so the pane must exist.
    static const json& screenOf(const json& f, std::size_t pane = 0) { return f["panes"][pane]["screen"]; }
};

TEST_F(FrameEncoderTest, ATopScreenComesWithItsBarsSectionsAndVisibleRows) {
    auto scene = show(100);
    json f = frame(scene.driver);
    ASSERT_EQ(f["type"], "frame");
    EXPECT_EQ(f["layout"], "single");
    ASSERT_EQ(f["panes"].size(), 1u);
    const json& s = screenOf(f);
    EXPECT_EQ(s["nav"]["title"], "Scene");
    EXPECT_TRUE(s["nav"]["back"].is_null());
    ASSERT_EQ(s["nav"]["right"].size(), 1u);
    EXPECT_EQ(s["nav"]["right"][0]["system"], "add");
    EXPECT_EQ(s["nav"]["right"][0]["enabled"], true);
    ASSERT_EQ(s["nav"]["left"].size(), 1u);
    EXPECT_EQ(s["nav"]["left"][0]["title"], "Edit");
    EXPECT_EQ(s["nav"]["left"][0]["enabled"], false);
    ASSERT_TRUE(s["toolbar"].is_array());
    EXPECT_EQ(s["toolbar"][0]["system"], "refresh");

    const json& t = s["table"];
    // 4 control rows and 100 items; "first" below counts rows over the whole table, so the items
    // start at 4.
    EXPECT_EQ(t["rows"], 104);
    ASSERT_EQ(t["sections"].size(), 2u);
    EXPECT_EQ(t["sections"][0]["header"], "Controls");
    EXPECT_TRUE(t["sections"][1]["header"].is_null());
    EXPECT_EQ(t["sections"][1]["rows"], 100);
    EXPECT_EQ(t["sections"][1]["first"], 4);
    // Only the visible window of rows travels.
    std::size_t cells = t["sections"][0]["cells"].size() + t["sections"][1]["cells"].size();
    EXPECT_EQ(cells, static_cast<std::size_t>(ui::TableView::defaultViewportRows));

    const json& controls = t["sections"][0]["cells"];
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[0]["text"]["text"], "Power");
    auto control = [&](int row) { return controls[row]["views"].back(); };
    EXPECT_EQ(control(0)["kind"], "switch");
    EXPECT_EQ(control(0)["on"], false);
    EXPECT_EQ(control(1)["kind"], "slider");
    EXPECT_EQ(control(1)["value"], 2.0);
    EXPECT_EQ(control(1)["max"], 10.0);
    EXPECT_EQ(control(2)["segments"], json({"Off", "Eco", "Comfort"}));
    EXPECT_EQ(control(2)["selected"], 1);
    EXPECT_EQ(control(2)["tint"], "orange");
    EXPECT_EQ(control(3)["kind"], "textField");
    EXPECT_EQ(control(3)["placeholder"], "Name");

    const json& item = t["sections"][1]["cells"][1];
    EXPECT_EQ(item["row"], 1);
    EXPECT_EQ(item["accessory"], "disclosureIndicator");
    EXPECT_EQ(item["editable"], true);
    EXPECT_EQ(item["detail"]["color"], "orange");
    EXPECT_EQ(t["sections"][1]["cells"][0]["detail"]["color"], "secondaryLabel");
    ASSERT_EQ(item["views"].size(), 1u);
    EXPECT_EQ(item["views"][0]["role"], "badge");
    EXPECT_EQ(item["views"][0]["hidden"], false);
    EXPECT_EQ(t["sections"][1]["cells"][0]["views"][0]["hidden"], true);
}

TEST_F(FrameEncoderTest, AFrameDoesNotGrowWithTheNumberOfRows) {
    auto small = show(40);
    std::string a = encoder.encodeText(small.driver.window());
    // The second table gets an encoder of its own, so nothing kept from this first frame can make
    // its text shorter.
    web::FrameEncoder other;
    auto large = show(20000);
    std::string b = other.encodeText(large.driver.window());
    // The same visible rows; only a few digits of the counts and ids differ.
    EXPECT_LT(b.size(), a.size() + 200);
}

TEST_F(FrameEncoderTest, AScrolledTableSendsTheRowsOfItsViewport) {
    auto scene = show(500);
    ASSERT_TRUE(scene.driver.scroll(*scene.screen->tableView(), 300, 10));
    json t = screenOf(frame(scene.driver))["table"];
    EXPECT_EQ(t["viewport"], json({{"first", 300}, {"count", 10}}));
    EXPECT_TRUE(t["sections"][0]["cells"].empty());
    ASSERT_EQ(t["sections"][1]["cells"].size(), 10u);
    // The viewport counts rows over the whole table: row 300 less the 4 control rows is row 296 of
    // section 1. Section 0 is still sent, but without cells.
    EXPECT_EQ(t["sections"][1]["cells"][0]["row"], 296);
    EXPECT_EQ(t["sections"][1]["cells"][0]["text"]["text"], "Item 296");
}

TEST_F(FrameEncoderTest, FadedReloadsAreReportedOnceAndStructuralOnesMarkTheTable) {
    auto scene = show(20);
    json first = frame(scene.driver);
    EXPECT_TRUE(screenOf(first)["table"]["fade"].empty());
    auto table = scene.screen->tableView();
    table->reloadRowsAtIndexPaths({{1, 2}, {1, 5}}, ui::RowAnimation::fade);
    // A section reload raises the table's reload number even without animation, but adds no rows
    // to the fade list, which holds the two faded rows alone.
    table->reloadSections({0}, ui::RowAnimation::none);
    scene.driver.settle();
    json second = frame(scene.driver);
    EXPECT_EQ(screenOf(second)["table"]["fade"], json::parse("[[1,2],[1,5]]"));
    EXPECT_GT(screenOf(second)["table"]["reload"].get<std::uint64_t>(), screenOf(first)["table"]["reload"].get<std::uint64_t>());
    json third = frame(scene.driver);
    EXPECT_TRUE(screenOf(third)["table"]["fade"].empty());

    // A faded section is spelled out as its rows: section 0 has four, so four pairs.
    table->reloadSections({0}, ui::RowAnimation::fade);
    scene.driver.settle();
    EXPECT_EQ(screenOf(frame(scene.driver))["table"]["fade"], json::parse("[[0,0],[0,1],[0,2],[0,3]]"));
}

TEST_F(FrameEncoderTest, APushedScreenHasABackButtonWithThePreviousTitle) {
    auto scene = show(10);
    ASSERT_TRUE(scene.driver.tapRow(*scene.screen->tableView(), {1, 3}));
    json s = screenOf(frame(scene.driver));
    EXPECT_EQ(s["title"], "Item 3");
    EXPECT_EQ(s["nav"]["back"]["title"], "Scene");
    EXPECT_EQ(s["table"]["sections"].size(), 1u);
}

TEST_F(FrameEncoderTest, ThePresentedAlertComesWithItsFieldsAndActions) {
    auto scene = show(3);
    auto alert = ui::AlertController::withTitle("Rename", "Pick a name", ui::AlertControllerStyle::alert);
    alert->addTextField([](ui::TextField& field) {
        field.setPlaceholder("Name");
        field.setText("Lamp");
    });
    auto save = ui::AlertAction::withTitle("Save", ui::AlertActionStyle::defaultStyle);
    // Actions are sent in the order they are added, so Cancel is 0 and Save is 1. The Save action
    // has a variable because it is both added and made the preferred one.
    alert->addAction(ui::AlertAction::withTitle("Cancel", ui::AlertActionStyle::cancel));
    alert->addAction(save);
    alert->setPreferredAction(save);
    scene.screen->presentViewController(alert, true);
    scene.driver.settle();
    json a = frame(scene.driver)["alert"];
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a["title"], "Rename");
    EXPECT_EQ(a["message"], "Pick a name");
    EXPECT_EQ(a["style"], "alert");
    ASSERT_EQ(a["fields"].size(), 1u);
    EXPECT_EQ(a["fields"][0]["text"], "Lamp");
    EXPECT_EQ(a["fields"][0]["placeholder"], "Name");
    ASSERT_EQ(a["actions"].size(), 2u);
    EXPECT_EQ(a["actions"][0]["style"], "cancel");
    EXPECT_EQ(a["actions"][1]["preferred"], true);
}

TEST_F(FrameEncoderTest, ASplitScreenCollapsesOnANarrowWindowAndHidesItsDisplayModeButton) {
    auto list = std::make_shared<SceneScreen>(5);
    auto detail = std::make_shared<ui::TableViewController>();
    detail->setTitle("Detail");
    auto split = std::make_shared<ui::SplitViewController>();
    auto detailStack = ui::NavigationController::withRootViewController(detail);
    split->setViewControllers({ui::NavigationController::withRootViewController(list), detailStack});
    detail->navigationItem().setLeftBarButtonItem(split->displayModeButtonItem());
    detail->navigationItem().setLeftItemsSupplementBackButton(true);
    auto driver = ui::testing::Driver::show(split, loop);

    json wide = frame(driver);
    EXPECT_EQ(wide["layout"], "split");
    ASSERT_EQ(wide["panes"].size(), 2u);
    EXPECT_EQ(wide["panes"][0]["role"], "primary");
    EXPECT_EQ(wide["panes"][1]["role"], "secondary");
    EXPECT_EQ(screenOf(wide, 1)["nav"]["left"][0]["system"], "displayMode");

    // The same controllers and encoder go on in the narrow window, so this checks the change of
    // layout and not only a narrow start.
    ASSERT_TRUE(driver.narrow());
    json narrow = frame(driver);
    EXPECT_EQ(narrow["layout"], "collapsed");
    EXPECT_EQ(narrow["window"]["compact"], true);
    ASSERT_EQ(narrow["panes"].size(), 1u);
    // The detail was folded onto the list stack; its display mode button is not shown.
    EXPECT_EQ(screenOf(narrow)["title"], "Detail");
    EXPECT_EQ(screenOf(narrow)["nav"]["back"]["title"], "Scene");
    EXPECT_TRUE(screenOf(narrow)["nav"]["left"].empty());
}

TEST_F(FrameEncoderTest, NamesWithInvalidUtf8AreReplacedNotRefused) {
    auto scene = show(2);
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, and nlohmann's dump throws on such
    // bytes unless told to replace or ignore them.
    scene.screen->setTitle(std::string("Lamp \xff\xfe"));
    scene.driver.settle();
    std::string text = encoder.encodeText(scene.driver.window());
    // With exceptions off, a text that is not JSON gives a discarded value, which the assertion
    // can report.
    auto parsed = json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // Only the valid start is compared, which leaves open how the bad bytes are replaced.
    EXPECT_EQ(screenOf(parsed)["title"].get<std::string>().substr(0, 5), "Lamp ");
}

}  // namespace

// A table of many sections: ten rows each, except every seventh, which is empty; every
// other section has a header.
class ManySections : public ui::TableViewController {
public:
    // 29 of the 200 sections are empty (3, 10 and so on up to 199), which leaves 171 with ten rows
    // each, 1710 in all. The last section, 199, has a header but no rows.
    static constexpr int sections = 200;
    static int rowsIn(int section) { return section % 7 == 3 ? 0 : 10; }
    static bool hasHeader(int section) { return section % 2 == 1; }

    int numberOfSectionsInTableView(ui::TableView&) override { return sections; }
    int numberOfRowsInSection(ui::TableView&, int section) override { return rowsIn(section); }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override {
        return hasHeader(section) ? std::optional<std::string>("Section " + std::to_string(section)) : std::nullopt;
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override {
        return table.dequeueReusableCellWithIdentifier("Cell", indexPath);
    }
};

// Only the sections around the viewport travel; the others are counted, and the counts add
// up to the whole table wherever it is scrolled.
TEST_F(FrameEncoderTest, ALongTableSendsTheSectionsAroundItsViewportAndCountsTheOthers) {
    auto screen = std::make_shared<ManySections>();
    auto driver = ui::testing::Driver::show(screen, loop);
    auto& table = *screen->tableView();
    // Counts straight from the rules of ManySections, independently of the encoder. An empty range
    // gives zeros, which is what "before" must hold when the first section is sent.
    auto count = [](int from, int to) {  // sections, headers and rows in [from, to)
        json c = {{"sections", to - from}, {"headers", 0}, {"rows", 0}};
        for (int s = from; s < to; ++s) {
            c["headers"] = c["headers"].get<int>() + (ManySections::hasHeader(s) ? 1 : 0);
            c["rows"] = c["rows"].get<int>() + ManySections::rowsIn(s);
        }
        return c;
    };
    const int totalRows = count(0, ManySections::sections)["rows"];
    // Sections 0 to 2 fill rows 0 to 29 and section 3 is empty, so 29 and 30 lie on either side of
    // an empty section. 1680 starts the last full viewport, and 1709 leaves a single row for a
    // viewport of 30.
    for (int firstRow : {0, 29, 30, 1000, totalRows - 30, totalRows - 1}) {
        ASSERT_TRUE(driver.scroll(table, firstRow, 30));
        json t = screenOf(frame(driver))["table"];
        const json& sections = t["sections"];
        ASSERT_FALSE(sections.empty());
        // Thirty rows that start inside a section touch four sections with rows, and at most one
        // empty one can lie between them: rows 25 to 54 touch 2, 4, 5 and 6, with 3 between. The
        // margin is allowed on both sides.
        ASSERT_LE(sections.size(), 5u + 2 * web::FrameEncoder::sectionMargin) << firstRow;
        int firstIndex = sections.front()["index"], lastIndex = sections.back()["index"];
        const int lastRow = std::min(firstRow + 29, totalRows - 1);
        int sent = 0;
        for (const auto& section : sections) sent += section["rows"].get<int>();
        // The number of rows before the first sent section is also the flat number of its first
        // row, so it must not lie beyond the viewport's start.
        EXPECT_LE(count(0, firstIndex)["rows"], firstRow) << "the viewport's first row is sent";
        EXPECT_GT(count(0, firstIndex)["rows"].get<int>() + sent, lastRow) << "and its last";
        EXPECT_EQ(t["before"], count(0, firstIndex)) << firstRow;
        // The range is half open, so it starts just past the last sent section; before, sent and
        // after together cover the 200 sections once.
        EXPECT_EQ(t["after"], count(lastIndex + 1, ManySections::sections)) << firstRow;
        EXPECT_EQ(sections.front()["first"], count(0, firstIndex)["rows"]);
        EXPECT_EQ(t["rows"], totalRows);
        // Every sent section carries its place: consecutive indexes and flat first rows.
        for (std::size_t i = 1; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i]["index"].get<int>(), sections[i - 1]["index"].get<int>() + 1);
            EXPECT_EQ(sections[i]["first"].get<int>(), sections[i - 1]["first"].get<int>() + sections[i - 1]["rows"].get<int>());
        }
    }
}

namespace {

// A banner travels in the frames while it is on show, with a number that tells a new one from
// the same text shown again; then the frames carry null.
TEST_F(FrameEncoderTest, ABannerIsInTheFramesUntilItsTimeIsUp) {
    auto scene = show(3);
    EXPECT_TRUE(frame(scene.driver)["banner"].is_null());

    scene.driver.window().showBanner(ui::Banner::error("Could not save \u201CLampe\u201D."));
    json shown = frame(scene.driver)["banner"];
    EXPECT_EQ(shown["text"], "Could not save \u201CLampe\u201D.");
    EXPECT_EQ(shown["style"], "error");
    EXPECT_EQ(shown["console"], false);

    // No time passes between the two banners, as the loop's clock is manual, so the second is
    // shown while the first is still up and takes its place with a higher number.
    scene.driver.window().showBanner(ui::Banner::console("See the console."));
    json again = frame(scene.driver)["banner"];
    EXPECT_EQ(again["style"], "info");
    EXPECT_EQ(again["console"], true);
    EXPECT_GT(again["id"].get<std::uint64_t>(), shown["id"].get<std::uint64_t>());

    loop.advance(ui::Banner::duration);
    EXPECT_TRUE(frame(scene.driver)["banner"].is_null());
}

}  // namespace
