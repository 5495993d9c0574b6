// The home database while another program (the sqlite3 shell, a backup) holds the file's
// write lock: the loop's calls return at once, a change fails saying why, and device states
// stay held until the lock is gone.
#include "platform/db/Connection.h"

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace hk::change;
using namespace std::chrono_literals;
using db::Connection;
using sample::id;

namespace {

const hk::Uuid home1 = id(sample::tag::home, 1);
const hk::Uuid lamp1 = id(sample::tag::accessory, 101);

// Installed as SQLite's default file system while it lives: the same as the default one,
// except that it counts the sleeps SQLite asks for (waiting out a lock is made of them) and
// sleeps through none, so a connection that did wait would be seen, not merely slow.
class SleepCounter {
public:
    SleepCounter() : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
        vfs_.zName = "domivo-sleep-counter";
        vfs_.xSleep = [](sqlite3_vfs*, int microseconds) {
            ++sleeps;
            return microseconds;
        };
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SleepCounter() {
        sqlite3_vfs_register(base_, 1);
        sqlite3_vfs_unregister(&vfs_);
    }
    SleepCounter(const SleepCounter&) = delete;
    SleepCounter& operator=(const SleepCounter&) = delete;

    static inline std::atomic<int> sleeps = 0;

private:
    sqlite3_vfs* base_;
    sqlite3_vfs vfs_;
};

class LockedFile : public DatabaseTest {
protected:
    void SetUp() override {
        database = open();
        ASSERT_TRUE(database);
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        stateBefore = inFile("CAST(device_state AS TEXT)");
        other = Connection::open(path, Connection::Mode::readWrite);
        other.exec("BEGIN EXCLUSIVE");
        SleepCounter::sleeps = 0;
    }

    // A column of the first lamp, read from the file on a connection of its own.
    std::string inFile(const std::string& column) {
        Connection reader = Connection::open(path, Connection::Mode::readOnly);
        auto query = reader.prepare("SELECT " + column + " FROM accessories WHERE id = ?1");
        query.bindBlob(1, std::span(lamp1.bytes().data(), lamp1.bytes().size()));
        return query.step() ? query.text(0) : "(none)";
    }

    // Moves the clock to the next timer and fires it; returns how far that was.
    runloop::Duration fireNextTimer() {
        auto next = loop.nextDeadline();
        if (!next) return runloop::Duration::zero();
        runloop::Duration wait = *next - loop.now();
        loop.advance(wait);
        return wait;
    }

    SleepCounter counter;  // before the database, whose connection must use it
    std::shared_ptr<db::HomeDatabase> database;
    std::string stateBefore;
    Connection other;  // the other program, inside BEGIN EXCLUSIVE
};

const char* const lockedText = "The home database could not save the change: it is locked by another program.";

TEST_F(LockedFile, AChangeFailsAtOnceSayingTheFileIsLocked) {
    // apply() checks that the completion comes later, on the loop, exactly once.
    for (const hk::StorageChange& change : {hk::StorageChange{AccessoryRenamed{home1, lamp1, "Jamais"}},
                                            hk::StorageChange{RoomAdded{home1, {id(sample::tag::room, 150), "Cave"}}}}) {
        hk::OptionalError error = apply(*database, change);
        ASSERT_TRUE(error) << hk::describeChange(change);
        EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::storageFailure));
        EXPECT_EQ(error->localizedDescription(), lockedText);
    }
    EXPECT_EQ(SleepCounter::sleeps, 0) << "the loop's connection waited for the lock";
    EXPECT_EQ(inFile("name"), "Lampe");

    // Once the other program lets go, changes are stored again.
    other.exec("COMMIT");
    EXPECT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, "Enfin"}));
    EXPECT_EQ(inFile("name"), "Enfin");
}

