/*
 * Checks how a home manager loads its homes from storage, whole or in parts, and how changes
 * travel between storage, model objects and delegates. The usual path is a request, a run of the
 * loop, then a look at the completion's result, the model, the stored snapshot and the recorded
 * delegate events. Fixture tests mostly begin with start(); the others set up a loop and a
 * platform themselves, and these must be in place before the manager is made. Nothing posted to
 * the loop happens until the test runs it, which is what lets a test look at the state before and
 * after.
 */
#include "Fixture.h"

#include "platform/hk/HomeManagerDelegate.h"
#include "platform/hk/HomeStorage.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/hk/testing/FakeLinkProvider.h"
#include "platform/hk/testing/PartsStorage.h"
#include "platform/oslog/LogRing.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

using hktest::HomeFixture;
using hktest::Outcome;
using Strings = std::vector<std::string>;

// Follows the links of the model in both directions, from room to accessory and back, because one
// side could be set without the other. Comparing shared pointers checks that both ways lead to the
// same object, not merely to an equal one.
TEST_F(HomeFixture, LoadsTheModelFromStorageWithBackLinksAndRooms) {
    start();
    EXPECT_EQ(manager->primaryHome(), home);
    EXPECT_EQ(home->name(), "Maison");
    // The builder was asked for three accessories and two bridged ones; the home lists all five
    // side by side.
    ASSERT_EQ(home->accessories().size(), 5u);
    EXPECT_EQ(lamp->room(), salon);
    // The sensor was built without a room, which places it in the room for the entire home.
    EXPECT_EQ(sensor->room(), home->roomForEntireHome());
    EXPECT_EQ(salon->accessories(), (std::vector<std::shared_ptr<hk::Accessory>>{lamp}));
    EXPECT_EQ(cuisine->accessories().size(), 3u);  // the bridge and the two behind it
    EXPECT_EQ(bulb->accessory(), lamp);
    EXPECT_EQ(on->service(), bulb);
    EXPECT_EQ(lamp->home(), home);
    EXPECT_EQ(brightness->localizedDescription(), "Brightness");
    EXPECT_EQ(bulb->localizedDescription(), "Lightbulb");
    EXPECT_EQ(lamp->category().localizedDescription(), "Lightbulb");
    EXPECT_EQ(lamp->manufacturer(), std::optional<std::string>("Lumo"));
    // A model was not given to the builder; it reads as an absent value, not as an empty string.
    EXPECT_FALSE(lamp->model().has_value());
    EXPECT_TRUE(lamp->isReachable());
    // An accessory that is no bridge gives no list at all, while the bridge gives its two
    // identifiers in the order they were built.
    EXPECT_FALSE(lamp->uniqueIdentifiersForBridgedAccessories().has_value());
    ASSERT_TRUE(bridge->uniqueIdentifiersForBridgedAccessories().has_value());
    EXPECT_EQ(*bridge->uniqueIdentifiersForBridgedAccessories(), (std::vector<hk::Uuid>{bridgedAId, bridgedBId}));
    EXPECT_TRUE(home->accessoryWithIdentifier(bridgedAId)->isBridged());
    ASSERT_EQ(zen->actions().size(), 1u);
    EXPECT_EQ(zen->actions()[0]->characteristic(), brightness);
    // The count of two rooms leaves out the room for the entire home.
    EXPECT_EQ(home->description(),
              "Home(name: \"Maison\", primary: YES, rooms: 2, accessories: 5, actionSets: 1, triggers: 0)");
}

TEST_F(HomeFixture, ReportsTheLoadedHomesToADelegateSetRightAfterConstruction) {
    // Made directly instead of through env.makeManager(), so that the delegate is set before the
    // loop takes its first turn.
    auto manager = std::make_shared<hk::HomeManager>();
    auto recorder = std::make_shared<hk::testing::DelegateRecorder>();
    manager->setDelegate(recorder);
    EXPECT_TRUE(recorder->events().empty());  // posted, not called inside construction
    env.run();
    EXPECT_EQ(recorder->events(), Strings{"homeManagerDidUpdateHomes"});
    EXPECT_EQ(manager->homes().size(), 1u);
    env.run();
    EXPECT_EQ(recorder->events().size(), 1u);  // once
}

