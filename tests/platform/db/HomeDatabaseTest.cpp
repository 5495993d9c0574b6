#include "platform/db/Connection.h"
#include "platform/db/PartMaker.h"
#include "platform/db/Schema.h"
#include "platform/db/SnapshotReader.h"

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hk::change;
using db::Connection;
using sample::id;
using testing::HasSubstr;

namespace {

const hk::Uuid home1 = id(sample::tag::home, 1);
const hk::Uuid lamp1 = id(sample::tag::accessory, 101);

// Reads an accessory's name straight from the file, on a connection of its own.
std::string nameInFile(const std::string& path, const hk::Uuid& accessory) {
    Connection reader = Connection::open(path, Connection::Mode::readOnly);
    auto query = reader.prepare("SELECT name FROM accessories WHERE id = ?1");
    query.bindBlob(1, std::span(accessory.bytes().data(), accessory.bytes().size()));
    return query.step() ? query.text(0) : "(none)";
}

// Reads an accessory's device state straight from the file.
std::string stateInFile(const std::string& path, const hk::Uuid& accessory) {
    Connection reader = Connection::open(path, Connection::Mode::readOnly);
    auto query = reader.prepare("SELECT CAST(device_state AS TEXT) FROM accessories WHERE id = ?1");
    query.bindBlob(1, std::span(accessory.bytes().data(), accessory.bytes().size()));
    return query.step() ? query.text(0) : "(none)";
}

}  // namespace

TEST_F(DatabaseTest, EveryRecordFieldRoundTripsThroughTheFile) {
    hk::Snapshot expected;
    expected.homes = {sample::home(1, "Maison")};
    expected.primaryHomeIdentifier = home1;
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{expected.homes[0], true}));
        EXPECT_EQ(load(*database), expected);  // the same connection reads it back...
    }
    hk::Snapshot stored = reopenAndLoad();  // ...and so does the next run
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(valueKinds(stored), valueKinds(expected));
}

TEST_F(DatabaseTest, CompletionRunsOnTheLoopOnceTheChangeIsCommitted) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));

    std::vector<std::string> seenInFile;
    database->apply(AccessoryRenamed{home1, lamp1, "Lampe de chevet"}, [&](hk::OptionalError error) {
        EXPECT_FALSE(error);
        // Another connection already sees the change: it was committed before we heard of it.
        seenInFile.push_back(nameInFile(path, lamp1));
    });
    EXPECT_TRUE(seenInFile.empty());
    loop.runUntilIdle();
    EXPECT_EQ(seenInFile, std::vector<std::string>{"Lampe de chevet"});
}

TEST_F(DatabaseTest, RenameAndRemovalPersistAcrossReopening) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        ASSERT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, "Lampe de chevet"}));
        ASSERT_FALSE(apply(*database, AccessoriesRemoved{home1, {id(sample::tag::accessory, 102)}}));
    }
    hk::Snapshot stored = reopenAndLoad();
    ASSERT_EQ(stored.homes.size(), 1u);
    EXPECT_EQ(accessoryName(stored, lamp1), "Lampe de chevet");
    EXPECT_EQ(accessoryName(stored, id(sample::tag::accessory, 102)), "(none)");
    EXPECT_EQ(stored.homes[0].accessories.size(), 4u);
}

TEST_F(DatabaseTest, NamesThatLookLikeSqlAreKeptAsPlainText) {
    const std::string names[] = {
        "Robert'); DROP TABLE accessories; --",
        "\"; DELETE FROM homes WHERE 1=1; --",
        "' OR '1'='1",
        "?1 ?2 :name @x $y",
        std::string("avant\0après", 12),  // an embedded NUL is part of the name, not its end
        "💡 Lampe «salon» \\ %s %n",
        "",
    };
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        std::uint16_t n = 150;
        for (const auto& name : names) {
            ASSERT_FALSE(apply(*database, RoomAdded{home1, {id(sample::tag::room, n++), name}}));
        }
        ASSERT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, names[0]}));
        ASSERT_FALSE(apply(*database, HomeRenamed{home1, names[1]}));
    }
    hk::Snapshot stored = reopenAndLoad();
    ASSERT_EQ(stored.homes.size(), 1u);
    const auto& home = stored.homes[0];
    EXPECT_EQ(home.name, names[1]);
    EXPECT_EQ(accessoryName(stored, lamp1), names[0]);
    ASSERT_EQ(home.rooms.size(), 3u + std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(home.rooms[3 + i].name, names[i]);
    EXPECT_EQ(home.accessories.size(), 5u);  // no statement ran from a name
}

