// `domivo history`: the CSV of one characteristic's values, read from a file that a running
// Domivo may hold, and the clear refusals when it cannot be written.

#include "DatabaseTestSupport.h"
#include "SampleHome.h"

#include "platform/db/HistoryExport.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

Clock::time_point at(const std::string& iso) { return Clock::time_point(*db::HistoryExport::parseTime(iso)); }

class HistoryExport : public DatabaseTest {
protected:
    // The CSV, or "error: " and the message.
    std::string exported(const hk::Uuid& characteristic, std::optional<std::string> since = std::nullopt,
                         const std::string& file = {}) {
        db::HistoryExport exporter{file.empty() ? path : file, characteristic,
                                   since ? db::HistoryExport::parseTime(*since) : std::nullopt};
        std::ostringstream out;
        auto written = exporter.write(out);
        return written ? out.str() : "error: " + written.error();
    }

    hk::Uuid sensor = hk::Uuid::random();
};

TEST_F(HistoryExport, SamplesAndBucketsOldestFirstWhileDomivoHoldsTheFile) {
    auto database = open();
    ASSERT_TRUE(database);
    auto& store = database->history();
    store.setWallClock([] { return at("2026-12-10T12:02:30Z"); });
    store.record(sensor, at("2026-12-01T08:00:00Z"), 20.5);
    store.record(sensor, at("2026-12-01T08:01:00Z"), 21.5);
    store.record(sensor, at("2026-12-10T11:00:00Z"), 0.1);
    store.record(sensor, at("2026-12-10T11:00:00Z"), 0.3);
    store.record(sensor, at("2026-12-10T11:00:00Z"), 0.2);
    store.record(sensor, at("2026-12-10T12:00:00Z"), 1e-7);
    store.writeHeld();
    while (store.trimStep()) {
    }
    // The database stays open (its lock held) while the export reads it.
    const std::string header = "time,value,minimum,maximum\n";
    EXPECT_EQ(exported(sensor), header +
                                    "2026-12-01T08:00:00Z,21,20.5,21.5\n"
                                    "2026-12-10T11:00:00Z,0.2,0.1,0.3\n"
                                    "2026-12-10T12:00:00Z,1e-07,1e-07,1e-07\n");
    EXPECT_EQ(exported(sensor, "2026-12-10T11:00:01Z"), header + "2026-12-10T12:00:00Z,1e-07,1e-07,1e-07\n");
    EXPECT_EQ(exported(sensor, "2026-12-11"), header);
}

TEST_F(HistoryExport, AFileWithoutDomivoRunningIsReadAndLeftAsItWas) {
    std::set<std::string> before;
    {
        auto database = open();
        ASSERT_TRUE(database);
        database->history().record(sensor, at("2026-12-01T08:00:00Z"), 1);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) before.insert(entry.path().filename());
    EXPECT_EQ(exported(sensor), "time,value,minimum,maximum\n2026-12-01T08:00:00Z,1,1,1\n");
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) after.insert(entry.path().filename());
    EXPECT_EQ(after, before);
    // And Domivo opens it again as before.
    EXPECT_TRUE(open());
}

TEST_F(HistoryExport, RefusalsNameTheFileOrTheCharacteristic) {
    hk::HomeRecord home = sample::home();
    {
        auto database = open();
        ASSERT_TRUE(database);
        ASSERT_FALSE(apply(*database, hk::change::HomeAdded{home, true}));
    }
    // A characteristic of the home with no values yet: the header alone.
    const hk::Uuid known = home.accessories.front().services.front().characteristics.front().uniqueIdentifier;
    EXPECT_EQ(exported(known), "time,value,minimum,maximum\n");

    std::string foreign = folder.file("notes.txt");
    std::ofstream(foreign) << "not a database, but long enough to have a header of a hundred bytes ............................";
    struct Case {
        std::string file;
        hk::Uuid characteristic;
        std::string message;
    };
    const std::vector<Case> cases = {
        {path, sensor, "error: no characteristic " + sensor.toString() + " in the home database \"" + path + "\""},
        {folder.file("missing.db"), sensor,
         "error: cannot read the home database \"" + folder.file("missing.db") + "\": there is no such file"},
        {folder.path().string(), sensor,
         "error: cannot read the home database \"" + folder.path().string() + "\": it is not a regular file"},
    };
    for (const auto& c : cases) EXPECT_EQ(exported(c.characteristic, std::nullopt, c.file), c.message);
    EXPECT_EQ(exported(sensor, std::nullopt, foreign).rfind("error: cannot read the home database \"" + foreign + "\": ", 0), 0u)
        << exported(sensor, std::nullopt, foreign);
}

TEST(HistoryExportTimes, DatesAndTimesAreReadStrictly) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2026-12-01", 1796083200},
        {"2026-12-01T08:00:00Z", 1796083200 + 8 * 3600},
        {"1970-01-01", 0},
        {"2024-02-29", 1709164800},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-1", std::nullopt},
        {"2026/12/01", std::nullopt},
        {"2026-12-01T24:00:00Z", std::nullopt},
        {"2026-12-01T08:00:00", std::nullopt},
        {"2026-12-01 08:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        auto parsed = db::HistoryExport::parseTime(text);
        EXPECT_EQ(parsed ? std::optional<std::int64_t>(parsed->time_since_epoch().count()) : std::nullopt, seconds)
            << text;
    }
    EXPECT_EQ(db::HistoryExport::formatTime(std::chrono::sys_seconds(std::chrono::seconds(1796083200 + 8 * 3600 + 5))),
              "2026-12-01T08:00:05Z");
}

}  // namespace