TEST_F(HomeFixture, ALoadErrorLeavesNoHomesAndStillReports) {
    // Must be set before the manager is made, or its load would not meet the error.
    env.storage->failLoad(hk::Error::make(hk::ErrorCode::storageFailure, "disk on fire"));
    auto manager = std::make_shared<hk::HomeManager>();
    auto recorder = std::make_shared<hk::testing::DelegateRecorder>();
    manager->setDelegate(recorder);
    env.run();
    EXPECT_TRUE(manager->homes().empty());
    // The report comes even with nothing to show, so a delegate waiting for the load to end is not
    // left waiting.
    EXPECT_EQ(recorder->events(), Strings{"homeManagerDidUpdateHomes"});
}

TEST(HomeManager, AStorageThatThrowsWhileLoadingLeavesNoHomesAndSaysWhy) {
    // The homes are read on a thread of their own: what the storage throws there must come
    // back as a load error, not end the process.
    struct ThrowingStorage : hk::HomeStorage {
        hk::OptionalError load(hk::Snapshot& snapshot) override {
            // If the half-filled snapshot were used after the throw, this home would appear in
            // homes() and the test would fail.
            snapshot.homes.emplace_back();  // half read
            throw std::runtime_error("disk on fire");
        }
        void apply(const hk::StorageChange&, Completion done) override { done(std::nullopt); }
    };
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope{loop};
    // Declared after the loop's scope and before the manager: on leaving the test the manager goes
    // first, then the platform, then the loop.
    hk::PlatformScope platformScope{std::make_shared<hk::Platform>(std::make_shared<ThrowingStorage>(), nullptr, nullptr)};
    // The log is shared by the whole process, so the position is taken before the load; lines that
    // earlier tests wrote are then not counted.
    const auto before = oslog::LogRing::shared().lastSequence();
    auto manager = std::make_shared<hk::HomeManager>();
    loop.runUntilIdle();
    EXPECT_TRUE(manager->homes().empty());
    auto lines = oslog::LogRing::shared().since(before);
    ASSERT_EQ(lines.size(), 1u);
    // The text is the manager's own words followed by those of the load error, which ends with
    // what the exception carried.
    EXPECT_EQ(lines[0].text, "Could not load the homes: The homes could not be read: disk on fire");
}