TEST_F(DatabaseTest, AFailedChangeKeepsNothingOfItself) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    hk::Snapshot before = load(*database);

    // The second accessory reuses a characteristic identifier of the home: its rows fail
    // to insert after the first accessory's rows went in; all of them must go.
    auto first = sample::lamp(150, "Première", std::nullopt);
    auto second = sample::lamp(151, "Seconde", std::nullopt);
    second.services[1].characteristics[0].uniqueIdentifier = id(sample::tag::characteristic, 1015);
    hk::OptionalError error = apply(*database, AccessoriesAdded{home1, {first, second}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::objectAlreadyExists));
    EXPECT_EQ(load(*database), before);

    // The database keeps working after the failure.
    EXPECT_FALSE(apply(*database, AccessoriesAdded{home1, {first}}));
    EXPECT_EQ(load(*database).homes[0].accessories.size(), 6u);
}

TEST_F(DatabaseTest, AWriteFailureIsAStorageErrorAndChangesNothing) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    {
        // Stands in for a disk that refuses the write half-way through the change.
        Connection other = Connection::open(path, Connection::Mode::readWrite);
        other.exec("CREATE TRIGGER refuse BEFORE UPDATE OF name ON accessories "
                   "BEGIN SELECT RAISE(ABORT, 'the disk said no'); END");
    }
    hk::OptionalError error = apply(*database, AccessoryRenamed{home1, lamp1, "Jamais"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::storageFailure));
    EXPECT_EQ(error->domain, hk::Error::homeDomain);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("could not save the change"));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("the disk said no"));
    EXPECT_EQ(accessoryName(load(*database), lamp1), "Lampe");
    EXPECT_EQ(nameInFile(path, lamp1), "Lampe");
}

TEST_F(DatabaseTest, AnAbandonedTransactionLeavesTheLastConfirmedState) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        ASSERT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, "Confirmée"}));
    }
    {
        // Begin, write, and close without COMMIT.
        Connection writer = Connection::open(path, Connection::Mode::readWrite);
        writer.exec("BEGIN IMMEDIATE");
        writer.exec("UPDATE accessories SET name = 'Abandonnée'");
        writer.exec("DELETE FROM rooms");
    }
    hk::Snapshot stored = reopenAndLoad();
    EXPECT_EQ(accessoryName(stored, lamp1), "Confirmée");
    ASSERT_EQ(stored.homes.size(), 1u);
    EXPECT_EQ(stored.homes[0].rooms.size(), 3u);
}

