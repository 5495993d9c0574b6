/*
 * Checks which delegate events follow from a change, when they arrive and what the model and
 * storage hold afterwards. A table of cases drives one parameterised test: it starts the home,
 * triggers a change, runs the loop and compares the recorded event strings. Changes come from
 * three sides: the device's link, an external storage change, or a call on the home's own objects,
 * which should produce no event. The remaining tests follow sequences that a table can't express,
 * such as notifications being switched while values arrive. Events are delivered on the loop, so
 * env.run() has to come before the recorder is read.
 */
#include "Fixture.h"

#include "platform/hk/Platform.h"

#include <functional>

using hktest::HomeFixture;
using hktest::Outcome;
using Strings = std::vector<std::string>;

namespace {

// The name also becomes part of the test's name, so it must be unique in the table and made of
// characters GoogleTest accepts there, such as letters and digits.
struct EventCase {
    const char* name;
    std::function<void(HomeFixture&)> cause;
    Strings expected;
};

// GoogleTest finds this through the argument's namespace and uses it when it prints the parameter;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// The fixture is not itself parameterised, so this adds GetParam() to it for TEST_P while keeping
// its members and start().
class DelegateEventTest : public HomeFixture, public ::testing::WithParamInterface<EventCase> {};

// Applies a change as if it came from another device. The loop must run before this returns,
// because the completion writes to the local outcome. Checking the result here shows a refused
// change as its own error and not just as a missing event.
void external(HomeFixture& f, hk::StorageChange change) {
    Outcome outcome;
    f.env.platform->applyExternalChange(std::move(change), outcome.completion());
    f.env.run();
    EXPECT_TRUE(outcome.succeeded()) << (outcome.error ? outcome.error->fullDescription() : "");
}

// The lambdas read identifiers and objects from the fixture only when they are called, which the
// test does after start(). An empty list of expected events means that nothing at all may be
// recorded.
const EventCase eventCases[] = {
    // What devices report.
    {"deviceGoesOffline", [](HomeFixture& f) { f.linkOf(f.lampId)->setReachable(false); },
     {"accessoryDidUpdateReachability Lampe NO"}},
    {"deviceRenamesItself", [](HomeFixture& f) { f.linkOf(f.lampId)->deviceRenamed("Lampe 2"); },
     {"accessoryDidUpdateName Lampe 2"}},
    {"deviceChangesServices",
     [](HomeFixture& f) {
         // The reported list is the device's complete set of services, and this one no longer
         // holds the bulb. Still, one event for the accessory is expected, not one per service
         // added or lost.
         hk::ServiceRecord s;
         s.uniqueIdentifier = hk::Uuid::random();
         s.serviceType = hk::ServiceType::outlet;
         s.name = "Prise USB";
         f.linkOf(f.lampId)->deviceServicesChanged({s});
     },
     {"accessoryDidUpdateServices Lampe"}},
    {"deviceReportsAFault",
     [](HomeFixture& f) { f.linkOf(f.lampId)->deviceError(hk::Error::make(hk::ErrorCode::communicationFailure, "Lost")); },
     {"didEncounterErrorForAccessory Lampe Lost"}},
    // Changes made elsewhere (another device sharing the homes).
    {"roomAddedElsewhere", [](HomeFixture& f) { external(f, hk::change::RoomAdded{f.builder.id(), {hk::Uuid::random(), "Bureau"}}); },
     {"didAddRoom Bureau"}},
    {"roomRenamedElsewhere", [](HomeFixture& f) { external(f, hk::change::RoomRenamed{f.builder.id(), f.salonId, "Séjour"}); },
     {"didUpdateNameForRoom Séjour"}},
    {"roomRemovedElsewhere", [](HomeFixture& f) { external(f, hk::change::RoomRemoved{f.builder.id(), f.salonId}); },
     {"didRemoveRoom Salon"}},
    {"accessoryMovedElsewhere",
     [](HomeFixture& f) { external(f, hk::change::AccessoryRoomChanged{f.builder.id(), f.lampId, f.cuisineId}); },
     {"didUpdateRoomForAccessory Cuisine Lampe"}},
    {"accessoryAddedElsewhere",
     [](HomeFixture& f) {
         hk::AccessoryRecord a;
         a.uniqueIdentifier = hk::Uuid::random();
         a.name = "Ventilateur";
         a.categoryType = hk::CategoryType::fan;
         external(f, hk::change::AccessoriesAdded{f.builder.id(), {a}});
     },
     {"didAddAccessory Ventilateur"}},
    {"accessoryRemovedElsewhere",
     [](HomeFixture& f) { external(f, hk::change::AccessoriesRemoved{f.builder.id(), {f.sensorId}}); },
     {"didRemoveAccessory Capteur CO2"}},
    {"serviceRenamedElsewhere",
     [](HomeFixture& f) { external(f, hk::change::ServiceRenamed{f.builder.id(), f.lampId, f.bulbId, "Plafonnier"}); },
     {"didUpdateNameForService Lampe Plafonnier"}},
    {"primaryHomeSetElsewhere", [](HomeFixture& f) { external(f, hk::change::PrimaryHomeSet{f.builder.id()}); },
     {"homeManagerDidUpdatePrimaryHome"}},
    // Changes made through this manager are confirmed by their completions, not echoed.
    {"ownAccessoryRename", [](HomeFixture& f) { f.lamp->updateName("Lampe 2", {}); }, {}},
    {"ownServiceRename", [](HomeFixture& f) { f.bulb->updateName("Plafonnier", {}); }, {}},
    {"ownRoomChanges",
     [](HomeFixture& f) {
         // None of these calls passes a completion. The loop runs before the last step so that the
         // rename, the addition and the move are done by the time the room is removed.
         f.home->renameRoom(f.salon, "Séjour", {});
         f.home->addRoom("Bureau", {});
         f.home->assignAccessory(f.lamp, f.cuisine, {});
         f.env.run();
         f.home->removeRoom(f.salon, {});
     },
     {}},
    {"ownAccessoryRemoval", [](HomeFixture& f) { f.home->removeAccessory(f.lamp, {}); }, {}},
};

}  // namespace

