/*
 * Tests the characteristic screen: its property and value rows, how it follows value events, and
 * its history chart. A screen is built from the storyboard and either read directly through its
 * row lists or pushed onto a navigation stack, where the driver reads the cells really shown.
 * Events start at a fake device, pass through the accessory's delegate, which is the shared store,
 * and reach the screen only while it listens there. The chart tests add an in-memory history and a
 * wall clock that they move by hand, apart from the run loop's own clock. Pushed values and loop
 * timers take effect only once the loop is settled or advanced.
 */
#include "CharacteristicFixture.h"

#include "characteristic/CharacteristicView.h"
#include "core/RegisterClasses.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/testing/RecordedHistory.h"
#include "platform/hk/Platform.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/resources/Resources.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/testing/Driver.h"
#include "shared/HomeStore.h"

namespace Domivo::testing {
namespace {

using hk::Number;
using hk::Value;

// Stands in the rows where there is nothing to show, such as a missing format or description. It
// is spelled as UTF-8 bytes.
const std::string dash = "\xE2\x80\x94";

std::vector<std::string> labels(const PropertyList& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.label);
    return result;
}

// Takes the first row with that label. A missing row is reported here by name, so the caller's own
// comparison is not the only hint of what went wrong.
std::optional<std::string> valueOf(const PropertyList& rows, const std::string& label) {
    for (const auto& row : rows) {
        if (row.label == label) return row.value;
    }
    ADD_FAILURE() << "no row " << label;
    return std::nullopt;
}

// gtest makes a new fixture object for each test and destroys it after TearDown, so the homes are
// removed while a screen may still be on the stack. The driver is declared after the stack and
// therefore goes first.
class CharacteristicViewTest : public CharacteristicTest {
protected:
    // The file is loaded once for all tests. A failed load is kept as null and reported only the
    // first time; later tests then stop at their own check of the screen.
    static std::shared_ptr<ui::Storyboard> storyboard() {
        static std::shared_ptr<ui::Storyboard> loaded = [] {
            auto registry = ui::ClassRegistry::make();
            registerClasses(*registry);
            auto result = ui::Storyboard::loadFile(resources::path("Main.storyboard.json"), registry);
            EXPECT_TRUE(result) << result.error();
            return result ? *result : nullptr;
        }();
        return loaded;
    }

    // The cast checks that the scene is really built as a CharacteristicView, which depends on
    // registerClasses having run on the registry. The screen is not in a window yet, so tests that
    // need no cells use it as it is.
    std::shared_ptr<CharacteristicView> makeScreen() {
        auto board = storyboard();
        if (!board) return nullptr;
        auto screen = std::dynamic_pointer_cast<CharacteristicView>(board->instantiateViewControllerWithIdentifier("characteristic"));
        EXPECT_TRUE(screen);
        return screen;
    }

    // Pushes the screen onto a navigation stack in a visible window, as the service screen's
    // segue does.
    std::shared_ptr<CharacteristicView> showScreen(std::shared_ptr<hk::Characteristic> characteristic) {
        auto screen = makeScreen();
        if (!screen) return nullptr;
        // Set before the push, so the screen already has its characteristic when it first appears.
        screen->setCharacteristic(std::move(characteristic));
        // The plain root controller gives goBack() something to return to when a test leaves the
        // screen.
        stack = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        driver.emplace(ui::testing::Driver::show(stack, loop()));
        stack->pushViewController(screen, false);
        driver->settle();
        return screen;
    }

    // Reads the text of the visible cell, whereas value() and properties() read the lists behind
    // it. The two can differ, and the event test relies on telling them apart.
    std::optional<std::string> shownDetail(CharacteristicView& screen, ui::IndexPath row) {
        auto cell = screen.tableView()->cellForRowAtIndexPath(row);
        if (!cell || !cell->detailTextLabel()) {
            ADD_FAILURE() << "row " << row << " is not shown";
            return std::nullopt;
        }
        return cell->detailTextLabel()->text();
    }

    bool isListening(const std::shared_ptr<CharacteristicView>& screen) {
        return HomeStore::shared()->isSubscribed(*screen);
    }