TEST(HomeManager, AccessoriesHandedOutInPartsMakeTheWholeHome) {
    // Every accessory handed over on its own, told of first on a thread of its own.
    // Devices made ahead of their links: what is asked of it, in order, and on which thread.
    struct AheadProvider : hk::testing::FakeLinkProvider {
        // Links are prepared on one thread and made on another; one lock around every entry keeps
        // the list whole and in the true order.
        std::mutex mutex;
        Strings calls;
        bool aheadOffTheLoop = true;
        // Set when the provider is constructed, which the test does on the same thread that later
        // runs the loop.
        const std::thread::id loopThread = std::this_thread::get_id();
        void prepareLinks(const std::vector<hk::AccessoryRecord>& accessories) override {
            std::lock_guard lock(mutex);
            // Once false it stays false, so a single call on the loop's thread is enough to fail
            // the check at the end.
            aheadOffTheLoop = aheadOffTheLoop && std::this_thread::get_id() != loopThread;
            for (const auto& a : accessories) calls.push_back("ahead " + a.name);
        }
        std::shared_ptr<hk::AccessoryLink> makeLink(const hk::AccessoryRecord& accessory) override {
            std::lock_guard lock(mutex);
            calls.push_back("make " + accessory.name);
            // Only the noting is added; the link itself still comes from the fake provider.
            return FakeLinkProvider::makeLink(accessory);
        }
        void dropPreparedLinks() override {
            std::lock_guard lock(mutex);
            calls.push_back("drop");
        }
    };
    hk::testing::HomeBuilder maison("Maison");
    const hk::Uuid salon = maison.room("Salon");
    auto lamp = maison.accessory("Lampe", hk::CategoryType::lightbulb, salon);
    const hk::Uuid brightness = lamp.service(hk::ServiceType::lightbulb, "Ampoule")
                                    .add(hk::testing::intCharacteristic(hk::CharacteristicType::brightness,
                                                                        hk::Format::integer, 0, 100, 1, 50));
    auto bridge = maison.accessory("Pont", hk::CategoryType::bridge, salon);
    bridge.bridged("Prise", hk::CategoryType::outlet);
    maison.accessory("Capteur", hk::CategoryType::sensor);
    // The action set refers to a characteristic of the first part: it is made once all are in.
    const hk::Uuid zen = maison.actionSet("Zen", {{brightness, hk::Number::fromInt(20)}});
    hk::testing::HomeBuilder chalet("Chalet");
    chalet.accessory("Poêle", hk::CategoryType::other);
    hk::testing::HomeBuilder empty("Grenier");  // no accessories: no part, still a home

    // One snapshot with three homes: four accessories in the first, one in the second, none in the
    // third.
    hk::Snapshot stored = maison.snapshot();
    stored.homes.push_back(chalet.record());
    stored.homes.push_back(empty.record());
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope{loop};
    auto devices = std::make_shared<AheadProvider>();
    // With 1 as the part size each accessory travels alone, so five accessories give five pairs of
    // ahead and make, and the empty home adds none.
    hk::PlatformScope platformScope{
        std::make_shared<hk::Platform>(std::make_shared<hk::testing::PartsStorage>(stored, 1), devices, nullptr)};
    auto manager = std::make_shared<hk::HomeManager>();
    loop.runUntilIdle();
    // Each part's devices are made ahead, off the loop, before its accessories are built; what
    // was made ahead and not taken is dropped once all are built.
    EXPECT_EQ(devices->calls, (Strings{"ahead Lampe", "make Lampe", "ahead Pont", "make Pont", "ahead Prise",
                                       "make Prise", "ahead Capteur", "make Capteur", "ahead Poêle", "make Poêle",
                                       "drop"}));
    EXPECT_TRUE(devices->aheadOffTheLoop);
    // Another manager of the platform finds the links made: nothing is made ahead for it.
    devices->calls.clear();
    // The first manager is still alive here, and its links with it.
    auto second = std::make_shared<hk::HomeManager>();
    loop.runUntilIdle();
    EXPECT_EQ(second->homes().size(), 3u);
    EXPECT_TRUE(devices->calls.empty()) << testing::PrintToString(devices->calls);

    ASSERT_EQ(manager->homes().size(), 3u);
    EXPECT_EQ(manager->primaryHome(), manager->homes()[0]);
    auto home = manager->homes()[0];
    Strings names;
    for (const auto& a : home->accessories()) names.push_back(a->name());
    // The accessories arrived one by one, yet they keep the stored order, with the bridged outlet
    // right after its bridge.
    EXPECT_EQ(names, (Strings{"Lampe", "Pont", "Prise", "Capteur"}));
    EXPECT_EQ(home->accessories()[0]->room(), home->roomWithIdentifier(salon));
    // Index 3 is the sensor, built without a room.
    EXPECT_EQ(home->accessories()[3]->room(), home->roomForEntireHome());
    auto set = home->actionSetWithIdentifier(zen);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->actions().size(), 1u);
    EXPECT_EQ(set->actions()[0]->characteristic(), home->characteristicWithIdentifier(brightness));
    // The comparison above would also hold if both sides were null; this check rules that out.
    ASSERT_TRUE(set->actions()[0]->characteristic());
    EXPECT_EQ(manager->homes()[1]->name(), "Chalet");
    ASSERT_EQ(manager->homes()[1]->accessories().size(), 1u);
    // A part names its home by index; the back link shows that this accessory went to the second
    // home and not the first.
    EXPECT_EQ(manager->homes()[1]->accessories()[0]->home(), manager->homes()[1]);
    EXPECT_EQ(manager->homes()[2]->name(), "Grenier");
    EXPECT_TRUE(manager->homes()[2]->accessories().empty());
}

