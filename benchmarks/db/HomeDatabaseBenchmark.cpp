// Opening and loading homes of 100, 1,000 and 10,000 accessories from a database file,
// with the file's size per characteristic; plus storing such a home and committing one
// small change.
//
// No memory figure: the records are read on threads of their own, from allocator arenas
// whose pages the timed loads before have already made resident, so the resident size
// before and after one more load says nothing about what the records take. What the
// loaded home costs in memory is measured on the real process (tests/e2e/perf.mjs).

#include "platform/db/HomeDatabase.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/runloop/RunLoop.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {

// Fills the 16 bytes from two 64-bit draws. The generator is the caller's and moves on by two with
// each id, so the order in which records are built decides which id each one gets.
hk::Uuid nextId(std::mt19937_64& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t word = random();
        // Shifting takes the lowest byte first whatever the machine's byte order, so the same seed
        // gives the same ids everywhere.
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return hk::Uuid(bytes);
}

// Makes the records of a synthetic home. Each Builder starts from the same seed, so two fresh ones
// asked for the same home give the same ids. For the same reason, homes from two fresh Builders
// must not go into one database: their ids would repeat, starting with the home's own.
struct Builder {
    std::mt19937_64 random{42};

    // Builds one characteristic with a new id. The bounds and the unit are optional and stay unset
    // in the metadata when they are not passed, as for names and booleans.
    hk::CharacteristicRecord characteristic(const char* type, const char* format, hk::Value value,
                                            std::optional<double> min = {}, std::optional<double> max = {},
                                            const char* units = nullptr) {
        hk::CharacteristicRecord c;
        c.uniqueIdentifier = nextId(random);
        c.characteristicType = type;
        c.properties = {hk::Property::readable, hk::Property::supportsEventNotification};
        hk::Metadata m;
        m.format = format;
        if (units) m.units = units;
        if (min) m.minimumValue = hk::Number::fromDouble(*min);
        if (max) m.maximumValue = hk::Number::fromDouble(*max);
        // The step depends on the lower bound alone: a characteristic given a minimum steps by 1,
        // one without has no step.
        if (min) m.stepValue = hk::Number::fromDouble(1);
        c.metadata = m;
        c.value = std::move(value);
        return c;
    }

    hk::ServiceRecord service(const char* type, std::string name, std::vector<hk::CharacteristicRecord> items) {
        hk::ServiceRecord s;
        // The characteristics were built as arguments before this body runs, so they have drawn
        // their ids already and the service's id comes after theirs.
        s.uniqueIdentifier = nextId(random);
        s.serviceType = type;
        s.name = std::move(name);
        s.characteristics = std::move(items);
        return s;
    }

    hk::Value text(std::string s) { return hk::Value(std::move(s)); }
    hk::Value number(double v) { return hk::Value(hk::Number::fromDouble(v)); }
    hk::Value flag(bool v) { return hk::Value(hk::Number::fromBool(v)); }