    std::shared_ptr<ui::NavigationController> stack;
    std::optional<ui::testing::Driver> driver;
};

TEST_F(CharacteristicViewTest, SceneOffersTheTwoBenchButtons) {
    auto screen = makeScreen();
    ASSERT_TRUE(screen);
    const auto& items = screen->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    // Keyed by title, so the order of the buttons does not matter. The count is checked first
    // because two buttons with the same title would fall into one entry.
    std::map<std::string, std::string> actions;
    for (const auto& item : items) actions[item->title().value_or("")] = item->actionName();
    EXPECT_EQ(actions, (std::map<std::string, std::string>{{"Automatisme", "tapAutomatism:"}, {"On/Off", "tapOnOff:"}}));
    EXPECT_TRUE(screen->tableView()->hasCellFactory("PropertyCell"));
    EXPECT_EQ(screen->logger().subsystem(), "org.domivo.Domivo");
    EXPECT_EQ(screen->logger().category(), "main");
}

TEST_F(CharacteristicViewTest, WithoutCharacteristicBothSectionsAreEmpty) {
    auto screen = showScreen(nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Characteristic");
    auto sections = driver->sections(*screen->tableView());
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].header, "Characteristic Properties");
    EXPECT_EQ(sections[1].header, "Current Value");
    // The headers are there even without a characteristic; only the rows are missing.
    EXPECT_EQ(sections[0].rowCount, 0);
    EXPECT_EQ(sections[1].rowCount, 0);
    // A section the screen does not have: no rows, no header, a bare cell.
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 2), 0);
    EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 2), std::nullopt);
    auto cell = screen->cellForRowAtIndexPath(*screen->tableView(), {2, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "");
}

