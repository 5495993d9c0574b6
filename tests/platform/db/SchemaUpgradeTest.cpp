// A file written by the first version of the tables (the demo home) opened by this version:
// it is brought up to date in place, every row it held is still there as it was, its tables
// are those of a new file, and what the new columns keep survives reopening.

#include "DatabaseTestSupport.h"

#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// A file that cannot be opened gives an empty text, not an error; the checks on the version 1 file
// would then fail because no row is there.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns each value as text, with SQL NULL as the word NULL. If the statement cannot be prepared,
// the failure is recorded, the statement stays null, stepping it yields no row and the result is
// empty. EXPECT is used because ASSERT cannot leave a function that returns a value.
std::vector<std::vector<std::string>> query(sqlite3* handle, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            // SQLite may free the text at the next step, so it is copied into the row here.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

// Each table's columns in order, with their types and constraints.
std::map<std::string, Rows> tableShapes(sqlite3* handle) {
    std::map<std::string, Rows> shapes;
    for (const auto& table : query(handle, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        // table_xinfo also lists hidden and generated columns, which table_info leaves out.
        for (const auto& column : query(handle, "PRAGMA table_xinfo(" + table[0] + ")")) {
            std::string described;
            // Starts after the position number. A plain time_zone TEXT column reads "time_zone
            // TEXT 0 NULL 0 0 ": name, type, not-null, default, key and hidden flag.
            for (std::size_t i = 1; i < column.size(); ++i) described += column[i] + " ";
            shapes[table[0]].push_back(described);
        }
    }
    return shapes;
}

// Every row of every table, each value quoted as SQL writes it (so types show), over the
// columns the table has now.
std::map<std::string, Rows> everyRow(sqlite3* handle, const std::map<std::string, Rows>& columnsOf) {
    std::map<std::string, Rows> out;
    for (const auto& [table, columns] : columnsOf) {
        std::string select;
        // Columns id and name would give quote(id) || '|' || quote(name). Joining a NULL would
        // make the whole row NULL, but quote() turns it into the word NULL first.
        for (const auto& column : columns) select += (select.empty() ? "" : " || '|' || ") + ("quote(" + column + ")");
        // Sorted by the joined text, so the order rows have in the file does not matter. An empty
        // table gets no entry in the result.
        for (const auto& row : query(handle, "SELECT " + select + " FROM " + table + " ORDER BY 1")) out[table].push_back(row[0]);
    }
    return out;
}

// The names taken before an upgrade are passed to everyRow again after it, which keeps added
// columns and tables out of the comparison.
std::map<std::string, Rows> columnNames(sqlite3* handle) {
    std::map<std::string, Rows> names;
    for (const auto& table : query(handle, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        for (const auto& column : query(handle, "PRAGMA table_info(" + table[0] + ")")) names[table[0]].push_back(column[1]);
    }
    return names;
}

// Writes old files through a plain connection and SQL, so they keep their old version until a test
// calls open().
class SchemaUpgrade : public DatabaseTest {
protected:
    // The fixture file, written as the first version of the tables wrote it.
    void writeVersion1File() {
        db::Connection connection = db::Connection::open(path, db::Connection::Mode::readWriteCreate);
        connection.exec(readFile(std::string(DOMIVO_DB_FIXTURES) + "/home-version1.sql").c_str());
    }
    // The same home as the second version of the tables kept it, with values in its columns.
    void writeVersion2File() {
        writeVersion1File();
        db::Connection connection = db::Connection::open(path, db::Connection::Mode::readWrite);
        connection.exec(R"sql(
            ALTER TABLE homes ADD COLUMN time_zone TEXT;
            ALTER TABLE homes ADD COLUMN latitude REAL;
            ALTER TABLE homes ADD COLUMN longitude REAL;
            ALTER TABLE triggers ADD COLUMN last_fire_date INTEGER;
            UPDATE homes SET time_zone = 'Europe/Paris', latitude = 48.8566, longitude = 2.3522;
            UPDATE triggers SET last_fire_date = 1774699200;
            PRAGMA user_version = 2;
        )sql");
    }
    // Opens read-only, so looking at a file can neither create nor upgrade it. When opening fails,
    // ASSERT leaves only this helper: f is not run and the test goes on.
    template <class F>
    void withFile(const std::string& file, F&& f) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        f(handle);
        sqlite3_close(handle);
    }
};

// Takes the rows through plain SQLite before and after open() upgrades the file, then compares the
// table layout with that of a newly made file and checks the home as loaded records.
TEST_F(SchemaUpgrade, AVersion1FileKeepsEveryRowAndGetsTheTablesOfANewFile) {
    writeVersion1File();
    std::map<std::string, Rows> version1Columns, before;
    withFile(path, [&](sqlite3* handle) {
        EXPECT_EQ(query(handle, "PRAGMA user_version")[0][0], "1");
        version1Columns = columnNames(handle);
        before = everyRow(handle, version1Columns);
    });
    ASSERT_EQ(before["homes"].size(), 1u);
    ASSERT_FALSE(before["triggers"].empty());

    hk::Snapshot loaded;
    {
        auto database = open();
        ASSERT_TRUE(database);
        loaded = load(*database);
    }
    std::map<std::string, Rows> upgradedShapes;
    withFile(path, [&](sqlite3* handle) {
        EXPECT_EQ(query(handle, "PRAGMA user_version")[0][0], std::to_string(db::Schema::currentVersion));
        EXPECT_EQ(everyRow(handle, version1Columns), before) << "a row or a value changed in the upgrade";
        EXPECT_EQ(query(handle, "SELECT count(*) FROM homes WHERE time_zone IS NULL AND latitude IS NULL AND "
                                "longitude IS NULL")[0][0],
                  "1");
        EXPECT_EQ(query(handle, "SELECT count(*) FROM triggers WHERE last_fire_date IS NOT NULL")[0][0], "0");
        EXPECT_EQ(query(handle, "PRAGMA quick_check")[0][0], "ok");
        upgradedShapes = tableShapes(handle);
    });
    std::string fresh = folder.file("new.db");
    ASSERT_TRUE(db::HomeDatabase::open(fresh).ok());
    // Shapes keep the column order, so an upgraded table must have its added columns in the same
    // places as a new one.
    withFile(fresh, [&](sqlite3* handle) { EXPECT_EQ(tableShapes(handle), upgradedShapes); });

    // The records read from the upgraded file: the demo home whole, nothing kept yet in the new columns.
    ASSERT_EQ(loaded.homes.size(), 1u);
    const auto& home = loaded.homes.front();
    EXPECT_EQ(loaded.primaryHomeIdentifier, home.uniqueIdentifier);
    EXPECT_EQ(home.name, "Maison Quenzel");
    EXPECT_EQ(home.accessories.size(), 21u);
    EXPECT_EQ(home.triggers.size(), before["triggers"].size());
    EXPECT_EQ(home.actionSets.size(), before["action_sets"].size());
    EXPECT_FALSE(home.timeZone);
    EXPECT_FALSE(home.location);
    for (const auto& t : home.triggers) EXPECT_FALSE(t.lastFireDate) << t.name;
    EXPECT_EQ(reopenAndLoad(), loaded) << "opening the upgraded file again changes nothing";
}

// Applies each change both to the stored home and to the snapshot in memory, so the reopened file
// can be compared as a whole.
TEST_F(SchemaUpgrade, TheNewColumnsKeepWhatIsStoredInAnUpgradedFile) {
    writeVersion1File();
    hk::Snapshot expected;
    {
        auto database = open();
        ASSERT_TRUE(database);
        expected = load(*database);
        ASSERT_FALSE(expected.homes.empty());
        ASSERT_FALSE(expected.homes.front().triggers.empty());
        const hk::Uuid home = expected.homes.front().uniqueIdentifier;
        const hk::Uuid trigger = expected.homes.front().triggers.back().uniqueIdentifier;
        const hk::Date fired{std::chrono::seconds(1774699200)};
        for (const hk::StorageChange& change :
             std::vector<hk::StorageChange>{hk::change::HomeTimeZoneSet{home, "Europe/Paris"},
                                            hk::change::HomeLocationSet{home, hk::GeoLocation{48.8566, 2.3522}},
                                            hk::change::TriggerFired{home, trigger, fired}}) {
            ASSERT_FALSE(apply(*database, change)) << hk::describeChange(change);
            ASSERT_FALSE(hk::applyChange(expected, change));
        }
    }
    hk::Snapshot reopened = reopenAndLoad();
    EXPECT_EQ(reopened, expected);
    // Checked against literals too, because equality with expected would also hold if both sides
    // ignored a change.
    EXPECT_EQ(reopened.homes.front().timeZone, "Europe/Paris");
    EXPECT_EQ(reopened.homes.front().location, (hk::GeoLocation{48.8566, 2.3522}));
}

TEST_F(SchemaUpgrade, AVersion2FileKeepsEveryRowAndGainsAValueHistory) {
    writeVersion2File();
    std::map<std::string, Rows> version2Columns, before;
    withFile(path, [&](sqlite3* handle) {
        version2Columns = columnNames(handle);
        before = everyRow(handle, version2Columns);
    });
    ASSERT_EQ(version2Columns.count("history_samples"), 0u);
    const hk::Uuid co2 = hk::Uuid::random();
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1796083200));
    {
        auto database = open();
        ASSERT_TRUE(database);
        load(*database);
        // The sample has to be in the file once this object is gone, because it is read back
        // through another one.
        database->record(co2, time, 812);
    }
    withFile(path, [&](sqlite3* handle) {
        EXPECT_EQ(query(handle, "PRAGMA user_version")[0][0], std::to_string(db::Schema::currentVersion));
        // Restricted to the version 2 columns, so the sample just recorded does not count as a
        // difference.
        EXPECT_EQ(everyRow(handle, version2Columns), before) << "a row or a value changed in the upgrade";
        EXPECT_EQ(query(handle, "PRAGMA quick_check")[0][0], "ok");
    });
    auto database = open();
    ASSERT_TRUE(database);
    // Both times are the sample's own, so even a range of zero length must return it.
    auto points = database->points(hk::HistoryQuery{co2, time, time, 600});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points.front().value, 812);
    EXPECT_EQ(load(*database).homes.front().timeZone, "Europe/Paris");
}

}  // namespace