// A storage that hands its parts out one at a time has them built a turn each, with other work
// between them; whatever asks for the model meanwhile gets it whole at once, and the delegate
// hears of the homes once, after the last part.
TEST(HomeManager, PartsTakenOneATurnLetOtherWorkInAndTheModelIsWholeWhenAskedFor) {
    struct OneByOneStorage : hk::MemoryStorage {
        using MemoryStorage::MemoryStorage;
        // A queue of accessories, each with the index of the home it belongs to. A call to
        // takeNext hands over one of them, and false tells the caller that none are left.
        struct Source : PartSource {
            std::vector<std::pair<std::size_t, hk::AccessoryRecord>> left;
            // Points at the counter in the storage, so the storage must outlive the source.
            std::size_t* taken;
            bool takeNext(const AccessoryParts& parts) override {
                if (left.empty()) return false;
                // The record is moved out before the entry is erased, and the part is a local
                // vector that lives until parts returns.
                std::vector<hk::AccessoryRecord> part{std::move(left.front().second)};
                const std::size_t home = left.front().first;
                left.erase(left.begin());
                ++*taken;
                parts(home, part);
                return true;
            }
        };
        std::size_t taken = 0;
        // Loads everything at once, then moves the accessories out of the snapshot into the queue.
        // The homes stay behind with empty lists, so their accessories can reach the manager only
        // through takeNext.
        std::unique_ptr<PartSource> openInParts(hk::Snapshot& snapshot, hk::OptionalError& error,
                                                const PartMade&) override {
            // Assigns and tests in one step: on a failed load the caller gets the error and a null
            // source.
            if ((error = load(snapshot))) return nullptr;
            auto source = std::make_unique<Source>();
            source->taken = &taken;
            for (std::size_t home = 0; home < snapshot.homes.size(); ++home) {
                // The exchange leaves an empty list in the snapshot; without it the homes would
                // hold moved-from records beside the parts.
                for (auto& a : std::exchange(snapshot.homes[home].accessories, {})) source->left.emplace_back(home, std::move(a));
            }
            return source;
        }
    };
    struct Told : hk::HomeManagerDelegate {
        std::vector<std::size_t> accessories;  // of the first home, each time the delegate hears
        void homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>& manager) override {
            // Each report adds one entry, so the list shows both how often the delegate was told
            // and how complete the home was at that time.
            accessories.push_back(manager->homes().at(0)->accessories().size());
        }
    };
    hk::testing::HomeBuilder maison("Maison");
    const hk::Uuid salon = maison.room("Salon");
    for (const char* name : {"Lampe", "Prise", "Capteur", "Volet"}) maison.accessory(name, hk::CategoryType::other, salon);
    const hk::Snapshot stored = maison.snapshot();

    // The first round leaves the load to finish by itself; the second asks for the homes halfway
    // through. Both must end with the same model and a single report.
    for (bool askMeanwhile : {false, true}) {
        runloop::RunLoop loop{runloop::ClockMode::manual};
        runloop::MainLoopScope loopScope{loop};
        // A new storage for each round, so that the count of parts taken starts at zero again.
        auto storage = std::make_shared<OneByOneStorage>(stored);
        hk::PlatformScope platformScope{std::make_shared<hk::Platform>(storage, nullptr, nullptr)};
        auto manager = std::make_shared<hk::HomeManager>();
        auto told = std::make_shared<Told>();
        manager->setDelegate(told);
        // Posted after the manager's first turn: it runs while the load is under way.
        std::optional<std::size_t> takenMeanwhile, seenMeanwhile;
        loop.post([&] {
            // Read before homes() is called, because that call brings in the parts still missing
            // and would push the count to 4.
            takenMeanwhile = storage->taken;
            if (askMeanwhile) seenMeanwhile = manager->homes().at(0)->accessories().size();
        });
        loop.runUntilIdle();
        ASSERT_TRUE(takenMeanwhile);
        // There are four parts: a count of 4 at this point would mean that the load ran to its end
        // before letting the posted task in.
        EXPECT_LT(*takenMeanwhile, 4u) << "the other task waited for the whole home";
        if (askMeanwhile) EXPECT_EQ(seenMeanwhile, 4u) << "asked for meanwhile, the model came whole";
        // A list of {4} rules out a second report, which would give two entries, as well as an
        // early one, which would give a smaller number.
        EXPECT_EQ(told->accessories, (std::vector<std::size_t>{4})) << "told once, of the whole home";
        Strings names;
        for (const auto& a : manager->homes()[0]->accessories()) names.push_back(a->name());
        EXPECT_EQ(names, (Strings{"Lampe", "Prise", "Capteur", "Volet"}));
        EXPECT_EQ(manager->homes()[0]->accessories()[0]->room(), manager->homes()[0]->roomWithIdentifier(salon));
    }
}