// Compares whole lists, so the order of the rows counts as well as their text. Format and Value
// are present in each case, while the other rows appear only when the metadata has that part.
TEST_F(CharacteristicViewTest, CurrentValueRowsFollowTheMetadata) {
    // The minimum is left unset, so Step must follow Maximum directly, with no empty row between
    // them.
    hk::Metadata percent = metadata(hk::Format::uint8, std::string(hk::Units::percentage));
    percent.maximumValue = Number::fromInt(100);
    percent.stepValue = Number::fromInt(1);
    hk::Metadata thermostat = metadata(hk::Format::floating, std::string(hk::Units::celsius));
    thermostat.minimumValue = Number::fromInt(10);
    thermostat.maximumValue = Number::fromInt(38);
    thermostat.stepValue = Number::fromDouble(0.5);

    struct Case {
        const char* what;
        std::optional<hk::Metadata> metadata;
        Value value;
        PropertyList expected;
    };
    // Without metadata even a known value is not shown: the first case holds 3 and still expects a
    // dash. With metadata the unit is joined to the value, so 40 becomes "40%", while Maximum and
    // Step stay bare numbers.
    const std::vector<Case> cases = {
        {"no metadata", std::nullopt, Value(Number::fromInt(3)), {{"Format", dash}, {"Value", dash}}},
        {"units, maximum and step without minimum", percent, Value(Number::fromInt(40)),
         {{"Format", "uint8"}, {"Value", "40%"}, {"Units", "percentage"}, {"Maximum", "100"}, {"Step", "1"}}},
        {"maximum before minimum", thermostat, Value(Number::fromDouble(21.5)),
         {{"Format", "float"},
          {"Value", "21.5\xC2\xB0" "C"},
          {"Units", "celsius"},
          {"Maximum", "38"},
          {"Minimum", "10"},
          {"Step", "0.5"}}},
        {"no format", metadata(std::nullopt), Value(), {{"Format", dash}, {"Value", dash}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto characteristic = addCharacteristic(characteristicRecord(hk::CharacteristicType::targetTemperature, c.metadata,
                                                                     c.value, {hk::Property::readable}));
        ASSERT_TRUE(characteristic);
        auto screen = makeScreen();
        ASSERT_TRUE(screen);
        // Setting the characteristic is enough to build the lists; the screen need not be shown.
        screen->setCharacteristic(characteristic);
        EXPECT_EQ(screen->value(), c.expected);
    }
}

TEST_F(CharacteristicViewTest, PropertyRowsAndTitle) {
    auto plain = addCharacteristic(characteristicRecord(hk::CharacteristicType::currentTemperature, std::nullopt, Value(),
                                                        {hk::Property::readable, hk::Property::supportsEventNotification}));
    auto screen = makeScreen();
    ASSERT_TRUE(screen && plain);
    screen->setCharacteristic(plain);
    // With no description from the manufacturer the title falls back to the name of the type,
    // while the Description row shows a dash instead of that name.
    EXPECT_EQ(screen->title(), "Current Temperature");
    EXPECT_EQ(labels(screen->properties()),
              (std::vector<std::string>{"Description", "Identifier", "Type", "Type ID", "Readable", "Writable",
                                        "Supports Notifications", "Hidden", "Notifications Enabled"}));
    EXPECT_EQ(valueOf(screen->properties(), "Description"), dash);
    EXPECT_EQ(valueOf(screen->properties(), "Identifier"), plain->uniqueIdentifier().toString());
    // The usual text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(valueOf(screen->properties(), "Identifier")->size(), 36u);
    EXPECT_EQ(valueOf(screen->properties(), "Type"), "Current Temperature");
    EXPECT_EQ(valueOf(screen->properties(), "Type ID"), hk::CharacteristicType::currentTemperature);
    EXPECT_EQ(valueOf(screen->properties(), "Readable"), "YES");
    EXPECT_EQ(valueOf(screen->properties(), "Writable"), "NO");
    EXPECT_EQ(valueOf(screen->properties(), "Supports Notifications"), "YES");
    EXPECT_EQ(valueOf(screen->properties(), "Hidden"), "NO");
    EXPECT_EQ(valueOf(screen->properties(), "Notifications Enabled"), "NO");

    hk::Metadata described = metadata(hk::Format::boolean);
    described.manufacturerDescription = "Mode nuit";
    auto custom = addCharacteristic(characteristicRecord(hk::CharacteristicType::on, described, Value(),
                                                         {hk::Property::writable, hk::Property::hidden}));
    // The same screen is used again, so this also checks that nothing of the first characteristic
    // stays in the title or the rows.
    screen->setCharacteristic(custom);
    EXPECT_EQ(screen->title(), "Mode nuit");
    EXPECT_EQ(valueOf(screen->properties(), "Description"), "Mode nuit");
    EXPECT_EQ(valueOf(screen->properties(), "Readable"), "NO");
    EXPECT_EQ(valueOf(screen->properties(), "Writable"), "YES");
    EXPECT_EQ(valueOf(screen->properties(), "Hidden"), "YES");

    // Taking the characteristic away empties the lists again.
    screen->setCharacteristic(nullptr);
    EXPECT_EQ(screen->title(), "Characteristic");
    EXPECT_TRUE(screen->properties().empty());
    EXPECT_TRUE(screen->value().empty());
}

// Two characteristics share one accessory, so their events arrive by the same path and the screen
// has to pick out its own. The test then compares the visible cells with the lists behind them to
// see which rows were redrawn.
TEST_F(CharacteristicViewTest, ValueEventUpdatesOnlyTheValueRow) {
    hk::testing::HomeBuilder builder("Maison");
    auto sensor = builder.accessory("Capteur");
    auto service = sensor.service(hk::ServiceType::lightbulb, "Capteur");
    hk::Metadata celsius = metadata(hk::Format::floating, std::string(hk::Units::celsius));
    const hk::Uuid temperatureId = service.add(characteristicRecord(
        hk::CharacteristicType::currentTemperature, celsius, Value(Number::fromDouble(20)),
        {hk::Property::readable, hk::Property::supportsEventNotification}));
    const hk::Uuid humidityId = service.add(characteristicRecord(
        hk::CharacteristicType::currentRelativeHumidity, celsius, Value(Number::fromDouble(40)),
        {hk::Property::readable, hk::Property::supportsEventNotification}));
    auto home = addHome(builder);
    ASSERT_TRUE(home);
    auto temperature = home->characteristicWithIdentifier(temperatureId);
    auto humidity = home->characteristicWithIdentifier(humidityId);
    auto accessory = temperature->accessory();
    // Events from the device reach the screen through the store, so the store has to be the
    // accessory's delegate before a value is pushed.
    accessory->setDelegate(HomeStore::shared());

    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(isListening(screen));
    // Index paths are section, then row: Value comes second after Format, and Notifications
    // Enabled is the ninth property row.
    const ui::IndexPath valueRow{1, 1};
    const ui::IndexPath notificationsRow{0, 8};
    EXPECT_EQ(shownDetail(*screen, valueRow), "20.0\xC2\xB0" "C");
    EXPECT_EQ(shownDetail(*screen, notificationsRow), "NO");

    // The service screen underneath switches notifications on; the sensor then drifts.
    for (const auto& c : {temperature, humidity}) c->enableNotification(true, [](hk::OptionalError) {});
    settle();
    // Emptied just before the values are pushed, so that the check at the end sees only reloads
    // caused by the events.
    screen->tableView()->clearReloadLog();
    link(*accessory).pushValue(humidityId, Value(Number::fromDouble(45)));
    settle();
    // The other characteristic's 45 must change neither the cell nor the list.
    EXPECT_EQ(shownDetail(*screen, valueRow), "20.0\xC2\xB0" "C");
    EXPECT_EQ(valueOf(screen->value(), "Value"), "20.0\xC2\xB0" "C");

    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(21.26)));
    settle();
    // Shown with one decimal, so 21.26 is rounded to 21.3.
    EXPECT_EQ(shownDetail(*screen, valueRow), "21.3\xC2\xB0" "C");
    // The rebuilt list knows notifications are on, but that row is not redrawn.
    EXPECT_EQ(valueOf(screen->properties(), "Notifications Enabled"), "YES");
    EXPECT_EQ(shownDetail(*screen, notificationsRow), "NO");
    // The cell has its new text although no reload was logged, so the value row is updated in
    // place.
    EXPECT_TRUE(screen->tableView()->reloadLog().empty());

    // Once it has left the stack the screen hears no more events.
    ASSERT_TRUE(driver->goBack());
    EXPECT_FALSE(isListening(screen));
    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(25)));
    settle();
    // The value of 25 arrived after the screen had left, so its list still holds the last value it
    // heard.
    EXPECT_EQ(valueOf(screen->value(), "Value"), "21.3\xC2\xB0" "C");
}

