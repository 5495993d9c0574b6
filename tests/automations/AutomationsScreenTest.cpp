// The automations screens, driven from the home screen as a person would: the list of the
// home's triggers with their switches and firing times, a trigger in plain words, "Run now",
// removal with confirmation, and the list following firings and changes made elsewhere.

#include "../home/HomeScreenFixture.h"

#include "automations/AutomationsView.h"
#include "automations/TriggerCell.h"
#include "automations/TriggerView.h"
#include "platform/calendar/TimeZone.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/Trigger.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/hk/testing/CharacteristicRecords.h"
#include "platform/hk/testing/EventRecords.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Switch.h"

#include <chrono>
#include <map>
#include <regex>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace Domivo::testing {
namespace {

// Converts a Paris wall-clock time to UTC. In June Paris is two hours ahead, so noon becomes 10:00
// UTC.
sys_seconds parisTime(year_month_day date, hours h, minutes m = 0min) {
    return calendar::TimeZone::load("Europe/Paris")->toUtc(local_days(date) + h + m);
}

using hk::testing::calendarEventRecord;
using hk::testing::characteristicEventRecord;
using hk::testing::significantTimeEventRecord;
using hk::testing::thresholdEventRecord;

// Fills in what the four triggers have in common, with a fresh random identifier. Kind, events,
// predicate and dates keep the record's defaults until SetUp sets them.
hk::TriggerRecord trigger(const std::string& name, bool enabled, std::vector<hk::Uuid> actionSets) {
    hk::TriggerRecord t;
    t.uniqueIdentifier = hk::Uuid::random();
    t.name = name;
    t.isEnabled = enabled;
    t.actionSetIdentifiers = std::move(actionSets);
    return t;
}

// A home in Paris at noon on 10 June 2026 with a lamp, a CO2 sensor, an action set that
// turns the lamp on, and four triggers: a CO2 threshold inside a time window that ends when
// the lamp is switched off, a daily timer that fired this morning, a sunset trigger, and a
// disabled one.
class AutomationsScreenTest : public HomeScreenFixture {
protected:
    hk::testing::HomeBuilder builder{"Maison"};
    // Tests keep identifiers instead of objects and look the trigger up in the home again after
    // each step, so a removed trigger shows up as a failed lookup.
    hk::Uuid lampId, onId, sensorId, co2Id, lightsOnId;
    hk::Uuid ventilateId, alarmId, shuttersId, nightId;
    // Set by openList. The row helpers below dereference it, so a test has to open the list before
    // using them.
    std::shared_ptr<AutomationsView> list;