TEST_F(DatabaseTest, AProcessKilledMidChangeLeavesTheLastConfirmedState) {
    { ASSERT_FALSE(apply(*open(), HomeAdded{sample::home(1), true})); }

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child confirms one change, then dies in the middle of the next, after
        // SQLite has already written part of it to the log.
        int status = 0;
        {
            runloop::RunLoop childLoop(runloop::ClockMode::manual);
            runloop::MainLoopScope scope(childLoop);
            auto opened = db::HomeDatabase::open(path);
            bool confirmed = false;
            if (opened) {
                opened.value()->apply(AccessoryRenamed{home1, lamp1, "Confirmée"},
                                         [&](hk::OptionalError error) { confirmed = !error; });
                childLoop.runUntilIdle();
            }
            if (!confirmed) status = 2;
            // The database object stays open: the process dies with it, as in a crash.
            if (status == 0) {
                Connection writer = Connection::open(path, Connection::Mode::readWrite);
                writer.exec("PRAGMA cache_size = 10");  // small: dirty pages spill into the log
                writer.exec("BEGIN IMMEDIATE");
                writer.exec("UPDATE accessories SET name = 'Perdue'");
                auto insert = writer.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
                for (int i = 0; i < 2000; ++i) insert.bind(1, "junk" + std::to_string(i)).bind(2, std::string(1000, 'j')).run();
                ::raise(SIGKILL);
            }
            std::_Exit(status);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child exited with " << WEXITSTATUS(status);
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 100u * 4096) << "the half-made change never reached the disk";

    hk::Snapshot stored = reopenAndLoad();
    EXPECT_EQ(accessoryName(stored, lamp1), "Confirmée");
    EXPECT_EQ(accessoryName(stored, id(sample::tag::accessory, 102)), "Capteur CO2");
    Connection reader = Connection::open(path, Connection::Mode::readOnly);
    auto junk = reader.prepare("SELECT count(*) FROM meta WHERE key LIKE 'junk%'");
    ASSERT_TRUE(junk.step());
    EXPECT_EQ(junk.int64(0), 0);
}

TEST_F(DatabaseTest, FreshUntilAHomeHasEverBeenStored) {
    {
        auto database = open();
        EXPECT_TRUE(database->isFresh());
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        EXPECT_FALSE(database->isFresh());
    }
    {
        auto database = open();
        EXPECT_FALSE(database->isFresh());
        ASSERT_FALSE(apply(*database, HomeRemoved{home1}));
        EXPECT_TRUE(load(*database).homes.empty());
    }
    // No homes left, but one was stored: main() must not seed the demo home again.
    EXPECT_FALSE(open()->isFresh());
}

// Opening refuses a home it cannot read (see the refusals of DatabaseFileTest); contents
// that become undecodable while the database is open fail the next load instead.
TEST_F(DatabaseTest, ContentsThatBecomeUndecodableFailALaterLoadWithThePath) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    {
        Connection writer = Connection::open(path, Connection::Mode::readWrite);
        writer.exec("UPDATE triggers SET details = '{\"events\": [' WHERE position = 0");
    }
    hk::Snapshot snapshot;
    snapshot.homes.push_back(sample::home(9));
    hk::OptionalError error = database->load(snapshot);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::storageFailure));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(path));
    EXPECT_EQ(snapshot, hk::Snapshot{});
}

TEST_F(DatabaseTest, InMemoryDatabaseWorksAndLeavesNoFile) {
    auto opened = db::HomeDatabase::open(":memory:");
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened.value()->isFresh());
    ASSERT_FALSE(apply(*opened.value(), HomeAdded{sample::home(1), true}));
    EXPECT_EQ(load(*opened.value()).homes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(":memory:"));
}

