// A chart in a frame and the range input coming back: a screen of one row holding a chart.

#include "platform/runloop/RunLoop.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/FrameEncoder.h"
#include "platform/web/InputDecoder.h"
#include "platform/web/InputMessage.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::system_clock;
// A fixed moment, so the expected timestamps can be written out as constants.
const Clock::time_point start = Clock::time_point(1'765'000'000s);

// Serves one prebuilt cell for its single row, so the chart in the table is the same object the
// tests hold, and notes each range that the chart reports as picked.
class ChartScreen : public ui::TableViewController {
public:
    std::shared_ptr<ui::ChartView> chart = std::make_shared<ui::ChartView>();
    std::shared_ptr<ui::TableViewCell> cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::custom, "Chart");
    std::vector<int> picked;

    ChartScreen() {
        chart->setRole("chart");
        chart->setRangeTitles({"1 h", "24 h"});
        // Set before the action is added, so this first selection cannot end up in picked.
        chart->setSelectedRange(1);
        // Captures this because a shared pointer would form a cycle: the screen owns the chart,
        // and the chart holds the handler.
        chart->addAction([this](const std::shared_ptr<ui::Object>&) { picked.push_back(chart->selectedRange()); },
                         ui::ControlEvent::valueChanged);
        cell->addSubview(chart);
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return cell; }
};

class ChartFrameTest : public ::testing::Test {
protected:
    // The order of these members matters: the loop and its scope must exist before the driver
    // shows the screen, and they are destroyed after it.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<ChartScreen> screen = std::make_shared<ChartScreen>();
    ui::testing::Driver driver = ui::testing::Driver::show(ui::NavigationController::withRootViewController(screen), loop);

    // Encodes the window and returns a copy of the chart's part of the frame. A new encoder each
    // time keeps one call from depending on an earlier one.
    json chartInFrame() {
        web::FrameEncoder encoder;
        json f = encoder.encode(driver.window());
        // On a json that is not const, a missing key or element becomes null instead of failing. A
        // frame of another shape therefore ends as an empty views, which the size check reports.
        const json& views = f["panes"][0]["screen"]["table"]["sections"][0]["cells"][0]["views"];
        EXPECT_EQ(views.size(), 1u);
        return views.empty() ? json() : views[0];
    }
    // Sends a message the way the browser's input comes in: decode, then apply to the window.
    // Returns nothing on success, or the error text of whichever step refused it. The loop is
    // settled after applying, so the effects are in place when the test looks.
    std::optional<std::string> apply(const json& message) {
        auto decoded = web::InputMessage::from(message);
        if (!decoded) return decoded.error();
        auto result = web::InputDecoder::apply(driver.window(), *decoded);
        driver.settle();
        return result;
    }
};

TEST_F(ChartFrameTest, AChartTravelsAsNumbersRelativeToItsRange) {
    auto& chart = *screen->chart;
    chart.setTimeRange(start, start + 1h);
    chart.setValueDecimals(1);
    // The literal is split because a hex escape takes every hex digit that follows, and C would be
    // read as part of it.
    chart.setUnit("\xC2\xB0" "C");
    chart.setValueAxis(18, 24, {{18, "18.0\xC2\xB0" "C"}, {24, "24.0\xC2\xB0" "C"}});
    chart.setAccessibilityLabel("Temperature, last hour: minimum 19.5\xC2\xB0" "C");
    // A mean with noise digits, a sample and a bucket with its band.
    chart.setPoints({ui::ChartPoint::sample(start + 90s, 21.437500000000004),
                     {start + 30min + 400ms, 20.25, 19.5, 22.125, true}});
    driver.settle();

    json c = chartInFrame();
    EXPECT_EQ(c["kind"], "chart");
    EXPECT_EQ(c["role"], "chart");
    EXPECT_EQ(c["style"], "line");
    EXPECT_EQ(c["compact"], false);
    // Times at the ends of the range travel as milliseconds since the epoch. One hour adds
    // 3,600,000.
    EXPECT_EQ(c["from"], 1'765'000'000'000);
    EXPECT_EQ(c["to"], 1'765'003'600'000);
    EXPECT_EQ(c["unit"], "\xC2\xB0" "C");
    EXPECT_EQ(c["axis"], json::parse(R"({"min": 18, "max": 24, "labels": [[18, "18.0°C"], [24, "24.0°C"]]})"));
    EXPECT_EQ(c["ranges"], json::array({"1 h", "24 h"}));
    // Still the button chosen in the constructor: setting the time range does not change the
    // selection.
    EXPECT_EQ(c["range"], 1);
    EXPECT_EQ(c["label"], "Temperature, last hour: minimum 19.5\xC2\xB0" "C");
    // Whole seconds from the start; one place more than the screen shows; a band only for buckets.
    EXPECT_EQ(c["points"], json::parse("[[90, 21.44], [1800, 20.25, 19.5, 22.13]]"));
}