    // The accessories are built first because the action set and the trigger events refer to the
    // characteristic identifiers that building them returns.
    void SetUp() override {
        HomeScreenFixture::SetUp();
        auto lamp = builder.accessory("Lampe", hk::CategoryType::lightbulb);
        lampId = lamp.id();
        onId = lamp.service(hk::ServiceType::lightbulb, "Lampe")
                   .add(hk::testing::boolCharacteristic(hk::CharacteristicType::on, false));
        auto sensor = builder.accessory("Capteur CO2", hk::CategoryType::sensor);
        sensorId = sensor.id();
        // The level starts at 420, below the 850 that "Aérer" waits for, so a later reading of 900
        // is a real crossing of the threshold.
        co2Id = sensor.service(hk::ServiceType::carbonDioxideSensor, "CO2")
                    .add(hk::testing::floatCharacteristic(hk::CharacteristicType::carbonDioxideLevel, 0, 5000, 1, 420,
                                                          hk::Units::partsPerMillion));
        lightsOnId = builder.actionSet("Allumer", {{onId, hk::Number::fromBool(true)}});

        auto ventilate = trigger("Aérer", true, {lightsOnId});
        ventilate.events = {thresholdEventRecord(co2Id, hk::NumberRange::withMinValue(850))};
        ventilate.endEvents = {characteristicEventRecord(onId, hk::Number::fromBool(false))};
        // The window from 08:00 to 20:00 contains noon, the time the test clock is set to, so the
        // condition holds when the threshold is crossed.
        hk::PredicateRecord window;
        window.kind = hk::Predicate::Kind::timeWindow;
        window.start = hk::DateComponents::hourMinute(8, 0);
        window.end = hk::DateComponents::hourMinute(20, 0);
        ventilate.predicate = window;
        ventilateId = ventilate.uniqueIdentifier;

        auto alarm = trigger("Réveil", true, {lightsOnId});
        alarm.kind = hk::TriggerRecord::Kind::timer;
        alarm.fireDate = hk::Date(parisTime(2026y / June / 1d, 7h));
        // As a recurrence, day = 1 is an interval of one day, which the trigger's screen words as
        // "every day".
        hk::DateComponents daily;
        daily.day = 1;
        alarm.recurrence = daily;
        // The last firing is part of the record, so the list can show "today 07:00" without the
        // test having to run the timer first.
        alarm.lastFireDate = hk::Date(parisTime(2026y / June / 10d, 7h));
        alarmId = alarm.uniqueIdentifier;

        auto shutters = trigger("Volets", true, {lightsOnId});
        // A negative offset lies before the solar event: -30 minutes reads as "30 min before
        // sunset".
        hk::DateComponents halfAnHourBefore;
        halfAnHourBefore.minute = -30;
        shutters.events = {significantTimeEventRecord(hk::SignificantEvent::sunset, halfAnHourBefore)};
        shuttersId = shutters.uniqueIdentifier;

        auto night = trigger("Nuit", false, {lightsOnId});
        night.events = {calendarEventRecord(hk::DateComponents::hourMinute(23, 0))};
        nightId = night.uniqueIdentifier;

        // The order here is the order of the rows, and also the index in the stored home: "Réveil"
        // is triggers[1].
        for (auto* t : {&ventilate, &alarm, &shutters, &night}) builder.trigger(*t);
        // The sunset firing depends on the home's place and time zone. The list test compares it
        // with the Paris almanac, so both have to be those of Paris.
        builder.record().timeZone = "Europe/Paris";
        builder.record().location = hk::GeoLocation{48.8566, 2.3522};
        // At noon the 07:00 timer has already fired and its next firing is tomorrow, while sunset
        // and 23:00 are still to come today.
        env.platform->setWallClock(hk::TriggerEngine::anchoredClock(env.loop, parisTime(2026y / June / 10d, 12h)));
        showHome(builder);
    }

    // A failed ASSERT here returns from this helper, not from the test that called it.
    void openList() {
        auto tapped = ui->tapBarButton("Automations");
        ASSERT_TRUE(tapped) << tapped.error();
        list = std::dynamic_pointer_cast<AutomationsView>(ui->primaryTop());
        ASSERT_TRUE(list);
    }

    struct ShownRow {
        std::string name;
        std::string times;
        bool on = false;
    };
    // Reads the names, times and switches from the table's visible cells and not from the home, so
    // the tests compare what is on the screen. A cell without a switch counts as off.
    std::vector<ShownRow> shownRows() const {
        std::vector<ShownRow> rows;
        for (const auto& section : ui->sections(*list->tableView())) {
            for (const auto& row : section.visibleRows) {
                auto toggle = ui::testing::Driver::find<ui::Switch>(row.cell, "enabledSwitch");
                rows.push_back({labelText(row.cell, "nameLabel"), labelText(row.cell, "timesLabel"), toggle && toggle->isOn()});
            }
        }
        return rows;
    }
    // An empty result means that no visible row has this name, which is how the tests check that a
    // removed trigger has left the list.
    std::optional<ShownRow> shownRow(const std::string& name) const {
        for (const auto& row : shownRows()) {
            if (row.name == name) return row;
        }
        return std::nullopt;
    }
    // Returns null when no row has the name and also when the row's cell is of another class.
    std::shared_ptr<TriggerCell> cellOf(const std::string& name) const {
        for (const auto& section : ui->sections(*list->tableView())) {
            for (const auto& row : section.visibleRows) {
                if (labelText(row.cell, "nameLabel") == name) return std::dynamic_pointer_cast<TriggerCell>(row.cell);
            }
        }
        return nullptr;
    }

    // Works for the wide layout, where the trigger opens in the detail pane. The result is null
    // when no row has the name or when another kind of screen came up.
    std::shared_ptr<TriggerView> openTrigger(const std::string& name) {
        for (const auto& section : ui->sections(*list->tableView())) {
            for (const auto& row : section.visibleRows) {
                if (labelText(row.cell, "nameLabel") != name) continue;
                auto tapped = ui->tapRow(*list->tableView(), row.indexPath);
                EXPECT_TRUE(tapped) << tapped.error();
                // It opens in the detail pane; the list stays in the list pane.
                EXPECT_EQ(ui->primaryTop(), list);
                return std::dynamic_pointer_cast<TriggerView>(ui->secondaryTop());
            }
        }
        return nullptr;
    }