// Device states are held and written together a moment after the first one, before any
// other change, and when the database closes; each completion runs after its COMMIT.
TEST_F(DatabaseTest, DeviceStatesAreWrittenTogetherAndBeforeOtherChanges) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    const hk::Uuid sensor1 = id(sample::tag::accessory, 102);
    const std::string lampBefore = stateInFile(path, lamp1);
    std::vector<std::string> completed;
    auto note = [&completed](std::string what) {
        return [&completed, what](hk::OptionalError error) { completed.push_back(what + (error ? " failed" : "")); };
    };

    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-1"}, note("lamp-1"));
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-2"}, note("lamp-2"));
    database->apply(AccessoryStateChanged{home1, sensor1, "sensor-1"}, note("sensor-1"));
    loop.runUntilIdle();
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(stateInFile(path, lamp1), lampBefore);
    loop.advance(db::HomeDatabase::stateWriteInterval);
    EXPECT_THAT(completed, testing::UnorderedElementsAre("lamp-1", "lamp-2", "sensor-1"));
    EXPECT_EQ(stateInFile(path, lamp1), "lamp-2") << "the newest state of an accessory";
    EXPECT_EQ(stateInFile(path, sensor1), "sensor-1");

    // Held when the accessory is removed: written first, so it does not fail.
    completed.clear();
    database->apply(AccessoryStateChanged{home1, sensor1, "sensor-2"}, note("sensor-2"));
    database->apply(AccessoriesRemoved{home1, {sensor1}}, note("removed"));
    loop.runUntilIdle();
    EXPECT_EQ(completed, (std::vector<std::string>{"sensor-2", "removed"}));

    // The values reported with the states held are kept with the newest state, the newest
    // of each: a state reports only what changed since the one before.
    const hk::Uuid lampOn = id(sample::tag::characteristic, 1015), lampBrightness = id(sample::tag::characteristic, 1016);
    auto whole = [](std::int64_t n) { return hk::Value(hk::Number::fromInt(n)); };
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-4", {{lampOn, whole(0)}, {lampBrightness, whole(12)}}}, {});
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-5", {{lampBrightness, whole(48)}}}, {});
    loop.advance(db::HomeDatabase::stateWriteInterval);
    {
        hk::Snapshot stored = load(*database);
        ASSERT_EQ(stored.homes.size(), 1u);
        const hk::AccessoryRecord& lamp = stored.homes[0].accessories[0];
        EXPECT_EQ(lamp.deviceState, "lamp-5");
        EXPECT_EQ(lamp.services[1].characteristics[0].value, whole(0));
        EXPECT_EQ(lamp.services[1].characteristics[1].value, whole(48));
    }

    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-3"}, {});
    database.reset();
    EXPECT_EQ(stateInFile(path, lamp1), "lamp-3") << "closing writes what is held";
    loop.advance(db::HomeDatabase::stateWriteInterval);  // the timer of a closed database does nothing
}

// Values written to characteristics are held too, but someone waits on them: those of one
// turn go out together in one transaction in a task of their own (never inside apply()),
// ordered with the device's states, and each completion runs once its value is committed.
TEST_F(DatabaseTest, WrittenValuesOfOneTurnShareOneTransactionAfterIt) {
    auto database = open();
    ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    const hk::Uuid lampOn = id(sample::tag::characteristic, 1015), lampBrightness = id(sample::tag::characteristic, 1016);
    const hk::Uuid unknown = id(sample::tag::characteristic, 9999);
    auto whole = [](std::int64_t n) { return hk::Value(hk::Number::fromInt(n)); };
    const std::uint64_t before = database->transactionsCommitted();
    std::vector<std::string> completed;
    auto note = [&](std::string what) {
        return [&, what](hk::OptionalError error) {
            EXPECT_GT(database->transactionsCommitted(), before) << what << " completed before its COMMIT";
            completed.push_back(what + (error ? " failed" : ""));
        };
    };

    database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(20)}, note("brightness 20"));
    database->apply(CharacteristicValueChanged{home1, lamp1, lampOn, whole(1)}, note("on 1"));
    // The device's state after those writes reports the switch off again: it is newer.
    database->apply(AccessoryStateChanged{home1, lamp1, "lamp-after", {{lampOn, whole(0)}}}, note("state"));
    database->apply(CharacteristicValueChanged{home1, lamp1, lampBrightness, whole(30)}, note("brightness 30"));
    database->apply(CharacteristicValueChanged{home1, lamp1, unknown, whole(5)}, note("unknown"));
    EXPECT_TRUE(completed.empty()) << "nothing completes inside apply()";
    EXPECT_EQ(database->transactionsCommitted(), before) << "nothing is written inside apply()";

    loop.runUntilIdle();  // no time passes: the writes do not wait for the device states' timer
    EXPECT_EQ(database->transactionsCommitted() - before, 1u);
    EXPECT_THAT(completed, testing::UnorderedElementsAre("brightness 20", "on 1", "state", "brightness 30", "unknown failed"));
    hk::Snapshot stored = load(*database);
    ASSERT_EQ(stored.homes.size(), 1u);
    const hk::AccessoryRecord& lamp = stored.homes[0].accessories[0];
    EXPECT_EQ(lamp.deviceState, "lamp-after");
    EXPECT_EQ(lamp.services[1].characteristics[0].value, whole(0)) << "the state after the write wins";
    EXPECT_EQ(lamp.services[1].characteristics[1].value, whole(30)) << "the newest write of each";
}