TEST_F(ChartFrameTest, ARangeButtonPickedInTheBrowserReachesTheChartOnce) {
    const auto id = screen->chart->objectId();
    // The screen starts on range 1, so picking 0 is a real change.
    EXPECT_EQ(apply({{"type", "pickRange"}, {"control", id}, {"index", 0}}), std::nullopt);
    EXPECT_EQ(screen->chart->selectedRange(), 0);
    // The button already pressed sends nothing again.
    EXPECT_EQ(apply({{"type", "pickRange"}, {"control", id}, {"index", 0}}), std::nullopt);
    // Both messages were accepted, but only the first fired the action.
    EXPECT_EQ(screen->picked, std::vector<int>{0});
    EXPECT_EQ(chartInFrame()["range"], 0);

    struct Refused {
        const char* what;
        json message;
    };
    // There are two buttons, so index 2 is the first one past the end. The text "1" would be a
    // valid index as a number, so its type alone gets it refused, and the last message has a valid
    // index but names a control that is not a chart.
    const std::vector<Refused> refused = {
        {"a range past the buttons", {{"type", "pickRange"}, {"control", id}, {"index", 2}}},
        {"a negative range", {{"type", "pickRange"}, {"control", id}, {"index", -1}}},
        {"a range given as text", {{"type", "pickRange"}, {"control", id}, {"index", "1"}}},
        {"a range of a table", {{"type", "pickRange"}, {"control", screen->tableView()->objectId()}, {"index", 1}}},
    };
    for (const auto& r : refused) EXPECT_TRUE(apply(r.message)) << r.what;
    screen->chart->setEnabled(false);
    // Index 1 exists and differs from the current 0, so only the disabled state can cause the
    // refusal.
    EXPECT_TRUE(apply({{"type", "pickRange"}, {"control", id}, {"index", 1}})) << "a disabled chart";
    EXPECT_EQ(screen->picked, std::vector<int>{0});
    EXPECT_EQ(screen->chart->selectedRange(), 0);
}

TEST(ChartViewTest, AppendingSlidesTheRangeAndDropsWhatFallsOutOfIt) {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    ui::ChartView chart;
    chart.setTimeRange(start, start + 1h);
    chart.setPoints({ui::ChartPoint::sample(start + 1min, 1), ui::ChartPoint::sample(start + 20min, 2)});
    // This point lies 10 minutes past the end, so the one-hour range moves to run from minute 10
    // to minute 70. The point at minute 1 falls out and the one at minute 20 stays.
    chart.appendPoint(ui::ChartPoint::sample(start + 1h + 10min, 3));
    EXPECT_EQ(chart.rangeStart(), start + 10min);
    EXPECT_EQ(chart.rangeEnd(), start + 1h + 10min);
    ASSERT_EQ(chart.points().size(), 2u);
    EXPECT_EQ(chart.points().front().value, 2);

    // A full chart keeps the newest points.
    std::vector<ui::ChartPoint> many;
    // All points share minute 15, which is inside the moved range, so only the size limit can drop
    // them. The values count up from 0, so a front value of 5 shows that the five oldest went.
    for (std::size_t i = 0; i < ui::ChartView::maxPoints + 5; ++i) many.push_back(ui::ChartPoint::sample(start + 15min, double(i)));
    chart.setPoints(many);
    ASSERT_EQ(chart.points().size(), ui::ChartView::maxPoints);
    EXPECT_EQ(chart.points().front().value, 5);
    // The time equals the current end of the range, so the range stays put and the new point can
    // only displace an older one.
    chart.appendPoint(ui::ChartPoint::sample(start + 1h + 10min, -1));
    EXPECT_EQ(chart.points().size(), ui::ChartView::maxPoints);
    EXPECT_EQ(chart.points().back().value, -1);
}

// Checks the marks for wide, small, negative and single-value ranges. For 19.3 to 22.4 the step is
// 2, and the marks run from 18 to 24 so that both ends are covered.
TEST(ChartViewTest, AxisMarksAreRoundAndCoverTheValues) {
    struct Case {
        double low, high;
        std::vector<double> marks;
    };
    const std::vector<Case> cases = {
        {19.3, 22.4, {18, 20, 22, 24}},
        {0, 100, {0, 50, 100}},
        {400, 1210, {0, 500, 1000, 1500}},
        {0.12, 0.31, {0.1, 0.2, 0.3, 0.4}},
        {-3.5, 2, {-4, -2, 0, 2}},
        {21, 21, {19, 20, 21, 22, 23}},  // one value: widened around it
        {640, 640, {600, 650, 700}},
        {0, 0, {-0.5, 0, 0.5}},
    };
    for (const auto& c : cases) {
        // The 4 is a target, not a limit: 21 to 21 gives five marks, and 0 to 100 gives three.
        auto marks = ui::niceAxisValues(c.low, c.high, 4);
        // Fatal on purpose, as the loop below indexes both lists by the length of one.
        ASSERT_EQ(marks.size(), c.marks.size()) << c.low << ".." << c.high;
        // Steps such as 0.1 have no exact binary form, so the marks are compared with a small
        // tolerance.
        for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_NEAR(marks[i], c.marks[i], 1e-9) << c.low << ".." << c.high;
        EXPECT_LE(marks.front(), c.low);
        EXPECT_GE(marks.back(), c.high);
    }
}

}  // namespace