// ---- The history chart ----

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The platform keeps an in-memory history, and its wall clock stands still at now() until a test
// moves it.
class CharacteristicHistoryTest : public CharacteristicViewTest {
protected:
    void SetUp() override {
        CharacteristicViewTest::SetUp();
        // Installed after the base setup, on the shared platform. A fixed start time lets the
        // tests compare the ends of the chart's window exactly.
        recorded.emplace(platform(), Clock::time_point(1'766'000'000s));
    }
    void TearDown() override {
        CharacteristicViewTest::TearDown();
        // The platform outlives the test, so the history has to be taken off it again:
        // WithoutAValueHistoryThereIsNoChart expects to find none. It goes last, after the homes
        // have been removed.
        recorded.reset();
    }

    // A readable, notifying characteristic of `format` with `value`.
    std::shared_ptr<hk::Characteristic> sensor(hk::Metadata meta, Value value, const char* type = hk::CharacteristicType::currentTemperature) {
        return addCharacteristic(characteristicRecord(type, std::move(meta), std::move(value),
                                                      {hk::Property::readable, hk::Property::supportsEventNotification}));
    }
    static hk::Metadata celsius() { return metadata(hk::Format::floating, std::string(hk::Units::celsius)); }

    // Leaves the times out; tests that care about them look at the points themselves.
    std::vector<double> chartValues(const CharacteristicView& screen) {
        std::vector<double> values;
        for (const auto& p : screen.historyChart()->points()) values.push_back(p.value);
        return values;
    }

    hk::MemoryValueHistory& history() { return *recorded->history; }
    // Returned by reference so that tests can move it with now() += 30s. This does not advance the
    // run loop, whose timers need loop().advance() as well.
    std::chrono::system_clock::time_point& now() { return recorded->now; }
    std::optional<hk::testing::RecordedHistory> recorded;
};

// Each case shows a characteristic and checks whether the chart section is there, its style and
// the marks on its axis. A chart needs a readable characteristic with a number or boolean value;
// text and write-only numbers get none.
TEST_F(CharacteristicHistoryTest, ReadableNumbersAndBooleansGetAHistorySectionLast) {
    hk::Metadata mode = metadata(hk::Format::uint8);
    mode.minimumValue = Number::fromInt(0);
    mode.maximumValue = Number::fromInt(3);
    mode.stepValue = Number::fromInt(1);
    hk::Metadata ppm = metadata(hk::Format::floating, std::string(hk::Units::partsPerMillion));
    struct Case {
        const char* what;
        hk::Metadata metadata;
        Value value;
        std::vector<std::string> properties;
        // The fields after this one have defaults, so a case without a chart can end here.
        bool chart;
        ui::ChartStyle style = ui::ChartStyle::line;
        std::vector<std::string> marks = {};
        std::vector<std::pair<Clock::duration, double>> before = {};  // (how long ago, value)
    };
    const std::string readable = hk::Property::readable;
    // The marks are round numbers that enclose the values. For the first float the values run from
    // 19.5 to 22.4, which gives whole degrees from 19 to 23. In the ppm case the marks are 0.05
    // apart, so their labels need two decimals to stay distinct. A boolean or a mode of a few
    // states gets one mark per state and is drawn in steps.
    const std::vector<Case> cases = {
        {"a float", celsius(), Value(Number::fromDouble(21.5)), {readable}, true, ui::ChartStyle::line,
         {"19.0\xC2\xB0" "C", "20.0\xC2\xB0" "C", "21.0\xC2\xB0" "C", "22.0\xC2\xB0" "C", "23.0\xC2\xB0" "C"},
         {{3h, 19.5}, {1h, 22.4}}},
        {"a boolean", metadata(hk::Format::boolean), Value(Number::fromBool(true)), {readable}, true,
         ui::ChartStyle::steps, {"NO", "YES"}},
        {"a mode of four states", mode, Value(Number::fromInt(2)), {readable}, true, ui::ChartStyle::steps, {"0", "1", "2", "3"}},
        {"a float with marks finer than its values", ppm, Value(Number::fromDouble(0.05)), {readable}, true,
         ui::ChartStyle::line, {"0.00ppm", "0.05ppm", "0.10ppm"}, {{2h, 0.01}, {1h, 0.09}}},
        {"a text", metadata(hk::Format::string), Value(std::string("Salon")), {readable}, false},
        {"a number that cannot be read", celsius(), Value(Number::fromDouble(20)), {hk::Property::writable}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto characteristic = addCharacteristic(characteristicRecord(hk::CharacteristicType::currentTemperature, c.metadata,
                                                                     c.value, c.properties));
        ASSERT_TRUE(characteristic);
        // Recorded before the screen is shown, because the chart is filled from the history when
        // the screen appears.
        for (auto [ago, value] : c.before) history().record(characteristic->uniqueIdentifier(), now() - ago, value);
        auto screen = showScreen(characteristic);
        ASSERT_TRUE(screen);
        auto sections = driver->sections(*screen->tableView());
        // Fatal, since the third section is indexed below when a chart is expected.
        ASSERT_EQ(sections.size(), c.chart ? 3u : 2u);
        // The existing sections stay as they are.
        EXPECT_EQ(sections[0].header, "Characteristic Properties");
        EXPECT_EQ(sections[0].rowCount, 9);
        EXPECT_EQ(sections[1].header, "Current Value");
        EXPECT_EQ(sections[1].rowCount, static_cast<int>(screen->value().size()));
        if (!c.chart) {
            EXPECT_FALSE(screen->historyChart());
            continue;
        }
        EXPECT_EQ(sections[2].header, "History");
        EXPECT_EQ(sections[2].rowCount, 1);
        auto chart = screen->historyChart();
        ASSERT_TRUE(chart);
        // The chart inside the visible cell must be the very one that the screen hands out.
        EXPECT_EQ(screen->tableView()->cellForRowAtIndexPath({2, 0})->viewWithIdentifier("historyChart"), chart);
        EXPECT_EQ(chart->style(), c.style);
        EXPECT_EQ(chart->rangeTitles(), (std::vector<std::string>{"1 h", "24 h", "7 d", "30 d", "1 y"}));
        // An index into the range titles, so the chart opens on "24 h".
        EXPECT_EQ(chart->selectedRange(), 1);
        std::vector<std::string> marks;
        for (const auto& mark : chart->axisLabels()) marks.push_back(mark.text);
        EXPECT_EQ(marks, c.marks);
        // The axis may reach beyond its outer marks but must not cut them off.
        EXPECT_LE(chart->axisMinimum(), chart->axisLabels().front().value);
        EXPECT_GE(chart->axisMaximum(), chart->axisLabels().back().value);
    }
}

// The four recorded values are spaced so that each window tested takes in a different set of them.
// The value known now is added at the end each time.
TEST_F(CharacteristicHistoryTest, RangeButtonsAskTheHistoryForTheirWindow) {
    auto temperature = sensor(celsius(), Value(Number::fromDouble(21)));
    ASSERT_TRUE(temperature);
    const auto id = temperature->uniqueIdentifier();
    history().record(id, now() - 40 * 24h, 15);
    history().record(id, now() - 3 * 24h, 17);
    history().record(id, now() - 2h, 19.5);
    history().record(id, now() - 30min, 20.5);
    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    auto chart = screen->historyChart();
    ASSERT_TRUE(chart);
    EXPECT_EQ(history().lastQuery().characteristic, id);
    EXPECT_EQ(history().lastQuery().from, now() - 24h);
    EXPECT_EQ(history().lastQuery().to, now());
    EXPECT_EQ(history().lastQuery().maxPoints, 600u);
    // What the history holds, then the value known now.
    EXPECT_EQ(chartValues(*screen), (std::vector<double>{19.5, 20.5, 21}));
    EXPECT_EQ(chart->points().back().time, now());
    // The spoken summary counts the value known now: the maximum of 21.0 comes from it, as the
    // highest recorded value in the window is 20.5.
    EXPECT_EQ(chart->accessibilityLabel(),
              "Current Temperature, last 24 hours: minimum 19.5\xC2\xB0" "C, maximum 21.0\xC2\xB0" "C, latest 21.0\xC2\xB0" "C");

    struct Case {
        int range;
        Clock::duration span;
        std::vector<double> values;
    };
    // The first number is the index of the range title: 0 is "1 h", 2 is "7 d" and 4 is "1 y".
    // Going from hour to year, the older values 19.5, 17 and 15 come back in.
    const std::vector<Case> cases = {
        {0, 1h, {20.5, 21}},
        {2, 7 * 24h, {17, 19.5, 20.5, 21}},
        {4, 365 * 24h, {15, 17, 19.5, 20.5, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_TRUE(driver->pickRange(*chart, c.range));
        EXPECT_EQ(chart->selectedRange(), c.range);
        EXPECT_EQ(history().lastQuery().from, now() - c.span);
        EXPECT_EQ(history().lastQuery().to, now());
        EXPECT_EQ(chart->rangeStart(), now() - c.span);
        EXPECT_EQ(chart->rangeEnd(), now());
        EXPECT_EQ(chartValues(*screen), c.values);
    }
    // A range that does not exist is refused and asks nothing.
    const auto queries = history().queryCount();
    // Five ranges have the indexes 0 to 4, so 5 is the first one past the end. The year picked
    // last stays selected.
    EXPECT_FALSE(driver->pickRange(*chart, 5));
    EXPECT_EQ(history().queryCount(), queries);
    EXPECT_EQ(chart->selectedRange(), 4);
}

// Follows one open chart through a new value, a second value at the same time, a quiet spell and
// the screen leaving the stack. The wall clock and the loop's clock are moved separately, so each
// step shows what depends on which.
TEST_F(CharacteristicHistoryTest, LiveValuesExtendTheChartWhileTheScreenIsOpen) {
    hk::testing::HomeBuilder builder("Maison");
    auto service = builder.accessory("Capteur").service(hk::ServiceType::lightbulb, "Capteur");
    const std::vector<std::string> notifying = {hk::Property::readable, hk::Property::supportsEventNotification};
    const hk::Uuid temperatureId = service.add(characteristicRecord(hk::CharacteristicType::currentTemperature, celsius(),
                                                                    Value(Number::fromDouble(20)), notifying));
    const hk::Uuid humidityId = service.add(characteristicRecord(hk::CharacteristicType::currentRelativeHumidity, celsius(),
                                                                 Value(Number::fromDouble(40)), notifying));
    auto home = addHome(builder);
    ASSERT_TRUE(home);
    auto temperature = home->characteristicWithIdentifier(temperatureId);
    auto accessory = temperature->accessory();
    accessory->setDelegate(HomeStore::shared());
    for (const auto& id : {temperatureId, humidityId}) {
        home->characteristicWithIdentifier(id)->enableNotification(true, [](hk::OptionalError) {});
    }
    // Notifications are on before the screen opens, so the values pushed below arrive as events.
    settle();

    // Nothing recorded yet: the chart starts from the value known now().
    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    auto chart = screen->historyChart();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chartValues(*screen), std::vector<double>{20});

    now() += 30s;
    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(21.26)));
    settle();
    // The clock moved 30 seconds before the push, so 21.26 is a new point and the starting value
    // of 20 stays.
    EXPECT_EQ(chartValues(*screen), (std::vector<double>{20, 21.26}));
    EXPECT_EQ(chart->points().back().time, now());
    EXPECT_EQ(chart->rangeEnd(), now()) << "the window follows the clock";
    EXPECT_EQ(chart->rangeStart(), now() - 24h);
    EXPECT_TRUE(chart->accessibilityLabel().ends_with("latest 21.3\xC2\xB0" "C")) << chart->accessibilityLabel();
    // Still the "Value" row is updated as before.
    EXPECT_EQ(shownDetail(*screen, {1, 1}), "21.3\xC2\xB0" "C");

    // A second value in the same second takes the place of the first; another
    // characteristic's value changes nothing.
    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(21.5)));
    link(*accessory).pushValue(humidityId, Value(Number::fromDouble(45)));
    settle();
    // The clock did not move between the two pushes, so 21.5 replaces 21.26 and the number of
    // points stays at two. The humidity's 45 does not show up.
    EXPECT_EQ(chartValues(*screen), (std::vector<double>{20, 21.5}));

