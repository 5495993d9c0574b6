// One Domivo process per database file: a second opening is refused while the first holds
// the file, readers outside Domivo keep working, and a lock left by a process that ended
// stands in nobody's way.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseLock.h"

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

using namespace hk::change;
using db::Connection;
using db::DatabaseLock;
using db::OpenError;

namespace {

const hk::Uuid home1 = sample::id(sample::tag::home, 1);
const hk::Uuid lamp1 = sample::id(sample::tag::accessory, 101);

}  // namespace

TEST_F(DatabaseTest, ASecondOpeningIsRefusedNamingTheFileAndTheOwner) {
    auto first = open();
    ASSERT_TRUE(first);
    ASSERT_FALSE(apply(*first, HomeAdded{sample::home(1), true}));
    std::string lockFile = DatabaseLock::lockFileName(path);
    EXPECT_EQ(readBytes(lockFile), std::to_string(::getpid()) + "\n");
    std::string fileBefore = readBytes(path);
    std::string logBefore = readBytes(path + "-wal");

    db::OpenResult second = db::HomeDatabase::open(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().reason, OpenError::Reason::inUse);
    EXPECT_EQ(second.error().message(), "Cannot use the home database \"" + path +
                                    "\": it is in use by another Domivo process (pid " +
                                    std::to_string(::getpid()) + ").");
    // Nor does another name of the same file get past the lock.
    std::string link = folder.file("link.db");
    std::filesystem::create_symlink(path, link);
    db::OpenResult throughLink = db::HomeDatabase::open(link);
    ASSERT_FALSE(throughLink.ok());
    EXPECT_EQ(throughLink.error().reason, OpenError::Reason::inUse);
    EXPECT_FALSE(std::filesystem::exists(link + "-lock"));
    EXPECT_EQ(readBytes(path), fileBefore);
    EXPECT_EQ(readBytes(path + "-wal"), logBefore);

    // The owner goes on as before, and once it has closed the file the lock file is gone and
    // the next opening finds its changes.
    ASSERT_FALSE(apply(*first, AccessoryRenamed{home1, lamp1, "Lampe de chevet"}));
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_EQ(accessoryName(reopenAndLoad(), lamp1), "Lampe de chevet");
}

TEST_F(DatabaseTest, ReadersAndBackupsKeepWorkingWhileTheFileIsOpen) {
    auto database = open();
    ASSERT_TRUE(database);
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));

    // What `sqlite3 home.db ".backup copy.db"` does.
    std::string copy = folder.file("copy.db");
    {
        Connection source = Connection::open(path, Connection::Mode::readOnly);
        Connection target = Connection::open(copy, Connection::Mode::readWriteCreate);
        sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
        ASSERT_NE(backup, nullptr) << sqlite3_errmsg(target.handle());
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    }
    // The database goes on taking changes meanwhile, and the copy is a home of its own.
    EXPECT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, "Lampe de chevet"}));
    auto restored = db::HomeDatabase::open(copy);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(accessoryName(load(*restored.value()), lamp1), "Lampe");
}

TEST_F(DatabaseTest, TheLockFileOfAProcessThatEndedIsTakenOver) {
    {
        auto database = open();
        ASSERT_TRUE(database);
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    }
    // A process killed while it held the file leaves its lock file, but no lock.
    std::string lockFile = DatabaseLock::lockFileName(path);
    writeBytes(lockFile, "4194301\n");
    auto database = open();
    ASSERT_TRUE(database);
    EXPECT_EQ(readBytes(lockFile), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(load(*database).homes.size(), 1u);
}

TEST(DatabaseLock, ADatabaseInMemoryTakesNoLock) {
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    auto first = db::HomeDatabase::open(":memory:");
    auto second = db::HomeDatabase::open(":memory:");
    EXPECT_TRUE(first) << first.error().message();
    EXPECT_TRUE(second) << second.error().message();
    EXPECT_FALSE(std::filesystem::exists(DatabaseLock::lockFileName(":memory:")));
}