    // Going through a map drops the display order, and an absent value becomes an empty string, so
    // comparisons made with this helper cannot see either difference.
    static std::map<std::string, std::string> facts(const TriggerView& screen) {
        std::map<std::string, std::string> out;
        for (const auto& row : screen.properties()) out[row.label] = row.value.value_or("");
        return out;
    }

    // Picks lines of the "triggers" category that contain the given text. Callers check the number
    // of hits, so a line logged twice fails as surely as a missing one.
    std::vector<std::string> logLines(const std::string& part) const {
        std::vector<std::string> lines;
        for (const auto& m : oslog::LogRing::shared().snapshot()) {
            if (m.category == "triggers" && m.text.find(part) != std::string::npos) lines.push_back(m.text);
        }
        return lines;
    }

    // Asks the lamp's link and not the home's characteristic, so a changed value means that the
    // write got as far as the accessory.
    hk::Value lampValue() { return env.links->link(lampId)->value(onId); }
};

// Two rows show a dash for the next firing for different reasons: "Aérer" waits for a measured
// value, while "Nuit" has a time but is disabled.
TEST_F(AutomationsScreenTest, TheListShowsEachTriggerWithItsSwitchAndItsLastAndNextFiring) {
    openList();
    EXPECT_EQ(ui->barTitle(*list), "Automations");
    auto rows = shownRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Aérer");
    EXPECT_EQ(rows[0].times, "Last: never \xC2\xB7 Next: \xE2\x80\x94");  // it waits for a value, not a time
    EXPECT_TRUE(rows[0].on);
    EXPECT_EQ(rows[1].name, "Réveil");
    EXPECT_EQ(rows[1].times, "Last: today 07:00 \xC2\xB7 Next: tomorrow 07:00");
    // Sunset in Paris on 10 June is at 21:54 (local almanac); the trigger is half an hour before.
    EXPECT_EQ(rows[2].name, "Volets");
    // 21:54 less 30 minutes is 21:24. The pattern allows a minute either way for the rounding of
    // the solar calculation.
    EXPECT_TRUE(std::regex_match(rows[2].times, std::regex("Last: never \xC2\xB7 Next: today 21:2[345]"))) << rows[2].times;
    EXPECT_EQ(rows[3].name, "Nuit");
    EXPECT_EQ(rows[3].times, "Last: never \xC2\xB7 Next: \xE2\x80\x94");
    EXPECT_FALSE(rows[3].on);
}

// Replaces the home from SetUp before the list opens. The empty state is a row with a text, so the
// table still has one section and one row.
TEST_F(AutomationsScreenTest, AHomeWithoutTriggersSaysSo) {
    hk::testing::HomeBuilder empty("Vide");
    showHome(empty);
    openList();
    auto sections = ui->sections(*list->tableView());
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections[0].visibleRows.size(), 1u);
    EXPECT_EQ(sections[0].visibleRows[0].text, AutomationsView::emptyText);
}

// Switching off "Réveil" has to show in four places: the trigger object, the engine that arms it,
// the stored home, and the row's text.
TEST_F(AutomationsScreenTest, TheSwitchEnablesAndDisablesThroughThePlatformAndARefusalPutsItBack) {
    openList();
    auto* engine = manager->triggerEngine();
    ASSERT_NE(engine, nullptr);
    auto toggle = ui::testing::Driver::find<ui::Switch>(cellOf("Réveil"), "enabledSwitch");
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(ui->toggle(*toggle, false));
    EXPECT_FALSE(home->triggerWithIdentifier(alarmId)->isEnabled());
    EXPECT_FALSE(engine->isArmed(alarmId));
    EXPECT_FALSE(env.storage->snapshot().homes[0].triggers[1].isEnabled);
    // Disabling clears the next firing but keeps the last one, which is history.
    EXPECT_EQ(shownRow("Réveil")->times, "Last: today 07:00 \xC2\xB7 Next: \xE2\x80\x94");

    // The cell is looked up again for each switch, so the test does not depend on cells surviving
    // an update of the table.
    toggle = ui::testing::Driver::find<ui::Switch>(cellOf("Nuit"), "enabledSwitch");
    ASSERT_TRUE(ui->toggle(*toggle, true));
    EXPECT_TRUE(engine->isArmed(nightId));
    EXPECT_EQ(shownRow("Nuit")->times, "Last: never \xC2\xB7 Next: today 23:00");

    // The refusal is set for this one trigger. The gesture itself still succeeds, so the switch
    // has to be put back from the platform's answer, and the error goes to standard output.
    env.platform->faults().failWith(hk::Operation::enableTrigger, ventilateId,
                                    hk::Error::make(hk::ErrorCode::communicationFailure, "The hub did not answer."));
    toggle = ui::testing::Driver::find<ui::Switch>(cellOf("Aérer"), "enabledSwitch");
    ASSERT_TRUE(ui->toggle(*toggle, false));
    EXPECT_TRUE(home->triggerWithIdentifier(ventilateId)->isEnabled());
    EXPECT_TRUE(shownRow("Aérer")->on);
    EXPECT_EQ(printedLines(), std::vector<std::string>{"The hub did not answer."});
}