TEST_P(DelegateEventTest, EachChangeTellsItsOwnEventOnceAndLater) {
    const EventCase& c = GetParam();
    start();
    // Drops whatever start() may have recorded, so that only the events of the case itself are
    // compared.
    recorder->clear();
    c.cause(*this);
    env.run();
    // Compares the whole list, so an extra event or a different order fails as well. take() also
    // empties the recorder, which the check after the second run relies on.
    EXPECT_EQ(recorder->take(), c.expected);
    env.run();
    EXPECT_TRUE(recorder->events().empty()) << "an event came twice";
}

INSTANTIATE_TEST_SUITE_P(Changes, DelegateEventTest, ::testing::ValuesIn(eventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(HomeFixture, DeviceEventsArePostedAndChangeTheModelFirst) {
    start();
    auto link = linkOf(lampId);
    // The loop has not run when the next two checks are made: the model already has the new state,
    // while the event is still waiting.
    link->setReachable(false);
    EXPECT_FALSE(lamp->isReachable());
    EXPECT_TRUE(recorder->events().empty());  // the delegate hears later, on the loop
    link->setReachable(false);                // no change: no event
    env.run();
    EXPECT_EQ(recorder->take(), Strings{"accessoryDidUpdateReachability Lampe NO"});
    link->setReachable(true);
    env.run();
    EXPECT_EQ(recorder->take(), Strings{"accessoryDidUpdateReachability Lampe YES"});

    link->deviceRenamed("Lampe 2");
    env.run();
    EXPECT_EQ(env.storage->snapshot().homes[0].accessories[0].name, "Lampe 2");  // kept, like any rename
}

TEST_F(HomeFixture, ChangedServicesKeepTheObjectsThatStay) {
    start();
    // Edits a copy of the stored services, so identifiers stay the same for what remains. The
    // model can then tell a renamed service from a new one.
    auto services = env.storage->snapshot().homes[0].accessories[0].services;
    services[0].name = "Ampoule renommée";
    services[0].characteristics.pop_back();  // the name characteristic goes
    hk::ServiceRecord added;
    added.uniqueIdentifier = hk::Uuid::random();
    added.serviceType = hk::ServiceType::switchService;
    added.name = "Interrupteur";
    services.push_back(added);
    linkOf(lampId)->deviceServicesChanged(services);
    env.run();
    // Asserted because the lines below index both services.
    ASSERT_EQ(lamp->services().size(), 2u);
    EXPECT_EQ(lamp->services()[0], bulb);
    EXPECT_EQ(bulb->name(), "Ampoule renommée");
    // Compares shared pointers: the two characteristics still listed must be the same objects as
    // before, in the same order, with the dropped one gone.
    EXPECT_EQ(bulb->characteristics(), (std::vector<std::shared_ptr<hk::Characteristic>>{on, brightness}));
    EXPECT_EQ(lamp->services()[1]->localizedDescription(), "Switch");
    EXPECT_EQ(env.storage->snapshot().homes[0].accessories[0].services, services);
}

TEST_F(HomeFixture, ValueEventsReachTheDelegateOnlyWhileNotificationsAreOn) {
    start();
    auto link = linkOf(lampId);
    link->pushValue(brightnessId, hk::Number::fromInt(60));
    env.run();
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(60)));  // the value follows the device anyway
    EXPECT_TRUE(recorder->events().empty());

    // The outcome must outlive the env.run() below, since its completion is called from there.
    Outcome enabled;
    brightness->enableNotification(true, enabled.completion());
    env.run();
    ASSERT_TRUE(enabled.succeeded());
    EXPECT_TRUE(brightness->isNotificationEnabled());
    EXPECT_TRUE(link->notificationsEnabled(brightnessId));
    link->pushValue(brightnessId, hk::Number::fromInt(70));
    // Notifications are enabled per characteristic: both values are pushed on the same link, but
    // only the brightness may appear in the list.
    link->pushValue(onId, hk::Number::fromBool(true));  // its notifications are off
    env.run();
    EXPECT_EQ(recorder->take(), Strings{"didUpdateValueForCharacteristic Lampe Ampoule Brightness 70"});

    // An event still on its way when the switch-off is confirmed is not delivered.
    Outcome disabled;
    brightness->enableNotification(false, disabled.completion());
    // Pushed after the switch-off was requested but before the loop has run to confirm it. The
    // value 80 reaches the model, yet no event is delivered.
    link->pushValue(brightnessId, hk::Number::fromInt(80));
    env.run();
    EXPECT_TRUE(disabled.succeeded());
    EXPECT_FALSE(brightness->isNotificationEnabled());
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(80)));
    link->pushValue(brightnessId, hk::Number::fromInt(90));
    env.run();
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(HomeFixture, DelegatesAreHeldWeaklyAndReplaceable) {
    start();
    auto second = std::make_shared<hk::testing::DelegateRecorder>();
    // Replaces the recorder for this accessory, so the rename below must reach the second delegate
    // and not the first.
    lamp->setDelegate(second);
    linkOf(lampId)->deviceRenamed("Lampe 2");
    env.run();
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(second->take(), Strings{"accessoryDidUpdateName Lampe 2"});

    // This was the last strong reference. Because the accessory holds its delegate weakly,
    // delegate() is now empty and the next rename only updates the model.
    second.reset();  // gone: nobody hears, nothing breaks
    EXPECT_FALSE(lamp->delegate());
    linkOf(lampId)->deviceRenamed("Lampe 3");
    env.run();
    EXPECT_EQ(lamp->name(), "Lampe 3");
}

TEST_F(HomeFixture, ARemovedAccessoryHearsNothingMoreFromItsDevice) {
    start();
    // Taken before the removal and kept, so the test can still act as the device once the
    // accessory has left the home.
    auto link = linkOf(sensorId);
    Outcome removed;
    home->removeAccessory(sensor, removed.completion());
    env.run();
    ASSERT_TRUE(removed.succeeded());
    // The removal works in both directions: the link is told that it has left the home, and the
    // accessory no longer refers to one.
    EXPECT_TRUE(link->removedFromHome());
    EXPECT_FALSE(sensor->home());
    link->setReachable(false);
    link->pushValue(co2Id, hk::Number::fromDouble(900));
    env.run();
    EXPECT_TRUE(recorder->events().empty());
}
