/*
 * Follows the setup of an accessory from the request to show a sheet, through the user's choice or
 * cancellation, to the accessory in the home and the completion. A fake presenter stands for the
 * sheet: begin() opens a request, the test answers it with choose() or cancel(), and env.run()
 * lets the flow finish. The recorder keeps what the home's delegate heard, which shows the order
 * of events and completion. The later fixture adds a device that checks its code itself, where
 * pairing is a separate step before the choice and must be undone if the flow ends without
 * success.
 */
#include "Fixture.h"

#include "platform/hk/Platform.h"

using hktest::Outcome;
using Strings = std::vector<std::string>;

namespace {

// Makes a new random id on each call, so a test must take the id from the offer and cannot get it
// by calling this again.
hk::NearbyAccessory nearbyLamp() {
    hk::NearbyAccessory n;
    n.displayName = "Lampe de chevet";
    n.category = hk::AccessoryCategory(hk::CategoryType::lightbulb);
    n.setupCode = "123-45-678";
    n.accessory.uniqueIdentifier = hk::Uuid::random();
    n.accessory.name = "Lampe de chevet";
    n.accessory.categoryType = hk::CategoryType::lightbulb;
    n.accessory.deviceKind = "lightbulb";
    return n;
}

hk::NearbyAccessory nearbyBridge() {
    hk::NearbyAccessory n;
    n.displayName = "Passerelle";
    n.category = hk::AccessoryCategory(hk::CategoryType::bridge);
    n.setupCode = "876-54-321";
    n.accessory.uniqueIdentifier = hk::Uuid::random();
    n.accessory.name = "Passerelle";
    n.accessory.categoryType = hk::CategoryType::bridge;
    // These are not offered separately. They come into the home together with the bridge, in this
    // order.
    for (const char* name : {"Capteur porte", "Capteur fenêtre", "Détecteur"}) {
        hk::AccessoryRecord b;
        b.uniqueIdentifier = hk::Uuid::random();
        b.name = name;
        b.categoryType = hk::CategoryType::sensor;
        n.bridgedAccessories.push_back(b);
    }
    return n;
}

// The setup code of its two accessories is known beforehand and compared by the platform. The
// counters belong to the flow started last by begin().
class SetupFlowTest : public hktest::HomeFixture {
public:
    void SetUp() override {
        // The order fixes the positions in the sheet: offered(0) is the lamp and offered(1) the
        // bridge, unless a derived fixture has put a device in front.
        env.links->addNearby(nearbyLamp());
        env.links->addNearby(nearbyBridge());
        start();
        recorder->clear();
    }

    // Starts the flow; the completion notes what the home delegate had heard by then.
    void begin() {
        home->addAndSetupAccessories([this](hk::OptionalError error) {
            ++calls;
            result = error;
            // Copied at the moment of the completion. Events recorded afterwards do not appear
            // here, so a test can prove that the delegate was told first.
            heardBeforeCompletion = recorder->events();
        });
    }

    // Reads the newest request, so begin() must have been called before. After a second request
    // the same index can mean another accessory.
    const hk::NearbyAccessory& offered(std::size_t i) { return env.presenter->requests().back().accessories.at(i); }

    // Adds up over several flows, so a test that calls begin() in a loop has to set it back to
    // zero.
    int calls = 0;
    hk::OptionalError result;
    Strings heardBeforeCompletion;
};

}  // namespace

TEST_F(SetupFlowTest, TheSheetOffersTheNearbyAccessoriesAndTheRooms) {
    begin();
    // Must stop the test on failure, since the next line takes the last request and there would be
    // none.
    ASSERT_TRUE(env.presenter->isShowing());
    const auto& request = env.presenter->requests().back();
    EXPECT_EQ(request.home, home);
    ASSERT_EQ(request.accessories.size(), 2u);
    EXPECT_EQ(request.accessories[0].displayName, "Lampe de chevet");
    EXPECT_EQ(request.accessories[0].setupCode, "123-45-678");
    // The room for the entire home comes first, then the home's own rooms in their order.
    EXPECT_EQ(request.rooms, (std::vector<std::shared_ptr<hk::Room>>{home->roomForEntireHome(), salon, cuisine}));
    env.run();
    EXPECT_EQ(calls, 0) << "nothing completes while the sheet is open";
}

