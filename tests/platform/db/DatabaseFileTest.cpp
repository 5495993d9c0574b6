#include "platform/db/DatabaseFile.h"
#include "platform/db/DefaultDatabasePath.h"
#include "platform/db/HomeDatabase.h"
#include "platform/db/Schema.h"

#include "SampleHome.h"
#include "TempFolder.h"
#include "platform/runloop/RunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

using db::Connection;
using db::DatabaseFile;
using db::OpenError;
using db::Schema;
using testing::HasSubstr;

namespace {

Connection openOrFail(const std::string& path) {
    auto result = DatabaseFile::open(path);
    if (!result) {
        ADD_FAILURE() << result.error().message();
        return {};
    }
    return std::move(result).value().connection;
}

// A Domivo database with enough rows in its meta table to span many pages.
void makeDomivoDatabase(const std::string& path) {
    Connection connection = openOrFail(path);
    connection.exec("BEGIN");
    auto insert = connection.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
    for (int i = 0; i < 2000; ++i) {
        insert.bind(1, "k" + std::to_string(10000 + i)).bind(2, std::string(100, 'v')).run();
    }
    connection.exec("COMMIT");
}  // closing the last connection folds the WAL back into the file

// A Domivo database holding the sample home.
void storeSampleHome(const std::string& path) {
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    auto database = db::HomeDatabase::open(path).value();
    ASSERT_TRUE(database);
    database->apply(hk::change::HomeAdded{sample::home(1), true}, {});
    loop.runUntilIdle();
}  // closed: the WAL is folded back into the file

// The sample home, then `sql` run on a plain connection: contents that pass SQLite's
// check but that Domivo cannot make a home of.
std::function<void(const std::string&)> sampleHomeThen(std::string sql) {
    return [sql](const std::string& path) {
        storeSampleHome(path);
        Connection writer = Connection::open(path, Connection::Mode::readWrite);
        writer.exec(sql.c_str());
    };
}

// A Domivo database holding the sample home, with the page of its characteristics
// scribbled over: the home cannot be read from it either.
void makeDamagedHome(const std::string& path) {
    storeSampleHome(path);
    std::int64_t page = 0;
    {
        Connection reader = Connection::open(path, Connection::Mode::readOnly);
        auto root = reader.prepare("SELECT rootpage FROM sqlite_schema WHERE name = 'characteristics'");
        ASSERT_TRUE(root.step());
        page = root.int64(0);
    }
    // The read-only connection leaves an empty log and its index behind.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::string bytes = readBytes(path);
    auto start = static_cast<std::size_t>(page - 1) * 4096;
    ASSERT_GE(bytes.size(), start + 4096);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start) + 8,
              bytes.begin() + static_cast<std::ptrdiff_t>(start) + 4096, '\x5A');
    writeBytes(path, bytes);
}