// A load (the home manager's, at start-up) reads the file as it is; the held state waits
// for its timer.
TEST_F(LockedFile, ALoadReadsTheFileAndLeavesTheStatesHeld) {
    std::vector<hk::OptionalError> outcomes;
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-1"}, [&](hk::OptionalError e) { outcomes.push_back(e); });
    hk::Snapshot loaded = load(*database);
    ASSERT_EQ(loaded.homes.size(), 1u);
    EXPECT_EQ(loaded.homes[0].accessories[0].deviceState, stateBefore);
    loop.runUntilIdle();
    EXPECT_TRUE(outcomes.empty());

    other.exec("COMMIT");
    EXPECT_EQ(fireNextTimer(), db::HomeDatabase::stateWriteInterval);
    EXPECT_EQ(outcomes, std::vector<hk::OptionalError>{std::nullopt});
    EXPECT_EQ(inFile("CAST(device_state AS TEXT)"), "lamp-1");
    EXPECT_EQ(SleepCounter::sleeps, 0) << "the loop's connection waited for the lock";
}

// A held state is tried again at growing intervals while the file is locked; a change made
// meanwhile fails (it may not overtake the state), and once the lock is gone the state is
// stored, whether the retry timer or the next change comes first.
struct ReleaseCase {
    const char* name;
    bool changeFirst;  // after the release, a change comes before the retry timer
};

class HeldWhileLocked : public LockedFile, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(HeldWhileLocked, DeviceStatesStayHeldAndAreStoredOnceTheLockIsGone) {
    std::vector<std::string> completed;
    auto note = [&completed](std::string what) {
        return [&completed, what](hk::OptionalError error) {
            completed.push_back(what + (error ? ": " + error->localizedDescription() : ""));
        };
    };
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-1"}, note("lamp-1"));

    std::vector<runloop::Duration> waits;
    for (int attempt = 0; attempt < 8; ++attempt) {
        waits.push_back(fireNextTimer());
        if (attempt == 2) {
            database->apply(AccessoryStateChanged{home1, lamp1, "lamp-2"}, note("lamp-2"));
            database->apply(AccessoryRenamed{home1, lamp1, "Jamais"}, note("rename"));
            loop.runUntilIdle();
        }
    }
    // The first write a moment after the state, then retries from that interval on, doubling
    // up to the limit (the failed change made an attempt of its own in between).
    const std::vector<runloop::Duration> expected = {1s, 1s, 2s, 8s, 16s, 30s, 30s, 30s};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(completed, std::vector<std::string>{std::string("rename: ") + lockedText});
    EXPECT_EQ(inFile("CAST(device_state AS TEXT)"), stateBefore);

    other.exec("COMMIT");
    completed.clear();
    if (GetParam().changeFirst) {
        database->apply(AccessoryRenamed{home1, lamp1, "Enfin"}, note("rename"));
        loop.runUntilIdle();
        EXPECT_EQ(completed, (std::vector<std::string>{"lamp-1", "lamp-2", "rename"}));
        EXPECT_EQ(inFile("name"), "Enfin");
    } else {
        EXPECT_EQ(fireNextTimer(), 30s);
        EXPECT_EQ(completed, (std::vector<std::string>{"lamp-1", "lamp-2"}));
        EXPECT_EQ(inFile("name"), "Lampe");
    }
    EXPECT_EQ(inFile("CAST(device_state AS TEXT)"), "lamp-2");
    EXPECT_FALSE(loop.nextDeadline()) << "nothing is left to retry";
    EXPECT_EQ(SleepCounter::sleeps, 0) << "the loop's connection waited for the lock";

    // Back to the ordinary rhythm: the next state is written a moment after it is held.
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-3"}, {});
    EXPECT_EQ(fireNextTimer(), db::HomeDatabase::stateWriteInterval);
    EXPECT_EQ(inFile("CAST(device_state AS TEXT)"), "lamp-3");
}

INSTANTIATE_TEST_SUITE_P(HomeDatabase, HeldWhileLocked,
                         testing::Values(ReleaseCase{"TheRetryStoresIt", false}, ReleaseCase{"TheNextChangeStoresIt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
