/*
 * Checks how changes act on stored homes, first on a plain snapshot through applyChange, then in
 * the memory storage and finally through a running model. A change either takes effect together
 * with what follows from it, or returns an error and leaves the snapshot untouched. The memory
 * storage adds timing to these rules: a change can be committed, refused or held, and the caller
 * hears of it later through the run loop. The last test shows the model waiting for that answer
 * before it shows a new name.
 */
#include "Fixture.h"

#include "platform/hk/MemoryStorage.h"
#include "platform/hk/StorageChange.h"

using hktest::Outcome;

namespace {

// The rules every storage follows, shown on snapshots.
class StorageChangeTest : public ::testing::Test {
public:
    // Builds a chain of references: the lamp is in the room, the action set writes to the lamp's
    // characteristic, and the trigger links to the action set. Removing one link shows what
    // happens to the next.
    StorageChangeTest() {
        salon = builder.room("Salon");
        auto lamp = builder.accessory("Lampe", hk::CategoryType::lightbulb, salon);
        lampId = lamp.id();
        onId = lamp.service(hk::ServiceType::lightbulb, "Ampoule")
                   .add(hk::testing::boolCharacteristic(hk::CharacteristicType::on, false));
        zen = builder.actionSet("Zen", {{onId, hk::Number::fromBool(true)}});
        hk::TriggerRecord t;
        t.uniqueIdentifier = triggerId = hk::Uuid::random();
        t.name = "Soir";
        t.actionSetIdentifiers = {zen};
        builder.trigger(t);
        // Taken last, so that it holds all that was added above. Tests change this copy, while the
        // builder keeps the original state.
        snapshot = builder.snapshot();
    }

    hk::testing::HomeBuilder builder{"Maison"};
    hk::Uuid salon, lampId, onId, zen, triggerId;
    hk::Snapshot snapshot;
    // Fails with an exception once the home has been removed, so a test must then look at
    // snapshot.homes itself.
    const hk::HomeRecord& home() const { return snapshot.homes.at(0); }
};

}  // namespace

// The steps share one snapshot and go along the chain, so their order matters. What refers to a
// removed object is cleaned up but stays: the lamp outlives its room, the action set its actions
// and the trigger its action set.
TEST_F(StorageChangeTest, ChangesCarryTheirConsequences) {
    // applyChange returns an optional error, so a false value here means that the change was made.
    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::RoomRemoved{builder.id(), salon}));
    EXPECT_TRUE(home().rooms.empty());
    EXPECT_FALSE(home().accessories[0].roomIdentifier.has_value()) << "moved to the room for the entire home";

    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::AccessoriesRemoved{builder.id(), {lampId}}));
    EXPECT_TRUE(home().accessories.empty());
    EXPECT_TRUE(home().actionSets[0].actions.empty()) << "actions on its characteristics go too";

    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::ActionSetRemoved{builder.id(), zen}));
    EXPECT_TRUE(home().triggers[0].actionSetIdentifiers.empty()) << "and links to a removed action set";

    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::HomeRemoved{builder.id()}));
    EXPECT_TRUE(snapshot.homes.empty());
    // Removing the primary home must clear the reference to it as well, or the snapshot would name
    // a home that no longer exists.
    EXPECT_FALSE(snapshot.primaryHomeIdentifier.has_value());
}

// The room for the entire home has no stored record. Being in it is kept as having no room id, so
// moving there empties the field and moving to salon fills it again.
TEST_F(StorageChangeTest, MovingToTheRoomForTheEntireHomeClearsTheRoom) {
    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::AccessoryRoomChanged{builder.id(), lampId, builder.roomForEntireHome()}));
    EXPECT_FALSE(home().accessories[0].roomIdentifier.has_value());
    EXPECT_FALSE(hk::applyChange(snapshot, hk::change::AccessoryRoomChanged{builder.id(), lampId, salon}));
    EXPECT_EQ(home().accessories[0].roomIdentifier, salon);
}

TEST_F(StorageChangeTest, InvalidChangesAreRefusedAndLeaveTheSnapshotAlone) {
    hk::AccessoryRecord duplicate;
    // The same id with another name: a duplicate is recognised by its id alone.
    duplicate.uniqueIdentifier = lampId;
    duplicate.name = "Copie";
    struct Case {
        const char* name;
        hk::StorageChange change;
        hk::ErrorCode expected;
    };
    const hk::Uuid unknown = hk::Uuid::random();
    // An unknown id gives objectNotFound, something already there objectAlreadyExists, and
    // removing the room for the entire home invalidParameter. The "linked twice" row works because
    // the constructor has already linked the trigger to zen.
    const Case cases[] = {
        {"unknown home", hk::change::HomeRenamed{unknown, "X"}, hk::ErrorCode::objectNotFound},
        {"unknown accessory", hk::change::AccessoryRenamed{builder.id(), unknown, "X"}, hk::ErrorCode::objectNotFound},
        {"unknown characteristic", hk::change::CharacteristicValueChanged{builder.id(), lampId, unknown, {}},
         hk::ErrorCode::objectNotFound},
        {"duplicate accessory", hk::change::AccessoriesAdded{builder.id(), {duplicate}}, hk::ErrorCode::objectAlreadyExists},
        {"duplicate home", hk::change::HomeAdded{builder.record(), false}, hk::ErrorCode::objectAlreadyExists},
        {"room for the entire home", hk::change::RoomRemoved{builder.id(), builder.roomForEntireHome()},
         hk::ErrorCode::invalidParameter},
        {"unknown room", hk::change::AccessoryRoomChanged{builder.id(), lampId, unknown}, hk::ErrorCode::objectNotFound},
        {"linked twice", hk::change::TriggerActionSetAdded{builder.id(), triggerId, zen}, hk::ErrorCode::objectAlreadyExists},
        {"unknown action set", hk::change::TriggerActionSetAdded{builder.id(), triggerId, unknown}, hk::ErrorCode::objectNotFound},
    };
    const hk::Snapshot before = snapshot;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = hk::applyChange(snapshot, c.change);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<long>(c.expected));
        // Compared after each row, as the rows use the same snapshot. A change that was half made
        // would be reported under its own name and not disturb a later row unnoticed.
        EXPECT_EQ(snapshot, before);
    }
}