// The DeathTest ending makes googletest run this suite ahead of the ordinary ones, while few
// threads exist; a death check forks or restarts the process.
TEST(HomeManagerDeathTest, AManagerMadeWithNoPlatformInstalledEndsTheProgramWithAMessage) {
    // No hidden default platform: homes made on one would be lost without a word.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // With a loop installed, the platform is the only thing lacking, so the message can be put
    // down to that alone.
    runloop::MainLoopScope loopScope{loop};
    EXPECT_DEATH(std::make_shared<hk::HomeManager>(), "no home platform is installed");
    {
        // Any installed platform will do, even one made without storage or devices; the scope ends
        // with this block.
        hk::PlatformScope platformScope{std::make_shared<hk::Platform>()};
        EXPECT_NE(std::make_shared<hk::HomeManager>(), nullptr);
    }
    EXPECT_DEATH(hk::Platform::current(), "no home platform is installed") << "the scope restored none";
}

TEST(HomeManager, FirstHomeBecomesPrimaryAndIsYieldedOnlyAfterCommit) {
    hk::testing::TestPlatform env;
    auto manager = env.makeManager();
    std::shared_ptr<hk::Home> yielded;
    int calls = 0;
    manager->addHomeWithName("Chalet", [&](std::shared_ptr<hk::Home> home, hk::OptionalError error) {
        ++calls;
        EXPECT_FALSE(error);
        yielded = home;
    });
    // The completion does not run inside the call, so the caller sees no home before the loop has
    // turned.
    EXPECT_EQ(calls, 0);
    env.run();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(yielded);
    EXPECT_EQ(manager->homes(), (std::vector<std::shared_ptr<hk::Home>>{yielded}));
    EXPECT_EQ(manager->primaryHome(), yielded);
    // A new home has its room for the entire home from the start, though rooms() does not list it.
    EXPECT_EQ(yielded->roomForEntireHome()->home(), yielded);
    EXPECT_TRUE(yielded->rooms().empty());
    // No one asked for a primary home here; being the first is enough, and the choice is stored as
    // well.
    EXPECT_EQ(env.storage->snapshot().primaryHomeIdentifier, yielded->uniqueIdentifier());

    manager->addHomeWithName("Atelier", [&](std::shared_ptr<hk::Home>, hk::OptionalError) {});
    env.run();
    EXPECT_EQ(manager->homes().size(), 2u);
    EXPECT_EQ(manager->primaryHome(), yielded);  // the second home does not take over
}