// The loader scans each table in its stored order and relies on each parent's children
// following in position order; a file whose rows stand otherwise must still load every
// list in position order.
struct RowOrderCase {
    const char* name;
    const char* sql;  // run on the stored sample home
    std::function<void(hk::HomeRecord&)> expect;  // what that does to the loaded home
};

void PrintTo(const RowOrderCase& c, std::ostream* out) { *out << c.name; }

class RowOrder : public DatabaseTest, public testing::WithParamInterface<RowOrderCase> {};

// The characteristics of the first service stored, as a subquery.
#define FIRST_SERVICE "(SELECT service_id FROM characteristics ORDER BY rowid LIMIT 1)"

TEST_P(RowOrder, ListsLoadInTheirPositionsWhateverTheTableOrder) {
    hk::HomeRecord stored = sample::home(1);
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{stored, true}));
    }
    {
        Connection writer = Connection::open(path, Connection::Mode::readWrite);
        writer.exec(GetParam().sql);
    }
    hk::HomeRecord expected = stored;
    GetParam().expect(expected);
    hk::Snapshot loaded = reopenAndLoad();
    ASSERT_EQ(loaded.homes.size(), 1u);
    EXPECT_EQ(loaded.homes[0], expected);
}

INSTANTIATE_TEST_SUITE_P(
    HomeDatabase, RowOrder,
    testing::Values(
        RowOrderCase{"PositionsAgainstTheTableOrder",
                     "UPDATE characteristics SET position = -position; UPDATE accessories SET position = -position;",
                     [](hk::HomeRecord& home) {
                         std::reverse(home.accessories.begin(), home.accessories.end());
                         for (auto& a : home.accessories)
                             for (auto& s : a.services) std::reverse(s.characteristics.begin(), s.characteristics.end());
                     }},
        // A service's last characteristic stored again at the end of the table: its
        // service's rows come in two runs, in position order.
        RowOrderCase{"ALastChildStoredAfterOtherParents",
                     "CREATE TEMP TABLE moved AS SELECT * FROM characteristics WHERE rowid = "
                     "(SELECT max(rowid) FROM characteristics WHERE service_id = " FIRST_SERVICE ");"
                     "DELETE FROM characteristics WHERE id IN (SELECT id FROM moved);"
                     "INSERT INTO characteristics SELECT * FROM moved;",
                     [](hk::HomeRecord&) {}},
        // The same with the first one: its second run starts below the first run's positions.
        RowOrderCase{"AFirstChildStoredAfterOtherParents",
                     "CREATE TEMP TABLE moved AS SELECT * FROM characteristics WHERE rowid = "
                     "(SELECT min(rowid) FROM characteristics WHERE service_id = " FIRST_SERVICE ");"
                     "DELETE FROM characteristics WHERE id IN (SELECT id FROM moved);"
                     "INSERT INTO characteristics SELECT * FROM moved;",
                     [](hk::HomeRecord&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

#undef FIRST_SERVICE

// Opening reads the home while it checks the file; the first load hands that out only
// while it is still what the file holds.
TEST_F(DatabaseTest, AChangeMadeBeforeTheFirstLoadIsInIt) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    }
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, AccessoryRenamed{home1, lamp1, "Lampe renommée"}));
        EXPECT_EQ(accessoryName(load(*database), lamp1), "Lampe renommée");
    }
    {
        // A device state is held, not yet written, when the load comes: it is written first.
        auto database = open();
        database->apply(AccessoryStateChanged{home1, lamp1, "{\"reachable\":false}"}, {});
        hk::Snapshot loaded = load(*database);
        ASSERT_EQ(loaded.homes.size(), 1u);
        EXPECT_EQ(loaded.homes[0].accessories[0].deviceState, "{\"reachable\":false}");
    }
}