// With a known characteristic the texts name its accessory, add its unit and word a boolean power
// state as on or off.
TEST_F(AutomationsScreenTest, ATriggerScreenTellsItsEventsConditionAndActionsInPlainWords) {
    openList();
    auto screen = openTrigger("Aérer");
    ASSERT_TRUE(screen);
    EXPECT_EQ(ui->barTitle(*screen), "Aérer");
    EXPECT_EQ(facts(*screen), (std::map<std::string, std::string>{{"Name", "Aérer"},
                                                                  {"Enabled", "YES"},
                                                                  {"Last Fired", "never"},
                                                                  {"Next Firing", "\xE2\x80\x94"}}));
    using Section = TriggerView::TextSection;
    // The table has one more section than this list, because the facts come first:
    // textSections()[0] is table section 1, and the four text sections make five in all.
    EXPECT_EQ(screen->textSections(),
              (std::vector<Section>{
                  {"Starts When", {"Carbon dioxide level of Capteur CO2 rises above 850 ppm"}},
                  {"Ends When", {"Power state of Lampe becomes off"}},
                  {"Only If", {"Between 08:00 and 20:00"}},
                  {"Action Set \xE2\x80\x9C" "Allumer\xE2\x80\x9D", {"Sets power state of Lampe to on"}},
              }));
    // What is shown is what the table holds: the headers follow the facts.
    auto sections = ui->sections(*screen->tableView());
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[1].header, "Starts When");
    EXPECT_EQ(sections[4].visibleRows[0].text, "Sets power state of Lampe to on");

    screen = openTrigger("Réveil");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->textSections()[0], (Section{"Fires", {"From 2026-06-01 07:00, every day"}}));
    screen = openTrigger("Volets");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->textSections()[0], (Section{"Starts When", {"30 min before sunset"}}));
}

// The lamp is off before the run, so finding it on afterwards shows that the run did it. "Nuit"
// stays disabled, which is why its next firing is still a dash while its last one becomes noon.
TEST_F(AutomationsScreenTest, RunNowRunsTheActionSetsAsAFiringAndTheScreensShowIt) {
    openList();
    auto screen = openTrigger("Nuit");  // disabled: running it by hand still runs it
    ASSERT_TRUE(screen);
    ASSERT_EQ(lampValue(), hk::Value(hk::Number::fromBool(false)));
    ASSERT_TRUE(ui->tapBarButton("Run now"));
    EXPECT_EQ(lampValue(), hk::Value(hk::Number::fromBool(true)));
    EXPECT_EQ(logLines("Trigger \"Nuit\" fired on a request to run it now").size(), 1u);
    EXPECT_EQ(logLines("Trigger \"Nuit\", action set \"Allumer\": 1 of 1 writes succeeded").size(), 1u);
    // The screen was opened before the run, so the new time also shows that an open screen
    // refreshes itself.
    EXPECT_EQ(facts(*screen)["Last Fired"], "today 12:00");
    EXPECT_EQ(shownRow("Nuit")->times, "Last: today 12:00 \xC2\xB7 Next: \xE2\x80\x94");

    // A failed write is told on standard output.
    screen = openTrigger("Réveil");
    env.platform->faults().failWith(hk::Operation::write, onId,
                                    hk::Error::make(hk::ErrorCode::communicationFailure, "The lamp did not answer."));
    ASSERT_TRUE(ui->tapBarButton("Run now"));
    EXPECT_EQ(printedLines(), std::vector<std::string>{"The lamp did not answer."});
}