TEST_F(SetupFlowTest, ChosenAccessoryJoinsTheHomeInItsRoomThenTheCompletionReportsSuccess) {
    begin();
    // The code is given without its dashes while the accessory has "123-45-678". Both have the
    // same eight digits and must count as equal.
    env.presenter->choose({offered(0).accessory.uniqueIdentifier, "12345678", salon});
    EXPECT_EQ(calls, 0);
    env.run();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(result);
    // The delegate hears of the accessory before the completion runs, so a caller can already rely
    // on the updated home there.
    EXPECT_EQ(heardBeforeCompletion, Strings{"didAddAccessory Lampe de chevet"});
    auto added = home->accessories().back();
    EXPECT_EQ(added->name(), "Lampe de chevet");
    EXPECT_EQ(added->room(), salon);
    EXPECT_EQ(added->home(), home);
    EXPECT_TRUE(env.links->link(added->uniqueIdentifier())) << "the device was linked";
    // The chosen room must reach the stored record too, or the accessory would change rooms at the
    // next start.
    EXPECT_EQ(env.storage->snapshot().homes[0].accessories.back().roomIdentifier, salonId);

    // It is no longer offered.
    home->addAndSetupAccessories({});
    ASSERT_EQ(env.presenter->requests().back().accessories.size(), 1u);
    EXPECT_EQ(offered(0).displayName, "Passerelle");
    // Closes the second sheet, which was opened only to look at its offer, and lets its flow end
    // within the test.
    env.presenter->cancel();
    env.run();
}

TEST_F(SetupFlowTest, ABridgeJoinsWithTheAccessoriesBehindIt) {
    begin();
    // No room is chosen here. The accessories behind the bridge then report the room for the
    // entire home, as the loop at the end checks.
    env.presenter->choose({offered(1).accessory.uniqueIdentifier, "876-54-321", nullptr});
    env.run();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(heardBeforeCompletion, (Strings{"didAddAccessory Passerelle", "didAddAccessory Capteur porte",
                                              "didAddAccessory Capteur fenêtre", "didAddAccessory Détecteur"}));
    // The home starts with five accessories; one bridge and three behind it make nine. New ones go
    // to the end, so the bridge has index 5 and the others 6 to 8.
    ASSERT_EQ(home->accessories().size(), 9u);
    auto bridgeAdded = home->accessories()[5];
    ASSERT_TRUE(bridgeAdded->uniqueIdentifiersForBridgedAccessories());
    EXPECT_EQ(bridgeAdded->uniqueIdentifiersForBridgedAccessories()->size(), 3u);
    EXPECT_FALSE(bridgeAdded->isBridged());
    for (std::size_t i = 6; i < 9; ++i) {
        EXPECT_TRUE(home->accessories()[i]->isBridged());
        EXPECT_EQ(home->accessories()[i]->room(), home->roomForEntireHome());
    }
}

// However the flow fails, the home, the storage and the delegate must see nothing of it. The rows
// share one home, which works because none of them may change it.
TEST_F(SetupFlowTest, CancelledOrWrongCodeAddsNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> code;  // none: cancel
        hk::ErrorCode expected;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, hk::ErrorCode::cancelled},
        {"wrong code", "123-45-679", hk::ErrorCode::incorrectSetupCode},
        {"empty code", "", hk::ErrorCode::incorrectSetupCode},
    };
    auto before = env.storage->snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        begin();
        if (c.code) {
            env.presenter->choose({offered(0).accessory.uniqueIdentifier, *c.code, salon});
        } else {
            env.presenter->cancel();
        }
        env.run();
        ASSERT_EQ(calls, 1);
        ASSERT_TRUE(result);
        // An error keeps its code as a long, so the enumerator has to be converted for the
        // comparison.
        EXPECT_EQ(result->code, static_cast<long>(c.expected));
        EXPECT_EQ(home->accessories().size(), 5u);
        EXPECT_EQ(env.storage->snapshot(), before);
        EXPECT_TRUE(recorder->events().empty());
    }
}

TEST(SetupFlow, WithoutASheetTheFlowIsNotAvailable) {
    hk::testing::TestPlatform env;
    // Builds its own platform instead of using the fixture, whose presenter is in place. With no
    // presenter the flow must still answer the caller, with notSupported.
    env.platform->setSetupPresenter(nullptr);
    hk::testing::HomeBuilder builder("Maison");
    builder.installIn(*env.storage);
    auto manager = env.makeManager();
    Outcome outcome;
    manager->primaryHome()->addAndSetupAccessories(outcome.completion());
    env.run();
    EXPECT_EQ(outcome.code(), hk::ErrorCode::notSupported);
}

// A device that checks its code itself: the sheet pairs through the provider, and what the
// device gave joins the home; a pairing the user does not finish is undone.
class DeviceCheckedSetupFlowTest : public SetupFlowTest {
public:
    // Prepares the device before calling the base SetUp. Being added first, it is at offered(0),
    // and the lamp and the bridge move back by one.
    void SetUp() override {
        hk::NearbyAccessory device;
        device.displayName = "Hub";
        device.category = hk::AccessoryCategory(hk::CategoryType::bridge);
        device.accessory.uniqueIdentifier = hk::Uuid::random();
        device.pairsWithCode = true;
        env.links->addNearby(device);
        // The device keeps its id through pairing, which ties the paired result to the offer the
        // user chose. Its name is different on purpose, to show which of the two the home takes
        // over.
        paired.accessory.uniqueIdentifier = device.accessory.uniqueIdentifier;
        paired.accessory.name = "Hub 2F1A";
        paired.accessory.categoryType = hk::CategoryType::bridge;
        paired.accessory.deviceKind = "network";
        hk::AccessoryRecord lamp;
        lamp.uniqueIdentifier = hk::Uuid::random();
        lamp.name = "Hub Lamp";
        lamp.categoryType = hk::CategoryType::lightbulb;
        paired.bridgedAccessories.push_back(lamp);
        env.links->setPairing([this](const hk::PairingTarget& target, const std::string& code,
                                     hk::AccessoryLinkProvider::PairCompletion done) {
            targets.push_back(target);
            // Answers through the loop, as a real device would answer later. The code and the
            // callback are captured by value because the references passed in may be gone when the
            // task runs.
            env.loop.post([this, code, done] {
                if (code == "031-45-154") return done(paired, std::nullopt);
                done(std::nullopt, hk::Error::make(hk::ErrorCode::incorrectSetupCode, "wrong"));
            });
        });
        SetupFlowTest::SetUp();
    }