TEST_F(DatabaseTest, OnlyTheFirstLoadUsesWhatWasReadAtOpening) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    }
    auto database = open();
    EXPECT_EQ(accessoryName(load(*database), lamp1), "Lampe");
    {
        // Another connection (another process) changes the file; the next load sees it.
        Connection writer = Connection::open(path, Connection::Mode::readWrite);
        writer.exec("UPDATE accessories SET name = 'Lampe d''ailleurs' WHERE position = 0");
    }
    EXPECT_EQ(accessoryName(load(*database), lamp1), "Lampe d'ailleurs");
}

// Reading the characteristics in parts on other threads gives what one reader gives, also
// when a part ends in the middle of a service's characteristics.
TEST_F(DatabaseTest, ReadingInPartsOnOtherThreadsGivesTheSameHome) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(2, "Chalet"), false}));
    }
    Connection connection = Connection::open(path, Connection::Mode::readOnly);
    connection.exec("BEGIN");
    hk::Snapshot alone = db::SnapshotReader(connection).read();
    ASSERT_EQ(alone.homes.size(), 2u);
    for (std::int64_t rows : {1, 3, 7, 1000}) {
        auto helper = [this] { return Connection::open(path, Connection::Mode::readOnly); };
        EXPECT_EQ(db::SnapshotReader(connection, helper, rows).read(), alone) << rows << " rows a part";
    }
    connection.exec("COMMIT");
}

// A device side's own entries are kept apart from the homes, survive a reopening, and can be
// replaced and removed; they never show up in a snapshot.
TEST_F(DatabaseTest, DeviceSideEntriesAreKeptApartFromTheHomes) {
    {
        auto database = open();
        ASSERT_TRUE(database);
        EXPECT_FALSE(database->deviceSideEntry("network.controller"));
        EXPECT_FALSE(database->setDeviceSideEntry("network.controller", std::string("first\0bytes", 11)));
        EXPECT_FALSE(database->setDeviceSideEntry("network.controller", std::string("second\0bytes", 12)));
        EXPECT_FALSE(database->setDeviceSideEntry("network.pendingRemovals", std::string("[]")));
        EXPECT_FALSE(database->setDeviceSideEntry("network.pendingRemovals", std::nullopt));
    }
    auto reopened = open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->deviceSideEntry("network.controller"), std::string("second\0bytes", 12));
    EXPECT_FALSE(reopened->deviceSideEntry("network.pendingRemovals"));
    hk::Snapshot snapshot;
    ASSERT_FALSE(reopened->load(snapshot));
    EXPECT_TRUE(snapshot.nearbyState.empty());
}

// Characteristics read alike share what they have in common; those that differ in any way,
// even where the records compare equal (a minimum of 1 as an integer, a float, a boolean),
// each come back as they were stored.
TEST_F(DatabaseTest, CharacteristicsThatDifferInAnyFieldComeBackAsStored) {
    hk::Metadata integer;
    integer.format = hk::Format::uint8;
    integer.minimumValue = hk::Number::fromInt(1);
    integer.maximumValue = hk::Number::fromInt(100);
    auto with = [&](auto change) {
        hk::Metadata m = integer;
        change(m);
        return m;
    };
    hk::HomeRecord home = sample::home(1);
    hk::ServiceRecord& service = home.accessories.at(0).services.at(0);
    std::uint16_t n = 900;
    auto add = [&](hk::Value value, std::optional<hk::Metadata> metadata = std::nullopt) -> hk::CharacteristicRecord& {
        return service.characteristics.emplace_back(
            sample::characteristicRecord(n++, hk::CharacteristicType::brightness, std::move(value), std::move(metadata)));
    };
    add(hk::Value(hk::Number::fromInt(5)), integer);
    add(hk::Value(hk::Number::fromInt(6)), integer);  // the same kind, another value
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.minimumValue = hk::Number::fromDouble(1.0); }));
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.minimumValue = hk::Number::fromBool(true); }));
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.minimumValue.reset(); }));
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.units = hk::Units::percentage; }));
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.maxLength = 0; }));
    add(hk::Value(hk::Number::fromInt(5)), with([](hk::Metadata& m) { m.manufacturerDescription = ""; }));
    add(hk::Value(hk::Number::fromInt(5)), hk::Metadata{});  // metadata with nothing in it
    add(hk::Value(hk::Number::fromInt(5)));                   // no metadata at all
    add(hk::Value(hk::Number::fromInt(5)), integer).localizedDescription = "Luminosité";
    add(hk::Value(hk::Number::fromInt(5)), integer).localizedDescription = "";
    add(hk::Value(hk::Number::fromInt(5)), integer).properties = {hk::Property::supportsEventNotification,
                                                                   hk::Property::readable};
    add(hk::Value(hk::Number::fromInt(5)), integer).properties = {};
    add(hk::Value(hk::Number::fromInt(5)), integer).characteristicType = hk::CharacteristicType::hue;
    hk::Snapshot expected;
    expected.homes = {home};
    expected.primaryHomeIdentifier = home.uniqueIdentifier;
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{home, true}));
    }
    hk::Snapshot stored = reopenAndLoad();
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(valueKinds(stored), valueKinds(expected));
}