TEST(HomeManager, RefusedHomesYieldNoHomeAndChangeNothing) {
    struct Case {
        const char* name;
        std::string homeName;
        std::optional<hk::Error> storageError;
        hk::ErrorCode expected;
    };
    // The home already present is spelled with a single accented capital, the third case with a
    // plain E and a combining accent. The bytes differ but the name counts as taken, so a plain
    // comparison of strings would not be enough.
    const Case cases[] = {
        {"empty name", "", std::nullopt, hk::ErrorCode::nameInvalid},
        {"blank name", "   ", std::nullopt, hk::ErrorCode::nameInvalid},
        {"name in use (canonically equal)", "E\xCC\x81t\xC3\xA9", std::nullopt, hk::ErrorCode::nameInUse},
        {"storage refuses", "Grange", hk::Error::make(hk::ErrorCode::storageFailure, "full"), hk::ErrorCode::storageFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a platform of its own, so a home or a pending storage error cannot carry
        // over to the next.
        hk::testing::TestPlatform env;
        auto manager = env.makeManager();
        manager->addHomeWithName("\xC3\x89t\xC3\xA9", [](std::shared_ptr<hk::Home>, hk::OptionalError) {});
        env.run();
        // Taken once the first home is committed; the later comparison then concerns the refused
        // request only.
        auto before = env.storage->snapshot();
        // Armed after the first home was stored, so that the failure meets the request under test
        // and not the preparation.
        if (c.storageError) env.storage->failNext(*c.storageError);
        int calls = 0;
        std::shared_ptr<hk::Home> yielded;
        hk::OptionalError error;
        manager->addHomeWithName(c.homeName, [&](std::shared_ptr<hk::Home> home, hk::OptionalError e) {
            ++calls;
            yielded = home;
            error = e;
        });
        EXPECT_EQ(calls, 0);
        env.run();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(yielded);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<long>(c.expected));
        // The one home left is the one added before the refused request.
        EXPECT_EQ(manager->homes().size(), 1u);
        EXPECT_EQ(env.storage->snapshot(), before);
    }
}

TEST_F(HomeFixture, ChangesFromAnotherManagerReachThisOnesDelegates) {
    start();
    // A second manager on the same platform stands for another device sharing the homes.
    auto other = env.makeManager();
    auto otherHome = other->homeWithIdentifier(home->uniqueIdentifier());
    ASSERT_TRUE(otherHome);
    // Same identifier, different objects: what the other manager does can reach this one only
    // through the platform.
    ASSERT_NE(otherHome, home);
    recorder->clear();

    Outcome outcome;
    // The loop runs after each change, which fixes the order in which the events are recorded.
    otherHome->accessoryWithIdentifier(lampId)->updateName("Lampe du salon", outcome.completion());
    env.run();
    otherHome->renameRoom(otherHome->roomWithIdentifier(salonId), "Séjour", [](hk::OptionalError) {});
    env.run();
    other->addHomeWithName("Chalet", [](std::shared_ptr<hk::Home>, hk::OptionalError) {});
    env.run();
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(lamp->name(), "Lampe du salon");
    EXPECT_EQ(salon->name(), "Séjour");
    EXPECT_EQ(manager->homes().size(), 2u);
    // The recorder listens to this manager's objects only, so its three events, one for each
    // change, come from what the other manager did.
    EXPECT_EQ(recorder->take(),
              (Strings{"accessoryDidUpdateName Lampe du salon", "didUpdateNameForRoom Séjour", "homeManagerDidUpdateHomes"}));
}

TEST_F(HomeFixture, PrimaryHomeChangesAndHomeRemoval) {
    start();
    std::shared_ptr<hk::Home> chalet;
    // The fixture's home is already there and primary, so the new one has to be made primary
    // explicitly below.
    manager->addHomeWithName("Chalet", [&](std::shared_ptr<hk::Home> h, hk::OptionalError) { chalet = h; });
    env.run();
    ASSERT_TRUE(chalet);
    Outcome primary;
    manager->updatePrimaryHome(chalet, primary.completion());
    env.run();
    EXPECT_TRUE(primary.succeeded());
    EXPECT_EQ(manager->primaryHome(), chalet);
    EXPECT_TRUE(recorder->events().empty());  // our own change is confirmed, not echoed

    Outcome removal;
    manager->removeHome(chalet, removal.completion());
    env.run();
    EXPECT_TRUE(removal.succeeded());
    EXPECT_EQ(manager->homes(), (std::vector<std::shared_ptr<hk::Home>>{home}));
    // Removing the primary home leaves none: the remaining home is not promoted in its place,
    // either in the model or in the storage.
    EXPECT_FALSE(manager->primaryHome());
    EXPECT_FALSE(env.storage->snapshot().primaryHomeIdentifier.has_value());

    Outcome again;
    // The test's own pointer keeps the removed home alive as an object, but the manager goes by
    // membership and refuses it.
    manager->updatePrimaryHome(chalet, again.completion());  // no longer a home of this manager
    env.run();
    EXPECT_EQ(again.code(), hk::ErrorCode::objectNotFound);
}

