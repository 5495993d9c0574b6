// A value written to a device is kept twice over in the home database: as the
// characteristic's last known value and inside the device's own state, both in the one
// transaction that stores what was written in that turn. A child process writes a lamp's
// brightness through the platform on the database file and dies by SIGKILL just before that
// commit, just after it, or when the write is confirmed; the next run, on the same file,
// must show the value the characteristic's row holds, whichever point the crash hit.
#include "PlatformOnFile.h"

#include "platform/hk/Characteristic.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Domivo::reliability {
namespace {

// Where the child dies: at the n-th commit from the write on, before or after it (after: once
// it is in the log; a commit that wrote no page, as a value written again, has no after), or
// (commit 0) when the write is confirmed.
struct CrashPoint {
    const char* name;
    int commit;
    bool afterIt;
};

void PrintTo(const CrashPoint& p, std::ostream* out) { *out << p.name; }

// The child's crash point, seen by the hooks of every SQLite connection it opens.
CrashPoint armedPoint{};
bool armed = false;
int commitsSeen = 0;

// After a transaction committed (in WAL mode SQLite calls this once the commit is in the log).
int afterCommit(void*, sqlite3*, const char*, int) {
    if (armed && armedPoint.afterIt && ++commitsSeen == armedPoint.commit) ::raise(SIGKILL);
    return SQLITE_OK;
}

// Before a transaction commits. Opening a connection sets its own hook for after commits (the
// automatic checkpoint), so that one is replaced here, once a write is on its way.
int beforeCommit(void* db) {
    if (!armed || armedPoint.commit == 0) return 0;
    sqlite3_wal_hook(static_cast<sqlite3*>(db), afterCommit, nullptr);
    if (!armedPoint.afterIt && ++commitsSeen == armedPoint.commit) ::raise(SIGKILL);
    return 0;
}

int installHooks(sqlite3* db, char**, const struct sqlite3_api_routines*) {
    sqlite3_commit_hook(db, beforeCommit, db);
    return SQLITE_OK;
}

class CrashPoints : public testing::TestWithParam<CrashPoint> {
protected:
    void SetUp() override {
        oslog::setJournalEnabled(false);
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("domivo-crash-point-" + std::to_string(::getpid()));
    const std::string path = (directory / "homes.sqlite").string();
};

TEST_P(CrashPoints, AfterACrashTheScreenShowsTheValueTheFileHolds) {
    hk::Value before;
    hk::Value written;
    hk::Uuid characteristic;
    {
        PlatformOnFile first(path);  // seeds the demo home
        auto brightness = first.characteristic("Lampe du salon", hk::CharacteristicType::brightness);
        ASSERT_TRUE(brightness);
        characteristic = brightness->uniqueIdentifier();
        before = brightness->value();
        written = hk::Value(hk::Number::fromInt(before == hk::Value(hk::Number::fromInt(9)) ? 48 : 9));
    }

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 3;  // the crash point was never reached
        try {
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(installHooks));
            PlatformOnFile platform(path);
            armedPoint = GetParam();
            armed = true;
            platform.characteristic("Lampe du salon", hk::CharacteristicType::brightness)->writeValue(written, [](hk::OptionalError) {
                if (armedPoint.commit == 0) ::raise(SIGKILL);
            });
            platform.loop.runUntilIdle();
        } catch (...) {
            status = 2;
        }
        std::_Exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child exited with " << WEXITSTATUS(status);

    hk::Value inRow;
    {
        auto opened = db::HomeDatabase::open(path);
        ASSERT_TRUE(opened) << opened.error().message();
        hk::Snapshot snapshot;
        ASSERT_FALSE(opened.value()->load(snapshot));
        for (const auto& accessory : snapshot.homes.at(0).accessories)
            for (const auto& service : accessory.services)
                for (const auto& c : service.characteristics)
                    if (c.uniqueIdentifier == characteristic) inRow = c.value;
    }
    EXPECT_TRUE(inRow == before || inRow == written) << inRow.description();
    if (GetParam().commit == 0) {
        EXPECT_EQ(inRow, written) << "a confirmed write was lost";
    }
    PlatformOnFile next(path);
    auto brightness = next.characteristic("Lampe du salon", hk::CharacteristicType::brightness);
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->value(), inRow) << "the row holds " << inRow.description() << ", the screen shows "
                                          << brightness->value().description();
}

INSTANTIATE_TEST_SUITE_P(Reliability, CrashPoints,
                         testing::Values(CrashPoint{"BeforeTheFirstCommit", 1, false},
                                         CrashPoint{"AfterTheFirstCommit", 1, true},
                                         CrashPoint{"WhenTheWriteIsConfirmed", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Domivo::reliability