// The first load hands out what was read at opening, a later one reads the file again: both
// hand each home's accessories out in order, in parts, and leave the rest of the home as it
// is, so that the parts and the rest make up exactly what load() gives. Each part is told of
// first, on the thread that made it, as the very records then handed out.
TEST_F(DatabaseTest, AccessoriesHandedOutInPartsMakeUpTheWholeHome) {
    hk::Snapshot whole;
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(2, "Chalet"), false}));
        whole = load(*database);
    }
    ASSERT_EQ(whole.homes.size(), 2u);
    auto database = open();
    for (int pass = 0; pass < 2; ++pass) {
        hk::Snapshot rest;
        std::vector<std::vector<hk::AccessoryRecord>> handedOut(whole.homes.size());
        struct Told {
            std::thread::id thread;
            std::vector<hk::Uuid> accessories;
        };
        std::mutex tellings;
        std::map<const hk::AccessoryRecord*, Told> told;  // by the part's first record
        auto made = [&](const std::vector<hk::AccessoryRecord>& part) {
            Told t{std::this_thread::get_id(), {}};
            for (const auto& a : part) t.accessories.push_back(a.uniqueIdentifier);
            std::lock_guard lock(tellings);
            told.emplace(part.data(), std::move(t));
        };
        std::size_t parts = 0;
        auto error = database->loadInParts(rest, [&](std::size_t home, std::vector<hk::AccessoryRecord>& part) {
            ASSERT_LT(home, rest.homes.size()) << "a part before the rest of its home";
            EXPECT_TRUE(rest.homes[home].accessories.empty());
            EXPECT_LE(part.size(), db::HomeDatabase::accessoriesPerPart);
            ++parts;
            {
                std::lock_guard lock(tellings);
                auto it = told.find(part.data());
                ASSERT_NE(it, told.end()) << "a part handed out before it was told of";
                EXPECT_NE(it->second.thread, std::this_thread::get_id());
                std::vector<hk::Uuid> ids;
                for (const auto& a : part) ids.push_back(a.uniqueIdentifier);
                EXPECT_EQ(ids, it->second.accessories);
                told.erase(it);
            }
            for (auto& a : part) handedOut[home].push_back(std::move(a));
        }, made);
        EXPECT_GT(parts, 0u);
        EXPECT_TRUE(told.empty()) << "told of a part never handed out";
        ASSERT_FALSE(error) << error->localizedDescription();
        for (std::size_t home = 0; home < rest.homes.size(); ++home) rest.homes[home].accessories = handedOut[home];
        EXPECT_EQ(rest, whole) << (pass == 0 ? "read at opening" : "read again");
    }
}