TEST_F(HomeFixture, RemovingAHomeLetsItsDevicesGo) {
    start();
    Outcome removed;
    manager->removeHome(home, removed.completion());
    env.run();
    ASSERT_TRUE(removed.succeeded());
    EXPECT_TRUE(manager->homes().empty());
    // The fixture still holds the lamp, so the object survives; only its way back to the home is
    // gone.
    EXPECT_FALSE(lamp->home());
    EXPECT_TRUE(linkOf(lampId)->removedFromHome());
    // A device behind the bridge is told as well, not just those the home reaches directly.
    EXPECT_TRUE(linkOf(bridgedBId)->removedFromHome());
    linkOf(lampId)->setReachable(false);  // a device that left reports to nobody
    env.run();
    // Covers two things at once: the removal asked for here is not echoed, and the later loss of
    // reachability is not reported.
    EXPECT_TRUE(recorder->events().empty());
}

// Room lists come from an index of the home; each list is read before every change so that
// a change that left the index as it was would show.
TEST_F(HomeFixture, RoomAccessoryListsFollowEveryChangeOfMembership) {
    start();
    using List = std::vector<std::shared_ptr<hk::Accessory>>;
    auto whole = home->roomForEntireHome();
    EXPECT_EQ(salon->accessories(), List{lamp});
    EXPECT_EQ(whole->accessories(), List{sensor});

    Outcome moved;
    // The sensor leaves the whole-home room for the living room, so two lists must change with one
    // request.
    home->assignAccessory(sensor, salon, moved.completion());
    env.run();
    ASSERT_TRUE(moved.succeeded());
    EXPECT_EQ(salon->accessories(), (List{lamp, sensor})) << "in the home's accessory order";
    EXPECT_TRUE(whole->accessories().empty());

    Outcome roomRemoved;
    // Removing a room does not remove its accessories; they fall back to the room for the entire
    // home.
    home->removeRoom(salon, roomRemoved.completion());
    env.run();
    ASSERT_TRUE(roomRemoved.succeeded());
    EXPECT_EQ(whole->accessories(), (List{lamp, sensor}));
    // The removed room is still held by the test and must not go on listing accessories that moved
    // elsewhere.
    EXPECT_TRUE(salon->accessories().empty());

    Outcome accessoryRemoved;
    home->removeAccessory(lamp, accessoryRemoved.completion());
    env.run();
    ASSERT_TRUE(accessoryRemoved.succeeded());
    EXPECT_EQ(whole->accessories(), List{sensor});
}

