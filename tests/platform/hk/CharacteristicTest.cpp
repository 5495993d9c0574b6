/*
 * Tests reading, writing, renaming, identifying and removing home objects, with fake links in
 * place of real devices. A request only starts the work: its completion is called while env.run()
 * runs, so results are checked after that. The refusal table feeds one parameterised test, which
 * arranges a fault, starts the home, makes one call and checks that nothing changed. The remaining
 * tests check that the object, the link's list of calls and the stored snapshot agree after a
 * success or a removal.
 */
#include "Fixture.h"

#include <functional>

using hktest::HomeFixture;
using hktest::Outcome;

namespace {

// One refused request. arrange runs before start(), so it works on the storage and links in env;
// call runs afterwards and may use objects such as lamp or on. call must pass its completion on so
// that it is called exactly once.
struct RefusalCase {
    const char* name;
    std::function<void(HomeFixture&)> arrange;
    std::function<void(HomeFixture&, hk::Completion)> call;
    hk::ErrorCode expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public HomeFixture, public ::testing::WithParamInterface<RefusalCase> {};

void nothing(HomeFixture&) {}
// The lamp's device, made ahead of the home manager so that it can be scripted first.
std::shared_ptr<hk::testing::FakeLink> lampDevice(HomeFixture& f) {
    // The cast is not checked at run time, so the factory has to make FakeLink objects. Scripting
    // a link here has an effect only because the home uses the same link for this accessory after
    // start().
    return std::static_pointer_cast<hk::testing::FakeLink>(
        f.env.links->makeLink(f.env.storage->snapshot().homes[0].accessories[0]));
}
void offline(HomeFixture& f) { lampDevice(f)->setReachable(false); }

// The rows cover refusals that come from the characteristic's properties, from an unreachable or
// missing device, from an error the device reports, and from rules on names and on what may be
// removed.
const RefusalCase refusals[] = {
    {"writeReadOnly", nothing, [](HomeFixture& f, hk::Completion d) { f.name->writeValue(hk::Value(std::string("X")), d); },
     hk::ErrorCode::readOnlyCharacteristic},
    {"readWriteOnly",
     [](HomeFixture& f) {
         // A characteristic that is writable only (like identify).
         auto& c = f.env.storage->mutableSnapshot().homes[0].accessories[0].services[0].characteristics[0];
         // This edits the stored record of the characteristic that the fixture calls on. It has to
         // happen before start(), as the objects take their properties from storage.
         c.properties = {hk::Property::writable};
     },
     [](HomeFixture& f, hk::Completion d) { f.on->readValue(d); }, hk::ErrorCode::writeOnlyCharacteristic},
    {"notifyWithoutEvents", nothing, [](HomeFixture& f, hk::Completion d) { f.name->enableNotification(true, d); },
     hk::ErrorCode::notificationNotSupported},
    {"readOffline", offline, [](HomeFixture& f, hk::Completion d) { f.on->readValue(d); }, hk::ErrorCode::accessoryNotReachable},
    {"writeOffline", offline, [](HomeFixture& f, hk::Completion d) { f.on->writeValue(hk::Number::fromBool(true), d); },
     hk::ErrorCode::accessoryNotReachable},
    {"notifyOffline", offline, [](HomeFixture& f, hk::Completion d) { f.on->enableNotification(true, d); },
     hk::ErrorCode::accessoryNotReachable},
    {"identifyOffline", offline, [](HomeFixture& f, hk::Completion d) { f.lamp->identify(d); },
     hk::ErrorCode::accessoryNotReachable},
    {"readWithoutDevice", [](HomeFixture& f) { f.env.links->withoutDevice(f.lampId); },
     [](HomeFixture& f, hk::Completion d) { f.on->readValue(d); }, hk::ErrorCode::accessoryNotReachable},
    {"identifyUnsupported",
     [](HomeFixture& f) { f.env.storage->mutableSnapshot().homes[0].accessories[0].supportsIdentify = false; },
     [](HomeFixture& f, hk::Completion d) { f.lamp->identify(d); }, hk::ErrorCode::notSupported},
    {"deviceRefusesWrite",
     [](HomeFixture& f) {
         // The error scripted on the link must reach the caller with its code unchanged, which is
         // why the expected code is the same one.
         lampDevice(f)->setFailure(hk::testing::FakeLink::Op::write,
                                       hk::Error::make(hk::ErrorCode::invalidParameter, "Out of range."));
     },
     [](HomeFixture& f, hk::Completion d) { f.brightness->writeValue(hk::Number::fromInt(500), d); },
     hk::ErrorCode::invalidParameter},
    {"deviceRefusesRead",
     [](HomeFixture& f) {
         lampDevice(f)->setFailure(hk::testing::FakeLink::Op::read, hk::Error::make(hk::ErrorCode::readFailed, "Busy."));
     },
     [](HomeFixture& f, hk::Completion d) { f.brightness->readValue(d); }, hk::ErrorCode::readFailed},
    {"renameAccessoryEmpty", nothing, [](HomeFixture& f, hk::Completion d) { f.lamp->updateName("", d); },
     hk::ErrorCode::nameInvalid},
    {"renameServiceBlank", nothing, [](HomeFixture& f, hk::Completion d) { f.bulb->updateName(" \t", d); },
     hk::ErrorCode::nameInvalid},
    {"deviceRefusesRename",
     [](HomeFixture& f) {
         // The device is reachable but fails, so the rename is refused and the old name stays. An
         // unreachable device is treated differently: there the rename succeeds without it.
         lampDevice(f)->setFailure(hk::testing::FakeLink::Op::rename, hk::Error::make(hk::ErrorCode::timedOut, "Slow."));
     },
     [](HomeFixture& f, hk::Completion d) { f.lamp->updateName("Lampe 2", d); }, hk::ErrorCode::timedOut},
    {"bridgedAccessoryAlone", nothing,
     [](HomeFixture& f, hk::Completion d) { f.home->removeAccessory(f.home->accessoryWithIdentifier(f.bridgedAId), d); },
     hk::ErrorCode::invalidParameter},
    {"roomForEntireHome", nothing,
     [](HomeFixture& f, hk::Completion d) { f.home->removeRoom(f.home->roomForEntireHome(), d); },
     hk::ErrorCode::invalidParameter},
    {"actionSetNameInUse", nothing,
     [](HomeFixture& f, hk::Completion d) {
         // addActionSet reports a set and an error, while a row needs a plain completion. The
         // lambda checks that no set came back and passes on the error; it holds its own copy of
         // d, as it runs after this call has returned.
         f.home->addActionSet("Ambiance Zen", [d](std::shared_ptr<hk::ActionSet> set, hk::OptionalError e) {
             EXPECT_FALSE(set);
             d(e);
         });
     },
     hk::ErrorCode::nameInUse},
};

}  // namespace

TEST_P(RefusalTest, IsRefusedWithAClearErrorAndChangesNothing) {
    const RefusalCase& c = GetParam();
    c.arrange(*this);
    start();
    // Taken after arrange and start(), so changes made by arrange itself do not count as a change
    // caused by the refused call.
    auto before = env.storage->snapshot();
    auto valueBefore = brightness->value();
    auto nameBefore = lamp->name();
    Outcome outcome;
    c.call(*this, outcome.completion());
    // Even a refusal that could be decided at once is not reported from inside the call, so a
    // caller can rely on its completion running later.
    EXPECT_EQ(outcome.calls, 0);
    env.run();
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.code(), c.expected);
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.error->localizedDescription().empty());
    EXPECT_EQ(env.storage->snapshot(), before);
    EXPECT_EQ(brightness->value(), valueBefore);
    EXPECT_EQ(lamp->name(), nameBefore);
    // Matters most for the notification rows: a refused request to enable must not leave the flag
    // set.
    EXPECT_FALSE(on->isNotificationEnabled());
}