    // Pairs from within the open sheet and waits for the answer. The sheet stays open, so a test
    // can try again, choose or cancel afterwards.
    hk::OptionalError pairInSheet(const hk::AccessorySetupChoice& choice) {
        // Two levels of optional: the outer one is empty until the callback has come, the inner
        // one is empty when pairing succeeded. Without the outer level a missing answer would look
        // like success.
        std::optional<hk::OptionalError> answer;
        env.presenter->requests().back().pair(choice, [&](hk::OptionalError e) { answer = e; });
        env.run();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(hk::OptionalError());
    }

    hk::PairedAccessory paired;
    // Grows by one with each attempt that reaches the device, wrong codes included.
    std::vector<hk::PairingTarget> targets;
};

TEST_F(DeviceCheckedSetupFlowTest, TheDeviceChecksTheCodeAndWhatItGaveJoinsTheHomeWithItsBridgedAccessories) {
    begin();
    const auto& request = env.presenter->requests().back();
    ASSERT_TRUE(request.pair);
    EXPECT_TRUE(request.offersAddressEntry);
    hk::Uuid hub = offered(0).accessory.uniqueIdentifier;
    // A wrong code is answered to the sheet and does not end the flow: the next attempt uses the
    // same request and succeeds. Both attempts reach the device, hence two targets.
    auto wrong = pairInSheet({hub, "031-45-155", salon});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code, static_cast<long>(hk::ErrorCode::incorrectSetupCode));
    EXPECT_FALSE(pairInSheet({hub, "031-45-154", salon}));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].nearby, hub);

    env.presenter->choose({hub, "031-45-154", salon});
    env.run();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(result) << (result ? result->description() : "");
    auto added = home->accessoryWithIdentifier(hub);
    ASSERT_TRUE(added);
    // The home takes the name the device gave when pairing, not "Hub" as shown in the sheet.
    EXPECT_EQ(added->name(), "Hub 2F1A");
    EXPECT_EQ(added->room(), salon);
    auto lamp = home->accessoryWithIdentifier(paired.bridgedAccessories[0].uniqueIdentifier);
    ASSERT_TRUE(lamp);
    EXPECT_TRUE(lamp->isBridged());
    // The room chosen for the hub also applies to the lamp behind it.
    EXPECT_EQ(lamp->room(), salon);
    // A pairing that ended in the home must not be undone.
    EXPECT_TRUE(env.links->abandoned().empty());
}

TEST_F(DeviceCheckedSetupFlowTest, APairingNotFinishedIsUndoneAndAChoiceWithoutOneIsRefused) {
    struct Case {
        std::string name;
        bool pairFirst;
        bool cancel;
        std::optional<hk::ErrorCode> error;
        std::size_t abandoned;
    };
    // Only the first row has a pairing to undo, so only there is one abandoned. In the last row
    // the sheet answers with a choice although nothing was paired, which is refused like a wrong
    // code.
    const std::vector<Case> cases = {
        {"cancelled after pairing", true, true, hk::ErrorCode::cancelled, 1},
        {"cancelled before pairing", false, true, hk::ErrorCode::cancelled, 0},
        {"chosen without pairing", false, false, hk::ErrorCode::incorrectSetupCode, 0},
    };
    for (const auto& c : cases) {
        calls = 0;
        // The list of abandoned pairings keeps growing over the rows, so the difference is
        // compared. Its length is 1 after the first row and stays 1, giving differences of 1, 0
        // and 0.
        auto before = env.links->abandoned().size();
        begin();
        hk::Uuid hub = offered(0).accessory.uniqueIdentifier;
        if (c.pairFirst) {
            EXPECT_FALSE(pairInSheet({hub, "031-45-154", salon})) << c.name;
        }
        if (c.cancel) {
            env.presenter->cancel();
        } else {
            env.presenter->choose({hub, "", salon});
        }
        env.run();
        ASSERT_EQ(calls, 1) << c.name;
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->code, static_cast<long>(*c.error)) << c.name;
        EXPECT_EQ(env.links->abandoned().size() - before, c.abandoned) << c.name;
        EXPECT_FALSE(home->accessoryWithIdentifier(hub)) << c.name;
    }
}