// Goes through the three outcomes in turn on one open screen: cancelled, refused by the platform,
// and carried out. Until the last one the trigger stays in the home.
TEST_F(AutomationsScreenTest, RemovalAsksForConfirmationNamingTheTrigger) {
    openList();
    auto screen = openTrigger("Aérer");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(ui->tapBarButton("Remove"));
    auto alert = ui->alert();
    ASSERT_TRUE(alert);
    // The literal is split after \x9C because the next letter, A, is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(alert->title(), "Remove \xE2\x80\x9C" "A\xC3\xA9rer\xE2\x80\x9D?");
    ASSERT_TRUE(ui->answerAlert("Cancel"));
    EXPECT_TRUE(home->triggerWithIdentifier(ventilateId));
    EXPECT_EQ(screen->trigger(), home->triggerWithIdentifier(ventilateId));

    // A refused removal leaves everything as it was.
    env.platform->faults().failWith(hk::Operation::removeTrigger, ventilateId,
                                    hk::Error::make(hk::ErrorCode::communicationFailure, "The hub did not answer."), 1);
    ASSERT_TRUE(ui->tapBarButton("Remove"));
    ASSERT_TRUE(ui->answerAlert("Remove"));
    EXPECT_TRUE(home->triggerWithIdentifier(ventilateId));
    EXPECT_TRUE(screen->trigger());
    EXPECT_EQ(printedLines(), std::vector<std::string>{"The hub did not answer."});

    // Nothing clears the fault set above. Its last argument limits it to one refusal, so this
    // attempt goes through.
    ASSERT_TRUE(ui->tapBarButton("Remove"));
    ASSERT_TRUE(ui->answerAlert("Remove"));
    EXPECT_FALSE(home->triggerWithIdentifier(ventilateId));
    EXPECT_FALSE(manager->triggerEngine()->isArmed(ventilateId));
    EXPECT_FALSE(screen->trigger());  // the detail pane is emptied
    EXPECT_EQ(ui->sections(*screen->tableView()).size(), 0u);
    EXPECT_FALSE(shownRow("Aérer"));
    EXPECT_EQ(shownRows().size(), 3u);
}

TEST_F(AutomationsScreenTest, TheOpenScreensFollowFiringsAndChangesMadeElsewhere) {
    openList();
    // The CO2 level crosses 850 inside the time window: the trigger fires on its own.
    env.links->link(sensorId)->pushValue(co2Id, hk::Number::fromDouble(900));
    // The reading comes from the accessory and not from a tap, so the pending work has to run
    // before the lamp and the row are checked.
    ui->settle();
    EXPECT_EQ(lampValue(), hk::Value(hk::Number::fromBool(true)));
    EXPECT_EQ(shownRow("Aérer")->times, "Last: today 12:00 \xC2\xB7 Next: \xE2\x80\x94");

    // Another device disables one trigger and removes the one whose screen is open.
    auto screen = openTrigger("Volets");
    ASSERT_TRUE(screen);
    // The change goes in through the platform, as one made on another device would. It concerns a
    // trigger other than the open one, so the list has to follow while the open screen keeps its
    // trigger.
    env.platform->applyExternalChange(hk::change::TriggerEnabled{home->uniqueIdentifier(), alarmId, false});
    ui->settle();
    EXPECT_FALSE(shownRow("Réveil")->on);
    EXPECT_TRUE(screen->trigger());
    env.platform->applyExternalChange(hk::change::TriggerRemoved{home->uniqueIdentifier(), shuttersId});
    ui->settle();
    // The screen has to let go of a trigger that was removed elsewhere, just as after a removal
    // made on the screen itself.
    EXPECT_FALSE(screen->trigger());
    EXPECT_FALSE(shownRow("Volets"));
}

// The window is narrowed before the list opens. The row is tapped directly, since openTrigger
// looks in the detail pane. Row 0 is "Aérer", the trigger added first.
TEST_F(AutomationsScreenTest, InANarrowWindowATriggerOpensOnTheListsStackAndRemovalGoesBackToTheList) {
    ASSERT_TRUE(ui->narrow());
    openList();
    auto tapped = ui->tapRow(*list->tableView(), {0, 0});
    ASSERT_TRUE(tapped) << tapped.error();
    auto screen = std::dynamic_pointer_cast<TriggerView>(ui->frontTop());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->trigger(), home->triggerWithIdentifier(ventilateId));
    ASSERT_TRUE(ui->tapBarButton("Remove"));
    ASSERT_TRUE(ui->answerAlert("Remove"));
    // In this layout the removal closes the trigger's screen and uncovers the list, where the wide
    // layout leaves an emptied detail pane.
    EXPECT_EQ(ui->frontTop(), list);
    EXPECT_FALSE(shownRow("Aérer"));
}

}  // namespace
}  // namespace Domivo::testing