    // 16 characteristics: 6 in the information service, 10 in one to three others.
    hk::AccessoryRecord accessory(int n, const hk::Uuid& room) {
        namespace C = hk::CharacteristicType;
        namespace F = hk::Format;
        std::string name = "Accessoire " + std::to_string(n);
        hk::AccessoryRecord a;
        a.uniqueIdentifier = nextId(random);
        a.name = name;
        a.roomIdentifier = room;
        a.manufacturer = "Domivo Labs";
        // Seven model names are shared among the accessories: numbers 0, 7 and 14 are all "M-0".
        a.model = "M-" + std::to_string(n % 7);
        a.firmwareVersion = "1.4.2";
        a.deviceState = R"({"reachable":true,"values":{}})";
        // This service comes first in every accessory, whatever its kind. It reads a.model, so the
        // model has to be set before it. The identify characteristic is the one without a value.
        a.services.push_back(service(hk::ServiceType::accessoryInformation, name,
                                     {characteristic(C::name, F::string, text(name)),
                                      characteristic(C::manufacturer, F::string, text("Domivo Labs")),
                                      characteristic(C::model, F::string, text(*a.model)),
                                      characteristic(C::serialNumber, F::string, text("SN" + std::to_string(n))),
                                      characteristic(C::firmwareRevision, F::string, text("1.4.2")),
                                      characteristic(C::identify, F::boolean, hk::Value())}));
        // Kinds take turns by number, and each case has to add ten characteristics in all to keep
        // the total the same for every accessory: 5 + 5 for the lightbulb, 6 + 2 + 2 for the
        // thermostat, 10 for the sensor. A home of 1,000 then has 16,000. Changing one case alone
        // would make the figures per characteristic depend on the mix.
        switch (n % 3) {
        case 0:  // a lightbulb with a battery: two services
            a.categoryType = hk::CategoryType::lightbulb;
            a.deviceKind = "lightbulb";
            a.services.push_back(service(hk::ServiceType::lightbulb, name,
                                         {characteristic(C::on, F::boolean, flag(true)),
                                          characteristic(C::brightness, F::integer, number(40), 0, 100, hk::Units::percentage),
                                          characteristic(C::hue, F::floating, number(120), 0, 360, hk::Units::arcDegree),
                                          characteristic(C::saturation, F::floating, number(50), 0, 100, hk::Units::percentage),
                                          characteristic(C::name, F::string, text(name))}));
            a.services.push_back(service(hk::ServiceType::battery, "Batterie",
                                         {characteristic(C::batteryLevel, F::uint8, number(87), 0, 100, hk::Units::percentage),
                                          characteristic(C::chargingState, F::uint8, number(0), 0, 2),
                                          characteristic(C::statusLowBattery, F::uint8, number(0), 0, 1),
                                          characteristic(C::name, F::string, text("Batterie")),
                                          characteristic(C::statusFault, F::uint8, number(0), 0, 1)}));
            break;
        case 1:  // a thermostat with humidity and a fan: three services
            a.categoryType = hk::CategoryType::thermostat;
            a.deviceKind = "thermostat";
            a.services.push_back(service(hk::ServiceType::thermostat, name,
                                         {characteristic(C::currentTemperature, F::floating, number(20.5), 0, 100, hk::Units::celsius),
                                          characteristic(C::targetTemperature, F::floating, number(21), 10, 38, hk::Units::celsius),
                                          characteristic(C::currentHeatingCoolingState, F::uint8, number(1), 0, 2),
                                          characteristic(C::targetHeatingCoolingState, F::uint8, number(1), 0, 3),
                                          characteristic(C::temperatureDisplayUnits, F::uint8, number(0), 0, 1),
                                          characteristic(C::name, F::string, text(name))}));
            a.services.push_back(service(hk::ServiceType::humiditySensor, "Humidité",
                                         {characteristic(C::currentRelativeHumidity, F::floating, number(45), 0, 100, hk::Units::percentage),
                                          characteristic(C::name, F::string, text("Humidité"))}));
            a.services.push_back(service(hk::ServiceType::fan, "Ventilateur",
                                         {characteristic(C::on, F::boolean, flag(false)),
                                          characteristic(C::rotationSpeed, F::floating, number(0), 0, 100, hk::Units::percentage)}));
            break;
        default:  // an air-quality sensor: one service
            a.categoryType = hk::CategoryType::sensor;
            a.deviceKind = "air-quality";
            a.services.push_back(service(hk::ServiceType::airQualitySensor, name,
                                         {characteristic(C::airQuality, F::uint8, number(1), 0, 5),
                                          characteristic(C::pm2_5Density, F::floating, number(12), 0, 1000),
                                          characteristic(C::pm10Density, F::floating, number(20), 0, 1000),
                                          characteristic(C::ozoneDensity, F::floating, number(3), 0, 1000),
                                          characteristic(C::nitrogenDioxideDensity, F::floating, number(4), 0, 1000),
                                          characteristic(C::sulphurDioxideDensity, F::floating, number(1), 0, 1000),
                                          characteristic(C::volatileOrganicCompoundDensity, F::floating, number(7), 0, 1000),
                                          characteristic(C::statusActive, F::boolean, flag(true)),
                                          characteristic(C::statusFault, F::uint8, number(0), 0, 1),
                                          characteristic(C::name, F::string, text(name))}));
            break;
        }
        return a;
    }

    // About ten accessories per room.
    hk::HomeRecord home(int accessories) {
        // Builds the whole home in memory; nothing is written here. Ids are drawn for the home,
        // then its default room, then each room just before the accessories it holds.
        hk::HomeRecord h;
        h.uniqueIdentifier = nextId(random);
        h.name = "Maison de " + std::to_string(accessories);
        h.roomForEntireHome = {nextId(random), hk::roomForEntireHomeName};
        for (int i = 0; i < accessories; ++i) {
            // A room is started at every tenth index, before the accessory that needs it. Index 0
            // starts the first one, so rooms.back() below is never called on an empty list. A home
            // of 100 gets rooms 0 to 9 with ten accessories each.
            if (i % 10 == 0) h.rooms.push_back({nextId(random), "Pièce " + std::to_string(i / 10)});
            h.accessories.push_back(accessory(i, h.rooms.back().uniqueIdentifier));
        }
        return h;
    }
};

// Adds up the list sizes without visiting the characteristics themselves, so the cost grows with
// the number of services only. An empty snapshot gives 0.
std::size_t characteristicCount(const hk::Snapshot& snapshot) {
    std::size_t n = 0;
    for (const auto& h : snapshot.homes)
        for (const auto& a : h.accessories)
            for (const auto& s : a.services) n += s.characteristics.size();
    return n;
}

// Commits one change and runs the loop until its completion has run.
hk::OptionalError applyNow(runloop::RunLoop& loop, db::HomeDatabase& database, const hk::StorageChange& change) {
    hk::OptionalError result;
    // The completion writes to the local result by reference, so the loop has to run before this
    // function returns. Callers treat a set result as failure and an empty one as success.
    database.apply(change, [&](hk::OptionalError error) { result = std::move(error); });
    loop.runUntilIdle();
    return result;
}