TEST_F(StorageChangeTest, ChangesDescribeThemselvesForLogs) {
    // The text names the change, the object and the new value. The home is left out and can be had
    // from homeOf.
    EXPECT_EQ(hk::describeChange(hk::change::AccessoryRenamed{builder.id(), lampId, "Lampe 2"}),
              "AccessoryRenamed(accessory: " + lampId.toString() + ", name: \"Lampe 2\")");
    EXPECT_EQ(hk::describeChange(hk::change::TriggerEnabled{builder.id(), triggerId, true}),
              "TriggerEnabled(trigger: " + triggerId.toString() + ", enabled: YES)");
    // HomeAdded carries a whole record instead of a home id, so the id has to be taken from that
    // record.
    EXPECT_EQ(hk::homeOf(hk::change::HomeAdded{builder.record(), true}), builder.id());
    EXPECT_EQ(hk::homeOf(hk::change::RoomRemoved{builder.id(), salon}), builder.id());
}

TEST(MemoryStorage, CompletesLaterAndCanRefuseOrHoldChanges) {
    // Nothing runs until the test asks the loop to, which makes the time between a commit and its
    // completion visible.
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    hk::testing::HomeBuilder builder("Maison");
    hk::MemoryStorage storage(builder.snapshot());
    hk::change::HomeRenamed rename{builder.id(), "Chalet"};

    Outcome first;
    storage.apply(rename, first.completion());
    EXPECT_EQ(first.calls, 0);
    // The commit happens within apply() and only the answer waits for the loop. A reader of the
    // snapshot can therefore see the change before the caller is told.
    EXPECT_EQ(storage.snapshot().homes[0].name, "Chalet");  // committed at once
    loop.runUntilIdle();
    EXPECT_TRUE(first.succeeded());
    EXPECT_EQ(storage.committed().size(), 1u);

    // The number is how many changes will fail. Of the three that follow, "A" and "B" are refused
    // and "C" goes through, so the name ends as "C".
    storage.failNext(hk::Error::make(hk::ErrorCode::storageFailure, "Full"), 2);
    Outcome second, third, fourth;
    storage.apply(hk::change::HomeRenamed{builder.id(), "A"}, second.completion());
    storage.apply(hk::change::HomeRenamed{builder.id(), "B"}, third.completion());
    storage.apply(hk::change::HomeRenamed{builder.id(), "C"}, fourth.completion());
    loop.runUntilIdle();
    EXPECT_EQ(second.code(), hk::ErrorCode::storageFailure);
    EXPECT_EQ(third.code(), hk::ErrorCode::storageFailure);
    EXPECT_TRUE(fourth.succeeded());
    EXPECT_EQ(storage.snapshot().homes[0].name, "C");

    // Holding is not refusing: the change is neither committed nor answered, and it counts as held
    // until it is released.
    storage.holdCommits(true);
    Outcome held;
    storage.apply(hk::change::HomeRenamed{builder.id(), "D"}, held.completion());
    loop.runUntilIdle();
    EXPECT_EQ(held.calls, 0);
    EXPECT_EQ(storage.snapshot().homes[0].name, "C");
    EXPECT_EQ(storage.heldCount(), 1u);
    // Holding is switched off first, then the waiting change is let through. Its commit and its
    // answer follow, and the name becomes "D".
    storage.holdCommits(false);
    storage.releaseHeld();
    loop.runUntilIdle();
    EXPECT_TRUE(held.succeeded());
    EXPECT_EQ(storage.snapshot().homes[0].name, "D");
}

TEST_F(StorageChangeTest, AChangeConfirmedOnlyAfterTheStorageCommitted) {
    // With the storage holding its commits, the model and the caller wait.
    hk::testing::TestPlatform env;
    // The home must be in the storage before the manager is made, so that the lamp can be found by
    // the id from the fixture.
    builder.installIn(*env.storage);
    auto manager = env.makeManager();
    auto lamp = manager->primaryHome()->accessoryWithIdentifier(lampId);
    env.storage->holdCommits(true);
    Outcome renamed;
    lamp->updateName("Lampe 2", renamed.completion());
    env.run();
    EXPECT_EQ(renamed.calls, 0);
    // The model keeps the old name while the commit is pending. Showing the new one early would
    // mean taking it back if the storage refused.
    EXPECT_EQ(lamp->name(), "Lampe");
    env.storage->holdCommits(false);
    env.storage->releaseHeld();
    env.run();
    EXPECT_TRUE(renamed.succeeded());
    EXPECT_EQ(lamp->name(), "Lampe 2");
}