// Every name the platform takes is checked the same way: one with no visible character is
// refused as blank and changes nothing; one with a visible character among invisible ones
// is taken as it is.
TEST_F(HomeFixture, EveryNameWithoutAVisibleCharacterIsRefusedAsBlank) {
    start();
    using Operation = std::function<void(const std::string&, hk::Completion)>;
    // Brings each way of giving a name to one shape, a name and a completion, so that the loop
    // below can put them all through the same checks. Operations that yield an object pass on only
    // the error.
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"add a home",
         [&](const std::string& n, hk::Completion d) {
             manager->addHomeWithName(n, [d](std::shared_ptr<hk::Home>, hk::OptionalError e) { d(e); });
         }},
        {"rename an accessory", [&](const std::string& n, hk::Completion d) { lamp->updateName(n, d); }},
        {"rename a service", [&](const std::string& n, hk::Completion d) { bulb->updateName(n, d); }},
        {"add a room",
         [&](const std::string& n, hk::Completion d) {
             home->addRoom(n, [d](std::shared_ptr<hk::Room>, hk::OptionalError e) { d(e); });
         }},
        {"rename a room", [&](const std::string& n, hk::Completion d) { home->renameRoom(salon, n, d); }},
        {"add an action set",
         [&](const std::string& n, hk::Completion d) {
             home->addActionSet(n, [d](std::shared_ptr<hk::ActionSet>, hk::OptionalError e) { d(e); });
         }},
        {"rename an action set", [&](const std::string& n, hk::Completion d) { zen->updateName(n, d); }},
        {"add a trigger",
         [&](const std::string& n, hk::Completion d) {
             // The trigger takes its name when it is constructed, so the refusal can only come
             // from addTrigger.
             home->addTrigger(std::make_shared<hk::TimerTrigger>(n, hk::Date{std::chrono::seconds{1'709'276'400}}), d);
         }},
    };
    const std::vector<std::pair<const char*, std::string>> blankNames = {
        {"empty", ""},
        {"spaces", "   "},
        {"no-break space", "\u00A0"},
        {"zero-width space", "\u200B"},
        {"ideographic space and byte-order mark", "\u3000\uFEFF"},
    };
    int visible = 0;
    for (const auto& [operationName, operation] : operations) {
        SCOPED_TRACE(operationName);
        for (const auto& [what, blank] : blankNames) {
            SCOPED_TRACE(what);
            // Taken anew for each attempt, since the accepted name of the operation before has
            // changed the storage.
            auto before = env.storage->snapshot();
            Outcome outcome;
            operation(blank, outcome.completion());
            env.run();
            EXPECT_EQ(outcome.code(), hk::ErrorCode::nameInvalid);
            if (outcome.error) {
                EXPECT_EQ(outcome.error->localizedDescription(), "The name is not valid: it is blank.");
            }
            EXPECT_EQ(env.storage->snapshot(), before);
        }
        // A visible name is taken unchanged, invisible characters and all (each one new, so
        // that none is in use).
        std::string name = "\u00A0Nom " + std::to_string(++visible) + "\u200B";
        Outcome outcome;
        operation(name, outcome.completion());
        env.run();
        EXPECT_TRUE(outcome.succeeded()) << (outcome.error ? outcome.error->fullDescription() : "");
    }
    // Nom 2 belongs to the accessory rename; both invisible characters around it are still there,
    // so nothing was trimmed.
    EXPECT_EQ(lamp->name(), "\u00A0Nom 2\u200B");
}

// An action keeps its characteristic object after the device dropped that characteristic;
// removing the accessory later takes only the actions on the characteristics it still has,
// as the storage does, so the home shows the same actions before and after a restart.
TEST_F(HomeFixture, RemovingAnAccessoryKeepsTheActionsOnCharacteristicsItDroppedEarlier) {
    start();
    // A copy of the stored records: editing it changes nothing until it is sent back as a change.
    auto accessories = env.storage->snapshot().homes[0].accessories;
    auto lampRecord = std::find_if(accessories.begin(), accessories.end(), [&](const auto& a) { return a.uniqueIdentifier == lampId; });
    ASSERT_NE(lampRecord, accessories.end());
    std::vector<hk::ServiceRecord> kept = lampRecord->services;
    for (auto& s : kept) {
        // Only the brightness goes; the service stays with its other characteristics, so the lamp
        // is still in use when it is removed.
        std::erase_if(s.characteristics, [&](const auto& c) { return c.uniqueIdentifier == brightnessId; });
    }
    // Brings in a change as if it came from outside this manager, and waits for it to finish
    // before the next one is sent.
    auto applyElsewhere = [&](hk::StorageChange change) {
        Outcome outcome;
        env.platform->applyExternalChange(std::move(change), outcome.completion());
        env.run();
        EXPECT_TRUE(outcome.succeeded());
    };
    // The order is the point of the test: the brightness is dropped first, so it no longer belongs
    // to the lamp when the lamp goes. Removed in one step, the lamp would take the action along.
    applyElsewhere(hk::change::AccessoryServicesChanged{home->uniqueIdentifier(), lampId, kept});
    applyElsewhere(hk::change::AccessoriesRemoved{home->uniqueIdentifier(), {lampId}});

    // The stored action and the one in the model are both counted, because the two sides decide
    // separately what to keep.
    ASSERT_EQ(env.storage->snapshot().homes[0].actionSets[0].actions.size(), 1u);
    ASSERT_EQ(zen->actions().size(), 1u);
    EXPECT_EQ(zen->actions()[0]->characteristic()->uniqueIdentifier(), brightnessId);
}
