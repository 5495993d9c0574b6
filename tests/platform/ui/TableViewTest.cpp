/*
 * Checks when a table asks its data source for cells, which cells it reuses, and what it records
 * about reloads. The screen below serves as data source and notes the requests it gets; the tests
 * clear those notes, scroll, reload or tap through a driver, let the loop run and compare. Much
 * depends on that order, because reload calls take effect in two stages: row counts are read at
 * once, while cells are requested in the next layout pass. Rows are numbered within their section,
 * whereas the viewport counts rows over the whole table.
 */
#include "UiFixture.h"

#include "platform/ui/DisplayObserver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

#include <limits>
#include <map>
#include <set>

using namespace uitest;
using ui::IndexPath;

namespace {

// A table of numbered rows; it counts what the table asks of it and the cells it made.
class NumbersScreen : public ui::TableViewController {
public:
    // One entry per section, holding its number of rows: {20, 20} means two sections of twenty.
    std::vector<int> rows;
    // Counts requests per row, not cells, so a row refreshed with a reused cell still shows here.
    std::map<IndexPath, int> asked;
    int cellsMade = 0;
    // Runs inside a cell request when set, which lets a test call back into the table while it is
    // in the middle of a layout pass.
    std::function<void(ui::TableView&, IndexPath)> duringCellRequest;

    NumbersScreen() { setTitle("Numbers"); }

    void registerRowCell() {
        // The factory runs when the queue has no cell to offer, so cellsMade counts new cells and
        // not reused ones. It captures this, so it must not run after the screen is gone.
        tableView()->registerCell("Row", [this] {
            ++cellsMade;
            return std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, "Row");
        });
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(rows.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override { return rows[static_cast<std::size_t>(s)]; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        return "Section " + std::to_string(s);
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, IndexPath p) override {
        ++asked[p];
        auto cell = table.dequeueReusableCellWithIdentifier("Row", p);
        // The text is set on each request because a reused cell still carries that of its former
        // row; 1.10 stands for section 1, row 10.
        cell->textLabel()->setText(std::to_string(p.section) + "." + std::to_string(p.row));
        if (duringCellRequest) duringCellRequest(table, p);
        return cell;
    }
};

class TableViewTest : public UiTest {
protected:
    std::shared_ptr<NumbersScreen> make(std::vector<int> rows) {
        auto s = std::make_shared<NumbersScreen>();
        s->rows = std::move(rows);
        // Registered before the screen is shown, so that the first layout pass finds the factory.
        s->registerRowCell();
        return s;
    }
    ui::testing::Driver show(const std::shared_ptr<NumbersScreen>& s) {
        auto driver = ui::testing::Driver::show(s, loop());
        return driver;
    }
    // Drops the counts and keeps the rows, for tests that care which rows were asked for and not
    // how often.
    static std::set<IndexPath> askedRows(const NumbersScreen& s) {
        std::set<IndexPath> rows;
        for (const auto& [p, n] : s.asked) rows.insert(p);
        return rows;
    }
};

// Fixes the value at compile time, so reordering the enumerators stops the build here.
static_assert(static_cast<int>(ui::RowAnimation::fade) == 0);

TEST_F(TableViewTest, NothingIsAskedBeforeTheFirstDisplayWhichLoadsOnce) {
    auto s = make({3});
    s->tableView()->reloadData();
    EXPECT_TRUE(s->asked.empty());
    EXPECT_EQ(s->tableView()->cellForRowAtIndexPath({0, 0}), nullptr);
    ASSERT_EQ(s->tableView()->reloadLog().size(), 1u) << "the request is recorded all the same";

    auto driver = show(s);
    EXPECT_EQ(askedRows(*s), (std::set<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(s->tableView()->reloadLog().size(), 1u) << "the first load is no reload";
    auto sections = driver.sections(*s->tableView());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].header, "Section 0");
    // The screen never sets a detail text, so the row must report none rather than an empty one.
    EXPECT_EQ(sections[0].visibleRows.at(2).detail, std::nullopt);
    EXPECT_EQ(sections[0].visibleRows.at(2).text, "0.2");

    // Appearing again does not reload.
    auto other = std::make_shared<ui::ViewController>();
    // Swapping the root away and back makes the same screen appear a second time with its table
    // already loaded.
    driver.window().setRootViewController(other);
    settle();
    driver.window().setRootViewController(s);
    settle();
    EXPECT_EQ(s->asked[(IndexPath{0, 0})], 1);
}

TEST_F(TableViewTest, OnlyRowsInTheViewportHaveCells) {
    auto s = make({20, 20});
    auto driver = show(s);
    auto& table = *s->tableView();
    EXPECT_EQ(table.indexPathsForVisibleRows().size(), static_cast<std::size_t>(ui::TableView::defaultViewportRows));
    // Section 0 fills table rows 0..19, so row 9 of section 1 is table row 29, the last of the
    // thirty in the viewport.
    EXPECT_NE(table.cellForRowAtIndexPath({1, 9}), nullptr);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 10}), nullptr) << "row 30 of the table is below the viewport";
    // Thirty requests are the 20 rows of section 0 and the first 10 of section 1.
    EXPECT_EQ(askedRows(*s).size(), 30u);
    EXPECT_EQ(table.visibleRowRange(1), (std::pair<int, int>(0, 10)));
}