// Uses the row's name as test suffix instead of an index. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(HomeFixture, ReadAndWriteGoThroughTheDeviceAndKeepTheValue) {
    start();
    auto link = linkOf(lampId);
    // Changes the value on the device only; the characteristic keeps its 50 until a read fetches
    // the new one.
    link->setValue(brightnessId, hk::Number::fromInt(33));
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(50)));  // until read
    Outcome read;
    brightness->readValue(read.completion());
    env.run();
    EXPECT_TRUE(read.succeeded());
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(33)));

    Outcome written;
    brightness->writeValue(hk::Number::fromInt(64), written.completion());
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(33)));  // not before the device took it
    env.run();
    EXPECT_TRUE(written.succeeded());
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(64)));
    EXPECT_EQ(link->value(brightnessId), hk::Value(hk::Number::fromInt(64)));
    EXPECT_EQ(env.storage->snapshot().homes[0].accessories[0].services[0].characteristics[1].value,
              hk::Value(hk::Number::fromInt(64)));
    // The exact list shows one read and one write: asking for value() does not go to the device,
    // and a write is not followed by a read to confirm it.
    EXPECT_EQ(link->calls(), (std::vector<std::string>{"read " + brightnessId.toString(),
                                                       "write " + brightnessId.toString() + " 64"}));
}