    // With no value for a while, the window still moves on with the clock, once a minute.
    now() += 10min;
    // Moving now() alone triggers nothing; the loop has to pass a minute for the screen's periodic
    // update to run. The window then ends at the new time, with 21.5 carried forward to it.
    loop().advance(1min);
    EXPECT_EQ(chart->rangeEnd(), now());
    EXPECT_EQ(chart->points().back().time, now()) << "the value known now ends it";

    // Gone from the stack, it follows nothing.
    ASSERT_TRUE(driver->goBack());
    // Counted after the screen has left, so any further query would come from a screen that still
    // follows its characteristic.
    const auto queries = history().queryCount();
    now() += 30s;
    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(25)));
    // Long enough for a once-a-minute update to come round twice if it were still running.
    loop().advance(2min);
    EXPECT_EQ(history().queryCount(), queries);
    EXPECT_EQ(chartValues(*screen).back(), 21.5);
}

// Checks the point limit: when the chart already holds 600 points, a new value leads to one new
// query instead of a 601st point.
TEST_F(CharacteristicHistoryTest, AFullChartAsksAgainRatherThanGrowing) {
    auto temperature = sensor(celsius(), Value(Number::fromDouble(20)));
    ASSERT_TRUE(temperature);
    const auto id = temperature->uniqueIdentifier();
    // A value every 30 seconds for a day: more than a chart takes.
    for (int i = 1; i <= 2880; ++i) history().record(id, now() - 24h + i * 30s, 20 + i % 7);
    // The 2880 values of 30 seconds each fill exactly 24 hours, the last one at now(). They cycle
    // from 20 to 26, since i % 7 runs from 0 to 6.
    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    auto chart = screen->historyChart();
    ASSERT_EQ(chart->points().size(), 600u) << "the history folds them into the 600 asked for";
    // About five recorded values fall to each point, so a point stands for a band of values rather
    // than a single reading.
    EXPECT_TRUE(chart->points().front().bucket);
    EXPECT_EQ(chart->axisLabels().back().text, "26.0\xC2\xB0" "C") << "the bands' maxima count";

    temperature->accessory()->setDelegate(HomeStore::shared());
    temperature->enableNotification(true, [](hk::OptionalError) {});
    settle();
    // Taken after settling, so that only queries caused by the next value are counted.
    const auto queries = history().queryCount();
    now() += 1min;
    history().record(id, now(), 30);  // as the recorder does before the screen hears of it
    link(*temperature->accessory()).pushValue(id, Value(Number::fromDouble(30)));
    settle();
    EXPECT_EQ(history().queryCount(), queries + 1);
    EXPECT_LE(chart->points().size(), 600u);
    // The new value is in the history by the time the chart asks again, so it ends the chart just
    // as an added point would.
    EXPECT_EQ(chart->points().back().value, 30);
    EXPECT_EQ(chart->rangeEnd(), now());
}

// Runs on the plain screen fixture, which installs no history. The characteristic is a readable
// float, which does get a chart in the history tests, so the missing history is what makes the
// difference.
TEST_F(CharacteristicViewTest, WithoutAValueHistoryThereIsNoChart) {
    // Fatal, because a history still installed on the shared platform would make the rest of the
    // test meaningless.
    ASSERT_FALSE(platform().valueHistory());
    auto temperature = addCharacteristic(characteristicRecord(
        hk::CharacteristicType::currentTemperature, metadata(hk::Format::floating), Value(Number::fromDouble(20)),
        {hk::Property::readable}));
    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->historyChart());
    EXPECT_EQ(driver->sections(*screen->tableView()).size(), 2u);
}

}  // namespace
}  // namespace Domivo::testing