TEST_F(TableViewTest, ScrollingAsksForNewRowsOnlyAndReusesTheCellsThatLeft) {
    auto s = make({20, 20});
    auto driver = show(s);
    auto& table = *s->tableView();
    // Raw pointers are enough, since they are compared with later cells and never followed.
    std::set<ui::TableViewCell*> before;
    for (const auto& c : table.visibleCells()) before.insert(c.get());
    s->asked.clear();
    const int made = s->cellsMade;

    ASSERT_TRUE(driver.scroll(table, 25, 10));
    // Rows 25..34: section 0 has rows 0..19, so these are section 1 rows 5..14.
    std::set<IndexPath> expected;
    for (int r = 10; r < 15; ++r) expected.insert({1, r});
    EXPECT_EQ(askedRows(*s), expected) << "rows 5..9 of section 1 stayed visible and were not asked again";
    EXPECT_EQ(s->cellsMade, made) << "no cell is made while 25 cells wait in the queue";
    for (const auto& p : expected) EXPECT_TRUE(before.count(table.cellForRowAtIndexPath(p).get())) << p;
    // Rows 0..24 left and queued 25 cells; the five new rows took five of them, which leaves 20.
    EXPECT_EQ(table.reusableCellCount("Row"), 20u);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 10})->textLabel()->text(), "1.10");

    // Scrolling back fills from the queue again.
    ASSERT_TRUE(driver.scroll(table, 0, 10));
    EXPECT_EQ(s->cellsMade, made);
    // The ten cells that leave join the queue and the ten returning rows take ten out, so it holds
    // 20 + 10 - 10 = 20 again.
    EXPECT_EQ(table.reusableCellCount("Row"), 20u);
}

// A viewport near the end of an int: the window's end must still fit an int (it is summed
// by the table, by scrolling and by the display), and the table must still scroll back.
TEST_F(TableViewTest, AViewportNearTheLargestIntKeepsItsEndWithinAnInt) {
    auto s = make({20, 20});
    auto driver = show(s);
    auto& table = *s->tableView();
    constexpr int largest = std::numeric_limits<int>::max();
    // For each pair the plain sum is too large for an int. The last one adds two halves: with a
    // largest value of 2147483647 it is 1073741824 + 1073741824, one more than fits.
    for (auto [first, count] : std::vector<std::pair<int, int>>{{largest - 100, 200}, {largest, 1}, {largest / 2 + 1, largest / 2 + 1}}) {
        table.setViewport(first, count);
        settle();
        // Written as a subtraction because adding first row and count could overflow in the check
        // itself.
        EXPECT_LE(table.viewportFirstRow(), largest - table.viewportRowCount()) << first << "+" << count;
        EXPECT_TRUE(table.indexPathsForVisibleRows().empty()) << first << "+" << count;
        table.setViewport(0, 10);
        // The far viewport is set again and left by scrolling within the same turn, so the scroll
        // has to work from the extreme position without a layout pass in between.
        table.setViewport(first, count);
        table.scrollToRowAtIndexPath({1, 19});
        settle();
        EXPECT_NE(table.cellForRowAtIndexPath({1, 19}), nullptr) << first << "+" << count;
    }
}

