#include "CharacteristicFixture.h"

#include "characteristic/CharacteristicView.h"
#include "core/RegisterClasses.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/resources/Resources.h"
#include "platform/ui/BarButtonItem.h"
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

const std::string dash = "\xE2\x80\x94";

std::vector<std::string> labels(const PropertyList& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.label);
    return result;
}

std::optional<std::string> valueOf(const PropertyList& rows, const std::string& label) {
    for (const auto& row : rows) {
        if (row.label == label) return row.value;
    }
    ADD_FAILURE() << "no row " << label;
    return std::nullopt;
}

class CharacteristicViewTest : public CharacteristicTest {
protected:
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
        screen->setCharacteristic(std::move(characteristic));
        stack = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        driver.emplace(ui::testing::Driver::show(stack, loop()));
        stack->pushViewController(screen, false);
        driver->settle();
        return screen;
    }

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
    EXPECT_EQ(sections[0].rowCount, 0);
    EXPECT_EQ(sections[1].rowCount, 0);
    // A section the screen does not have: no rows, no header, a bare cell.
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 2), 0);
    EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 2), std::nullopt);
    auto cell = screen->cellForRowAtIndexPath(*screen->tableView(), {2, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "");
}

TEST_F(CharacteristicViewTest, CurrentValueRowsFollowTheMetadata) {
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
    EXPECT_EQ(screen->title(), "Current Temperature");
    EXPECT_EQ(labels(screen->properties()),
              (std::vector<std::string>{"Description", "Identifier", "Type", "Type ID", "Readable", "Writable",
                                        "Supports Notifications", "Hidden", "Notifications Enabled"}));
    EXPECT_EQ(valueOf(screen->properties(), "Description"), dash);
    EXPECT_EQ(valueOf(screen->properties(), "Identifier"), plain->uniqueIdentifier().toString());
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
    accessory->setDelegate(HomeStore::shared());

    auto screen = showScreen(temperature);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(isListening(screen));
    const ui::IndexPath valueRow{1, 1};
    const ui::IndexPath notificationsRow{0, 8};
    EXPECT_EQ(shownDetail(*screen, valueRow), "20.0\xC2\xB0" "C");
    EXPECT_EQ(shownDetail(*screen, notificationsRow), "NO");

    // The service screen underneath switches notifications on; the sensor then drifts.
    for (const auto& c : {temperature, humidity}) c->enableNotification(true, [](hk::OptionalError) {});
    settle();
    screen->tableView()->clearReloadLog();
    link(*accessory).pushValue(humidityId, Value(Number::fromDouble(45)));
    settle();
    EXPECT_EQ(shownDetail(*screen, valueRow), "20.0\xC2\xB0" "C");
    EXPECT_EQ(valueOf(screen->value(), "Value"), "20.0\xC2\xB0" "C");

    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(21.26)));
    settle();
    EXPECT_EQ(shownDetail(*screen, valueRow), "21.3\xC2\xB0" "C");
    // The rebuilt list knows notifications are on, but that row is not redrawn.
    EXPECT_EQ(valueOf(screen->properties(), "Notifications Enabled"), "YES");
    EXPECT_EQ(shownDetail(*screen, notificationsRow), "NO");
    EXPECT_TRUE(screen->tableView()->reloadLog().empty());

    // Once it has left the stack the screen hears no more events.
    ASSERT_TRUE(driver->goBack());
    EXPECT_FALSE(isListening(screen));
    link(*accessory).pushValue(temperatureId, Value(Number::fromDouble(25)));
    settle();
    EXPECT_EQ(valueOf(screen->value(), "Value"), "21.3\xC2\xB0" "C");
}

}  // namespace
}  // namespace Domivo::testing