// Parts of every size, also one accessory a part and parts that end inside a home, add up to
// the home; a receiver that throws stops the handing out and the error reaches the caller.
TEST_F(DatabaseTest, AHomeReadCompactlyIsHandedOutInPartsOfAnySize) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(2, "Chalet"), false}));
    }
    Connection connection = Connection::open(path, Connection::Mode::readOnly);
    connection.exec("BEGIN");
    const hk::Snapshot whole = db::SnapshotReader(connection).read();
    for (std::size_t perPart : {1u, 2u, 3u, 1000u}) {
        hk::Snapshot rest;
        std::vector<std::pair<std::size_t, std::size_t>> parts;  // home, accessories
        std::vector<std::vector<hk::AccessoryRecord>> handedOut(whole.homes.size());
        db::SnapshotReader(connection).readLoaded().handOut(
            rest, perPart, [&](std::size_t home, std::vector<hk::AccessoryRecord>& part) {
                parts.emplace_back(home, part.size());
                for (auto& a : part) handedOut.at(home).push_back(std::move(a));
            });
        for (std::size_t home = 0; home < rest.homes.size(); ++home) rest.homes[home].accessories = handedOut[home];
        EXPECT_EQ(rest, whole) << perPart << " a part";
        EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end(), [](auto a, auto b) { return a.first < b.first; }));
        for (auto [home, size] : parts) {
            EXPECT_GE(size, 1u);
            EXPECT_LE(size, perPart);
        }
    }

    int taken = 0;
    auto throwing = [&](std::size_t, std::vector<hk::AccessoryRecord>&) {
        if (++taken == 2) throw std::runtime_error("no room for it");
    };
    hk::Snapshot rest;
    EXPECT_THROW(db::SnapshotReader(connection).readLoaded().handOut(rest, 1, throwing), std::runtime_error);
    EXPECT_EQ(taken, 2);

    // Told of the parts on a thread of its own, beside the one making them: what telling
    // throws comes after the parts told of before it, in order.
    std::vector<std::size_t> sizes;
    std::vector<std::thread::id> tellers;
    auto tellingThrows = [&](const std::vector<hk::AccessoryRecord>& part) {
        tellers.push_back(std::this_thread::get_id());
        if (tellers.size() == 3) throw std::runtime_error("no device for it");
        sizes.push_back(part.size());
    };
    std::vector<std::size_t> takenSizes;
    EXPECT_THROW(db::SnapshotReader(connection)
                     .readLoaded()
                     .handOut(rest, 1, [&](std::size_t, std::vector<hk::AccessoryRecord>& part) {
                         takenSizes.push_back(part.size());
                     }, tellingThrows),
                 std::runtime_error);
    EXPECT_EQ(takenSizes, sizes);
    EXPECT_EQ(takenSizes.size(), 2u);
    ASSERT_EQ(tellers.size(), 3u);
    EXPECT_NE(tellers[0], std::this_thread::get_id());
    EXPECT_EQ(tellers[0], tellers[2]) << "one thread tells of every part";
    connection.exec("COMMIT");
}

// A taker that goes away with parts still to take (a load cut short) stops the threads that
// make them and tell of them, whatever stage each part is in.
TEST_F(DatabaseTest, PartsNotTakenAreDroppedWhenTheTakerGoesAway) {
    {
        auto database = open();
        ASSERT_FALSE(apply(*database, HomeAdded{sample::home(1), true}));
    }
    Connection connection = Connection::open(path, Connection::Mode::readOnly);
    connection.exec("BEGIN");
    for (int taken = 0; taken < 3; ++taken) {
        for (bool telling : {false, true}) {
            hk::Snapshot rest;
            std::size_t told = 0;
            hk::HomeStorage::PartMade made;
            if (telling) made = [&](const std::vector<hk::AccessoryRecord>&) { ++told; };
            db::PartMaker maker(db::SnapshotReader(connection).readLoaded(), rest, 1, made);
            int got = 0;
            for (int i = 0; i < taken; ++i) EXPECT_TRUE(maker.takeNext([&](std::size_t, auto&) { ++got; }));
            EXPECT_EQ(got, taken);
            EXPECT_EQ(rest.homes.size(), 1u);
        }
    }
    connection.exec("COMMIT");
}