void makeForeignDatabase(const std::string& path) {
    Connection connection = Connection::open(path, Connection::Mode::readWriteCreate);
    connection.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('shopping list');");
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct RefusalCase {
    const char* name;
    std::function<void(const std::string&)> make;
    OpenError::Reason reason;
    const char* detail;  // a part of the message beyond the reason
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

}  // namespace

TEST_P(Refusal, NamesPathAndReasonAndLeavesTheFileUntouched) {
    TempFolder folder;
    std::string path = folder.file("home.db");
    GetParam().make(path);
    std::string before = readBytes(path);

    auto folderBefore = filesIn(folder.path());

    db::OpenResult result = db::HomeDatabase::open(path);
    ASSERT_FALSE(result.ok());
    // Nothing is left beside it either: no "-wal", "-shm" or lock file.
    EXPECT_EQ(filesIn(folder.path()), folderBefore);
    const OpenError& error = result.error();
    EXPECT_EQ(error.reason, GetParam().reason) << error.message();
    EXPECT_THAT(error.message(), HasSubstr("\"" + path + "\""));
    EXPECT_THAT(error.message(), HasSubstr(OpenError::reasonText(GetParam().reason)));
    EXPECT_THAT(error.message(), HasSubstr(GetParam().detail));
    EXPECT_EQ(error.message().find('\n'), std::string::npos);
    EXPECT_EQ(readBytes(path), before);
    // A second attempt is refused the same way: the first one repaired nothing.
    EXPECT_FALSE(db::HomeDatabase::open(path).ok());
    EXPECT_EQ(readBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    DatabaseFile, Refusal,
    testing::Values(
        RefusalCase{"TextFile",
                    [](const std::string& p) { writeBytes(p, std::string(4096, 'x') + "not a database\n"); },
                    OpenError::Reason::notSqlite, "not an SQLite database"},
        RefusalCase{"ShortFile", [](const std::string& p) { writeBytes(p, "SQLite"); }, OpenError::Reason::notSqlite,
                    "not an SQLite database"},
        RefusalCase{"SqliteHeaderThenGarbage",
                    [](const std::string& p) {
                        writeBytes(p, std::string("SQLite format 3", 16) + std::string(8192, '\xA5'));
                    },
                    OpenError::Reason::notSqlite, ""},
        RefusalCase{"ForeignSqliteDatabase", makeForeignDatabase, OpenError::Reason::foreign, "another application"},
        RefusalCase{"OurApplicationIdWithoutMetaTable",
                    [](const std::string& p) {
                        makeForeignDatabase(p);
                        Connection c = Connection::open(p, Connection::Mode::readWrite);
                        c.exec(("PRAGMA application_id = " + std::to_string(Schema::applicationId)).c_str());
                        c.exec("PRAGMA user_version = 1");
                    },
                    OpenError::Reason::foreign, "no meta table"},
        RefusalCase{"NewerSchema",
                    [](const std::string& p) {
                        makeDomivoDatabase(p);
                        Connection c = Connection::open(p, Connection::Mode::readWrite);
                        c.exec("PRAGMA user_version = 7");
                    },
                    OpenError::Reason::newerSchema, "schema version 7; this version of Domivo reads up to "},
        RefusalCase{"DamagedPage",
                    [](const std::string& p) {
                        makeDomivoDatabase(p);
                        std::string bytes = readBytes(p);
                        ASSERT_GT(bytes.size(), 16u * 4096);
                        // Scribble over the last page, a leaf of the meta table: the header and
                        // the root pages stay intact, so only the integrity check can tell.
                        std::fill(bytes.end() - 4096 + 8, bytes.end(), '\x5A');
                        writeBytes(p, bytes);
                    },
                    OpenError::Reason::damaged, ""},
        // Damage where the home is: reading it at opening fails too, and the file is still
        // refused as damaged.
        RefusalCase{"DamagedHomeTable", makeDamagedHome, OpenError::Reason::damaged, ""},
        // Contents that SQLite finds sound but that make no home: refused as damaged, naming
        // the table and row, never taken for a database without a home.
        RefusalCase{"UnknownValueKind", sampleHomeThen("UPDATE characteristics SET value_kind = 9 WHERE rowid = 3"),
                    OpenError::Reason::damaged, "table characteristics, row 3: unknown number kind 9"},
        RefusalCase{"AccessoryWithABrokenIdentifier",
                    sampleHomeThen("UPDATE accessories SET id = X'0102' WHERE rowid = 2"), OpenError::Reason::damaged,
                    "table accessories, row 2: an identifier is not 16 bytes long"},
        RefusalCase{"ServiceWithoutItsAccessory",
                    sampleHomeThen("UPDATE services SET accessory_id = zeroblob(16) WHERE rowid = 4"),
                    OpenError::Reason::damaged, "table services, row 4: a service without its owner"},
        RefusalCase{"MissingTable", sampleHomeThen("DROP TABLE action_sets"), OpenError::Reason::damaged,
                    "table action_sets: it cannot be read (no such table: action_sets)"},
        RefusalCase{"TriggerDetailsThatAreNotJson",
                    sampleHomeThen("UPDATE triggers SET details = '{\"events\": [' WHERE rowid = 1"),
                    OpenError::Reason::damaged, "table triggers, row 1: "},
        // Details that are JSON but not what a trigger holds name the field at fault.
        RefusalCase{"TriggerDetailsWithAMistypedField",
                    sampleHomeThen("UPDATE triggers SET details = '{\"events\": [{\"kind\": 7}]}' WHERE rowid = 1"),
                    OpenError::Reason::damaged, "table triggers, row 1: events[0].kind: expected a text, found a number"},
        RefusalCase{"TriggerDetailsWithAFractionalDateField",
                    sampleHomeThen("UPDATE triggers SET details = '{\"recurrences\": [{}, {\"hour\": 8.5}]}' WHERE rowid = 1"),
                    OpenError::Reason::damaged,
                    "table triggers, row 1: recurrences[1].hour: expected a whole number, found a number"},
        RefusalCase{"HomeWithABrokenRoomIdentifier",
                    sampleHomeThen("UPDATE homes SET entire_room_id = X'00' WHERE rowid = 1"),
                    OpenError::Reason::damaged, "table homes, row 1: an identifier is not 16 bytes long"},
        // A table without rowids names the row by its parent and position.
        RefusalCase{"TriggerLinkWithABrokenIdentifier",
                    sampleHomeThen("UPDATE trigger_action_sets SET action_set_id = X'00' WHERE position = 1"),
                    OpenError::Reason::damaged, "table trigger_action_sets, the row of trigger_id X'"},
        // Not in WAL mode (as a copy may be): the home is read before opening switches the
        // file to WAL, so a file refused for its home is not rewritten either.
        RefusalCase{"UnknownValueKindInARollbackJournalFile",
                    sampleHomeThen("UPDATE characteristics SET value_kind = 9 WHERE rowid = 5;"
                                   "PRAGMA journal_mode = DELETE"),
                    OpenError::Reason::damaged, "table characteristics, row 5: unknown number kind 9"},
        // Enough characteristics to be read in parts on other threads: the row is still named.
        RefusalCase{"UnknownValueKindInALargeHome",
                    sampleHomeThen("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
                                   "INSERT INTO characteristics SELECT randomblob(16), c.service_id, "
                                   "c.position + 1000 + n.i, c.characteristic_type, c.localized_description, "
                                   "c.properties, c.has_metadata, c.format, c.units, c.minimum_kind, c.minimum, "
                                   "c.maximum_kind, c.maximum, c.step_kind, c.step, c.max_length, "
                                   "c.manufacturer_description, c.value_kind, c.value FROM characteristics c, n "
                                   "WHERE c.rowid = (SELECT max(rowid) FROM characteristics) ORDER BY n.i;"
                                   "UPDATE characteristics SET value_kind = 9 WHERE rowid = 20000"),
                    OpenError::Reason::damaged, "table characteristics, row 20000: unknown number kind 9"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file Domivo could only read would take no change: it is refused at opening, as is one
// in a folder where nothing can be written (SQLite's log and the lock file live there).
struct ReadOnlyCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    const char* detail;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnly : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnly, IsRefusedAtOpeningAndLeftAsItWas) {
    TempFolder folder;
    std::string path = folder.file("home.db");
    storeSampleHome(path);
    std::string before = readBytes(path);
    ::chmod(path.c_str(), GetParam().fileMode);
    ::chmod(folder.path().c_str(), GetParam().folderMode);
    // Root may write to any file: it opens the file as another user, in a child process.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(2);
            db::OpenResult result = db::HomeDatabase::open(path);
            if (!result.ok()) std::fprintf(stderr, "%s\n", result.error().message().c_str());
            std::_Exit(result.ok() ? 1 : result.error().reason == OpenError::Reason::readOnly ? 0 : 3);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(HasSubstr("Cannot use the home database \"" + path + "\": it cannot be written to ("),
                       HasSubstr(GetParam().detail)));
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"home.db"});
}

INSTANTIATE_TEST_SUITE_P(DatabaseFile, ReadOnly,
                         testing::Values(ReadOnlyCase{"File", 0777, 0444, "Permission denied"},
                                         ReadOnlyCase{"Folder", 0555, 0666, "home.db-lock\" cannot be made"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseFile, ANewFileAndTheFilesBesideItArePrivateToTheUser) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);  // an existing folder that others may look into
    std::string path = folder.file("home.db");
    mode_t savedMask = ::umask(022);
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    auto opened = db::HomeDatabase::open(path);
    ::umask(savedMask);
    ASSERT_TRUE(opened) << opened.error().message();
    for (const char* suffix : {"", "-wal", "-shm", "-lock"}) {
        struct stat info {};
        ASSERT_EQ(::stat((path + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "home.db" << suffix;
    }
}

TEST(DatabaseFile, FolderIsNotADatabase) {
    TempFolder folder;
    auto result = DatabaseFile::open(folder.path().string());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().reason, OpenError::Reason::cannotOpen);
    EXPECT_THAT(result.error().message(), HasSubstr("not a regular file"));
}

TEST(DatabaseFile, MissingFolderIsNamed) {
    TempFolder folder;
    std::string path = folder.file("nowhere/home.db");
    auto result = DatabaseFile::open(path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().reason, OpenError::Reason::cannotOpen);
    EXPECT_THAT(result.error().message(), HasSubstr(folder.file("nowhere")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("nowhere")));
}

TEST(DatabaseFile, UnreadableFileIsRefusedWithTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempFolder folder;
    std::string path = folder.file("home.db");
    makeDomivoDatabase(path);
    ::chmod(path.c_str(), 0);
    auto result = DatabaseFile::open(path);
    ::chmod(path.c_str(), 0600);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().reason, OpenError::Reason::cannotOpen);
    EXPECT_THAT(result.error().message(), HasSubstr("Permission denied"));
}

TEST(DatabaseFile, NewFileIsMarkedAsDomivosAndUsesWriteAheadLogging) {
    TempFolder folder;
    std::string path = folder.file("home.db");
    {
        Connection connection = openOrFail(path);
        ASSERT_TRUE(connection.isOpen());
        EXPECT_EQ(connection.pragmaText("journal_mode"), "wal");
        EXPECT_EQ(connection.pragmaInteger("synchronous"), 2);  // FULL
        EXPECT_EQ(connection.pragmaInteger("foreign_keys"), 1);
    }
    // A plain connection sees the marks: they were committed, not just set on the open one.
    Connection plain = Connection::open(path, Connection::Mode::readOnly);
    EXPECT_EQ(plain.pragmaInteger("application_id"), Schema::applicationId);
    EXPECT_EQ(plain.pragmaInteger("user_version"), Schema::currentVersion);
    EXPECT_EQ(plain.pragmaText("journal_mode"), "wal");
    // And it opens again as Domivo's own.
    plain.close();
    EXPECT_TRUE(openOrFail(path).isOpen());
}

TEST(DatabaseFile, EmptyFileBecomesANewDatabase) {
    TempFolder folder;
    std::string path = folder.file("home.db");
    writeBytes(path, "");
    EXPECT_TRUE(openOrFail(path).isOpen());
    Connection plain = Connection::open(path, Connection::Mode::readOnly);
    EXPECT_EQ(plain.pragmaInteger("application_id"), Schema::applicationId);
}

TEST(DatabaseFile, RelativeNameIsAFileNameNeverAnUri) {
    TempFolder folder;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    bool opened = openOrFail("file:home.db?mode=memory").isOpen();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(std::filesystem::exists(folder.file("file:home.db?mode=memory")));
}

TEST(DefaultDatabasePath, FollowsXdgDataHomeAndMakesPrivateFolders) {
    TempFolder folder;
    std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    bool hadXdg = std::getenv("XDG_DATA_HOME") != nullptr;

    ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
    std::string fromXdg = db::defaultDatabasePath();
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", folder.file("home").c_str(), 1);
    std::string fromRelativeXdg = db::defaultDatabasePath();
    ::unsetenv("XDG_DATA_HOME");
    std::string fromHome = db::defaultDatabasePath();

    ::setenv("HOME", savedHome.c_str(), 1);
    if (hadXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);

    EXPECT_EQ(fromXdg, folder.file("data/domivo/home.db"));
    EXPECT_EQ(fromRelativeXdg, folder.file("home/.local/share/domivo/home.db"));
    EXPECT_EQ(fromHome, fromRelativeXdg);
    for (const char* made : {"data/domivo", "home/.local/share/domivo", "home/.local"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.file(made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    EXPECT_FALSE(std::filesystem::exists(fromXdg));  // only the folder: the file comes with open
}