// The benchmark's files, removed when the program ends.
class BenchFolder {
public:
    BenchFolder() {
        // mkdtemp replaces the six X's in the string's own buffer with the name it made, which is
        // why the pattern is a modifiable string and is copied to path_ only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "domivo-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        // The overload with an error code is used because an exception must not leave a
        // destructor; a folder that cannot be removed is left behind silently.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& folder() {
    // A local static is made on the first call and destroyed at normal program exit, so every
    // database file below shares one folder that lasts as long as the benchmarks do.
    static const BenchFolder made;
    return made.path();
}

// One database file per home size, made on first use.
const std::string& databaseWith(int accessories) {
    // The references handed out stay valid while files for other sizes are added, since a std::map
    // does not move its elements.
    static std::map<int, std::string> made;
    auto it = made.find(accessories);
    if (it != made.end()) return it->second;
    std::string path = (folder() / ("home-" + std::to_string(accessories) + ".db")).string();
    // The loop is declared first, then its scope, then the database, so they are destroyed in the
    // opposite order: the database is let go while the loop is still there, and before the caller
    // gets to open the path.
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    auto database = db::HomeDatabase::open(path).valueOr(nullptr);
    // applyNow gives an error or nothing, so a true second operand means the home was not stored.
    // The null test comes first because the database is dereferenced for the call.
    if (!database || applyNow(loop, *database, hk::change::HomeAdded{Builder().home(accessories), true})) std::abort();
    return made.emplace(accessories, path).first->second;
}

void openAndLoad(benchmark::State& state) {
    // Fetched before the timed loop, so that building and storing the home on first use does not
    // count as opening it.
    const std::string& path = databaseWith(static_cast<int>(state.range(0)));
    std::size_t characteristics = 0;
    for (auto _ : state) {
        auto database = db::HomeDatabase::open(path).valueOr(nullptr);
        hk::Snapshot snapshot;
        // load returns an error when it fails, hence the test without a negation. The database is
        // checked first, as a failed open leaves it null.
        if (!database || database->load(snapshot)) state.SkipWithError("open or load failed");
        // Counted while the clock runs, which is cheap next to the load: for 100 accessories it
        // adds up 300 list sizes.
        characteristics = characteristicCount(snapshot);
        benchmark::DoNotOptimize(snapshot);
        // Freeing the records and closing the file are not part of opening.
        state.PauseTiming();
        // Left to the end of the loop body, the records would be freed after the clock is running
        // again. Emptied here, the snapshot has nothing left to free there.
        snapshot = hk::Snapshot{};
        database.reset();
        state.ResumeTiming();
    }

    state.counters["characteristics"] = static_cast<double>(characteristics);
    // The whole file is divided, its fixed parts included, so those weigh more in a small home:
    // 100 accessories spread them over 1,600 characteristics, 10,000 over 160,000.
    state.counters["file_bytes_per_characteristic"] =
        static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(characteristics);
}
BENCHMARK(openAndLoad)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void storeHome(benchmark::State& state) {
    int accessories = static_cast<int>(state.range(0));
    // Built once, outside the timed loop; each iteration stores this same home.
    hk::HomeRecord home = Builder().home(accessories);
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    int run = 0;
    for (auto _ : state) {
        // A new name for each iteration, store-0.db, then store-1.db, so that the home always goes
        // into a new file. Its ids are the same each time and would already be present in a file
        // used before. The time includes creating and opening that file.
        std::string path = (folder() / ("store-" + std::to_string(run++) + ".db")).string();
        auto database = db::HomeDatabase::open(path).valueOr(nullptr);
        if (!database || applyNow(loop, *database, hk::change::HomeAdded{home, true})) state.SkipWithError("store failed");
        state.PauseTiming();
        // The database is released before its file is removed, and both happen with the clock
        // stopped. Removing it each time keeps the folder from growing by one home per iteration.
        database.reset();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(storeHome)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One rename in a home of 1,000 accessories: a transaction synced to disk.
void commitRename(benchmark::State& state) {
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    // This is the same file openAndLoad uses for 1,000 accessories, and the renames stay in it.
    auto database = db::HomeDatabase::open(databaseWith(1000)).valueOr(nullptr);
    hk::Snapshot snapshot;
    // Loaded once, before timing, to learn the ids. The reference below points into the snapshot,
    // which therefore has to outlive the loop.
    database->load(snapshot);
    const auto& home = snapshot.homes.at(0);
    int n = 0;
    for (auto _ : state) {
        // Goes round the accessories while n keeps counting: at n = 1000 accessory 0 has its turn
        // again and becomes "Nom 1000", so no name repeats within the loop. The snapshot keeps the
        // old names, which does no harm because only ids are read from it.
        const auto& accessory = home.accessories[static_cast<std::size_t>(n) % home.accessories.size()];
        hk::change::AccessoryRenamed rename{home.uniqueIdentifier, accessory.uniqueIdentifier, "Nom " + std::to_string(n++)};
        if (applyNow(loop, *database, rename)) state.SkipWithError("rename failed");
    }
}
BENCHMARK(commitRename)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
