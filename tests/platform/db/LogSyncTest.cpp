// A written value's commit leaves the log's sync to another thread: its completion runs only
// once the log is on disk, after the completions of everything stored before it.
#include "platform/db/LogSync.h"

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace hk::change;
using sample::id;

namespace {

const hk::Uuid home1 = id(sample::tag::home, 1);
const hk::Uuid lamp1 = id(sample::tag::accessory, 101);
const hk::Uuid lampBrightness = id(sample::tag::characteristic, 1016);
const hk::Uuid unknownCharacteristic = id(sample::tag::characteristic, 9999);

hk::Value whole(std::int64_t n) { return hk::Value(hk::Number::fromInt(n)); }

// Syncs that the test holds and answers itself.
class HeldSync final : public db::LogSync {
public:
    struct State {
        std::vector<Answer> waiting;
        int requests = 0;
    };
    explicit HeldSync(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void request(Answer answer) override {
        ++state_->requests;
        state_->waiting.push_back(std::move(answer));
    }
    void waitUntilAnswered() override {}

private:
    std::shared_ptr<State> state_;
};

class LogSyncTest : public DatabaseTest {
protected:
    void SetUp() override {
        database = open();
        ASSERT_TRUE(database);
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        database->setLogSync(std::make_unique<HeldSync>(sync));
    }

    // Answers every sync asked for so far, as the thread would: on the loop.
    void answerSyncs(std::optional<std::string> failure = std::nullopt) {
        for (auto& answer : std::exchange(sync->waiting, {})) answer(failure);
        loop.runUntilIdle();
    }

    // A completion that notes its name (and " failed: <code>" when it fails) in `completed`.
    hk::HomeStorage::Completion note(std::string what) {
        return [this, what](hk::OptionalError error) {
            completed.push_back(what + (error ? " failed: " + std::to_string(static_cast<int>(error->code)) : ""));
        };
    }

    std::shared_ptr<HeldSync::State> sync = std::make_shared<HeldSync::State>();
    std::shared_ptr<db::HomeDatabase> database;
    std::vector<std::string> completed;
};

const std::string storageFailed = " failed: " + std::to_string(static_cast<int>(hk::ErrorCode::storageFailure));

TEST_F(LogSyncTest, AWriteCompletesOnlyOnceItsCommitIsSynced) {
    const std::uint64_t before = database->transactionsCommitted();
    database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(20)}, note("write"));
    loop.runUntilIdle();
    EXPECT_EQ(database->transactionsCommitted() - before, 1u) << "committed without waiting for the sync";
    EXPECT_EQ(sync->requests, 1);
    EXPECT_TRUE(completed.empty()) << "completed before the log was on disk";

    answerSyncs();
    EXPECT_THAT(completed, testing::ElementsAre("write"));
    hk::Snapshot stored = load(*database);
    EXPECT_EQ(stored.homes.at(0).accessories.at(0).services.at(1).characteristics.at(1).value, whole(20));
}

// A failed sync fails the writes it was to make durable with a storage error, never as a
// success; a write its own rule refused keeps its own error. Later writes are not affected.
TEST_F(LogSyncTest, AFailedSyncFailsTheWritesItCovered) {
    database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(20)}, note("write"));
    database->apply(CharacteristicValueChanged{home1, lamp1, unknownCharacteristic, whole(5)}, note("unknown"));
    loop.runUntilIdle();
    answerSyncs("the log could not be written to disk: Input/output error");
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0], "write" + storageFailed);
    EXPECT_THAT(completed[1], testing::StartsWith("unknown failed"));
    EXPECT_NE(completed[1], "unknown" + storageFailed);

    completed.clear();
    database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(30)}, note("next"));
    loop.runUntilIdle();
    answerSyncs();
    EXPECT_THAT(completed, testing::ElementsAre("next"));
}

// A change that is not a held value commits with a full sync, which puts the held write's
// commit on disk too: both complete at once, in the order they were made, without waiting for
// the thread. A change that writes nothing (refused by its rule) still completes after the
// write before it, so it waits for that write's sync.
TEST_F(LogSyncTest, CompletionsKeepTheOrderOfTheChangesAcrossAFullCommit) {
    struct Case {
        const char* name;
        hk::StorageChange change;
        bool waitsForTheSync;
    };
    const Case cases[] = {
        {"a change that commits", AccessoryRenamed{home1, lamp1, "Lampe de chevet"}, false},
        {"a change its rule refuses", AccessoryRenamed{home1, id(sample::tag::accessory, 999), "Nulle part"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(40)}, note("write"));
        loop.runUntilIdle();
        ASSERT_TRUE(completed.empty());
        database->apply(c.change, note("change"));
        loop.runUntilIdle();
        if (c.waitsForTheSync) {
            EXPECT_TRUE(completed.empty()) << "the later change completed before the earlier write";
            answerSyncs();
        }
        ASSERT_EQ(completed.size(), 2u);
        EXPECT_EQ(completed[0], "write");
        EXPECT_EQ(completed[1].rfind("change", 0), 0u);
        answerSyncs();  // the thread's late answer runs nothing again
        EXPECT_EQ(completed.size(), 2u);
    }
}

// Device states stored by their timer also leave the sync to the thread, and their completions wait for it.
TEST_F(LogSyncTest, HeldStatesWaitForTheSyncToo) {
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-2"}, note("state"));
    loop.advance(db::HomeDatabase::stateWriteInterval);
    EXPECT_EQ(sync->requests, 1);
    EXPECT_TRUE(completed.empty());
    answerSyncs();
    EXPECT_THAT(completed, testing::ElementsAre("state"));
}

// The thread itself (the one a file gets by default), on the file: a write's completion comes
// once its sync has been answered, and closing the database waits for the sync asked for,
// whose completion then runs.
TEST_F(DatabaseTest, TheSyncThreadAnswersAndClosingWaitsForIt) {
    std::shared_ptr<db::HomeDatabase> database = db::HomeDatabase::open(path).valueOr(nullptr);
    ASSERT_TRUE(database);
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    for (bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed before the answer" : "answered while open");
        std::vector<hk::OptionalError> outcomes;
        database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(closeFirst ? 60 : 50)},
                        [&](hk::OptionalError error) { outcomes.push_back(error); });
        loop.runUntilIdle();
        if (closeFirst) database.reset();
        else database->waitUntilSynced();
        loop.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0]);
    }
    auto reopened = open();
    ASSERT_TRUE(reopened);
    hk::Snapshot stored = load(*reopened);
    EXPECT_EQ(stored.homes.at(0).accessories.at(0).services.at(1).characteristics.at(1).value, whole(60));
}

}  // namespace