TEST_F(TableViewTest, ReloadsAreRecordedAndRefreshOnlyTheirVisibleRows) {
    auto s = make({5, 40});
    auto driver = show(s);
    auto& table = *s->tableView();
    table.clearReloadLog();

    struct Case {
        const char* name;
        std::function<void()> reload;
        ui::ReloadKind kind;
        std::vector<int> sections;
        std::vector<IndexPath> rows;
        ui::RowAnimation animation;
        // The rows expected to be requested again, which may be fewer than the rows named in the
        // reload.
        std::set<IndexPath> asked;
    };
    // With 5 rows in section 0, the thirty visible rows end at row 24 of section 1.
    std::set<IndexPath> allVisible;
    for (const auto& p : table.indexPathsForVisibleRows()) allVisible.insert(p);
    std::set<IndexPath> section0;
    for (int r = 0; r < 5; ++r) section0.insert({0, r});
    // In the last case row 39 of section 1 is table row 44, outside the viewport: the record must
    // still list it, in the order given, while no cell is requested for it.
    const std::vector<Case> cases{
        {"data", [&] { table.reloadData(); }, ui::ReloadKind::data, {}, {}, ui::RowAnimation::none, allVisible},
        {"sections", [&] { table.reloadSections({0}, ui::RowAnimation::fade); }, ui::ReloadKind::sections, {0}, {},
         ui::RowAnimation::fade, section0},
        {"rows", [&] { table.reloadRowsAtIndexPaths({{1, 3}, {0, 1}, {1, 39}}, ui::RowAnimation::fade); },
         ui::ReloadKind::rows, {}, {{1, 3}, {0, 1}, {1, 39}}, ui::RowAnimation::fade, {{1, 3}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.clearReloadLog();
        s->asked.clear();
        c.reload();
        settle();
        ASSERT_EQ(table.reloadLog().size(), 1u);
        const auto& record = table.reloadLog().front();
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.sections, c.sections);
        EXPECT_EQ(record.rows, c.rows);
        EXPECT_EQ(record.animation, c.animation);
        EXPECT_EQ(askedRows(*s), c.asked) << "row 39 of section 1 is not visible and has no cell to refresh";
    }
}

TEST_F(TableViewTest, ReloadDataReadsCountsAtOnceAndAsksForCellsInTheNextLayoutPass) {
    auto s = make({3});
    auto driver = show(s);
    auto& table = *s->tableView();
    s->asked.clear();
    // The data changes first and the reload follows, as the table reads the new count during the
    // call.
    s->rows = {5};
    table.reloadData();
    EXPECT_EQ(table.numberOfRowsInSection(0), 5);
    EXPECT_TRUE(s->asked.empty()) << "no cell is asked for inside the call";
    // Until the layout pass the table hands out no cell, so a caller cannot pick up one that
    // belongs to the old data.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_TRUE(table.needsLayout());
    settle();
    EXPECT_EQ(askedRows(*s).size(), 5u);
    EXPECT_NE(table.cellForRowAtIndexPath({0, 4}), nullptr);
}

class FrameCheck : public ui::DisplayObserver {
public:
    // Must be set before the observer is added to a window, because calling an empty std::function
    // throws.
    std::function<void()> check;
    void windowDidChange(ui::Window&) override { check(); }
};

TEST_F(TableViewTest, AFrameNeverCatchesATableBetweenAReloadAndItsLayout) {
    auto s = make({3});
    auto driver = show(s);
    auto observer = std::make_shared<FrameCheck>();
    std::vector<std::size_t> cellsSeen;
    // Samples the table at the moment the window reports a change; a report sent between reload
    // and layout would record 0 cells instead of 3.
    observer->check = [&] { cellsSeen.push_back(s->tableView()->visibleCells().size()); };
    driver.window().addDisplayObserver(observer);
    s->tableView()->reloadData();
    settle();
    // Without this the loop below would pass even if no notification had arrived.
    ASSERT_FALSE(cellsSeen.empty());
    for (auto n : cellsSeen) EXPECT_EQ(n, 3u);
}

TEST_F(TableViewTest, ReloadsOfRowsOrSectionsThatDoNotExistAreRefused) {
    auto s = make({2});
    auto driver = show(s);
    auto& table = *s->tableView();
    table.clearReloadLog();
    // The table has just section 0 with rows 0 and 1, so both targets lie outside it; each refused
    // call leaves one warning and no record.
    table.reloadSections({3}, ui::RowAnimation::fade);
    table.reloadRowsAtIndexPaths({{0, 2}}, ui::RowAnimation::fade);
    EXPECT_TRUE(table.reloadLog().empty());
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(TableViewTest, TheDisplayReadsReloadsNewerThanItsLastFrame) {
    auto s = make({4});
    auto driver = show(s);
    auto& table = *s->tableView();
    table.reloadRowsAtIndexPaths({{0, 1}}, ui::RowAnimation::fade);
    // The sequence number marks the last reload already seen; reloadsSince() leaves that one out
    // and returns what came later.
    const auto seen = table.reloadLog().back().sequence;
    table.reloadSections({0}, ui::RowAnimation::fade);
    auto newer = table.reloadsSince(seen);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(newer[0].kind, ui::ReloadKind::sections);
}

TEST_F(TableViewTest, AReloadAskedFromInsideACellRequestRunsAfterIt) {
    auto s = make({3});
    bool reloaded = false;
    // Set before the window is shown, since the first layout pass is what triggers it. The flag
    // limits it to one reload, even if row 1 is requested again.
    s->duringCellRequest = [&](ui::TableView& table, IndexPath p) {
        if (p == IndexPath{0, 1} && !reloaded) {
            reloaded = true;
            table.reloadRowsAtIndexPaths({{0, 0}}, ui::RowAnimation::fade);
        }
    };
    auto driver = show(s);
    EXPECT_EQ(s->asked[(IndexPath{0, 0})], 2) << "row 0 was asked again once the pass was over";
    EXPECT_EQ(s->tableView()->visibleCells().size(), 3u);
}

TEST_F(TableViewTest, SelectionFollowsTapsReloadsAndAppearance) {
    auto s = make({3});
    auto driver = show(s);
    auto& table = *s->tableView();
    ASSERT_TRUE(driver.tapRow(table, {0, 2}));
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table.cellForRowAtIndexPath({0, 2})->isSelected());

    table.reloadData();
    // Checked before the loop runs: the selection is dropped within the reload call, not in the
    // later layout pass.
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
    settle();

    ASSERT_TRUE(driver.tapRow(table, {0, 1}));
    // The flag is read when the screen appears again, so it is set before the root is swapped away
    // and back.
    s->setClearsSelectionOnViewWillAppear(false);
    auto other = std::make_shared<ui::ViewController>();
    driver.window().setRootViewController(other);
    settle();
    driver.window().setRootViewController(s);
    settle();
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 1})) << "kept when the flag is off";
    s->setClearsSelectionOnViewWillAppear(true);
    driver.window().setRootViewController(other);
    settle();
    driver.window().setRootViewController(s);
    settle();
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, AnUnknownReuseIdentifierGivesAPlainCellAndAWarning) {
    auto s = make({1});
    // The screen registered a factory for "Row" alone. The returned cell still carries the unknown
    // identifier, so a data source that misspells it gets a usable cell and not null.
    auto cell = s->tableView()->dequeueReusableCellWithIdentifier("Nobody", {0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "Nobody");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"Nobody\""), std::string::npos);
}

}  // namespace