TEST_F(HomeFixture, RenamingAnUnreachableAccessoryKeepsTheNameWithoutTheDevice) {
    start();
    auto link = linkOf(lampId);
    link->setReachable(false);
    Outcome renamed;
    lamp->updateName("Lampe du salon", renamed.completion());
    env.run();
    EXPECT_TRUE(renamed.succeeded());
    EXPECT_EQ(lamp->name(), "Lampe du salon");
    // The new name is kept on this side and nothing is sent, which is why the rename can succeed
    // while the device is away.
    EXPECT_TRUE(link->calls().empty());

    link->setReachable(true);
    Outcome again;
    bulb->updateName("Plafonnier", again.completion());
    env.run();
    EXPECT_TRUE(again.succeeded());
    // Only the service rename is in the list. The accessory name set while the device was
    // unreachable has not been sent after it came back.
    EXPECT_EQ(link->calls(), std::vector<std::string>{"renameService " + bulbId.toString() + " Plafonnier"});
}

TEST_F(HomeFixture, ObjectsOfARemovedAccessoryAnswerNotFound) {
    start();
    Outcome removed;
    home->removeAccessory(lamp, removed.completion());
    env.run();
    ASSERT_TRUE(removed.succeeded());
    // The test still holds pointers to the removed objects, so they remain valid to call. They
    // must answer with an error through the completion, as their accessory is no longer in the
    // home.
    Outcome read, renamed, identify;
    on->readValue(read.completion());
    bulb->updateName("X", renamed.completion());
    lamp->identify(identify.completion());
    env.run();
    EXPECT_EQ(read.code(), hk::ErrorCode::objectNotFound);
    EXPECT_EQ(renamed.code(), hk::ErrorCode::objectNotFound);
    EXPECT_EQ(identify.code(), hk::ErrorCode::objectNotFound);
    EXPECT_TRUE(zen->actions().empty()) << "actions on the removed accessory go with it";
    Outcome twice;
    // Removing the same accessory again is an error, not a silent success.
    home->removeAccessory(lamp, twice.completion());
    env.run();
    EXPECT_EQ(twice.code(), hk::ErrorCode::objectNotFound);
}

TEST_F(HomeFixture, RemovingABridgeTakesItsBridgedAccessoriesAlong) {
    start();
    Outcome removed;
    home->removeAccessory(bridge, removed.completion());
    env.run();
    ASSERT_TRUE(removed.succeeded());
    // The home keeps the other accessories in their order; the bridge and those behind it are
    // gone, though only the bridge was passed in.
    EXPECT_EQ(home->accessories(), (std::vector<std::shared_ptr<hk::Accessory>>{lamp, sensor}));
    EXPECT_EQ(env.storage->snapshot().homes[0].accessories.size(), 2u);
    // The link of a bridged accessory must learn of the removal as well, not just that of the
    // bridge.
    EXPECT_TRUE(linkOf(bridgedAId)->removedFromHome());
    // cuisine must not go on listing accessories that have left the home.
    EXPECT_TRUE(cuisine->accessories().empty());
}
