// Crash safety of the home database: a child process (reliability_crash_driver: the home
// platform on the database and the simulated devices, on a real-clock loop) renames
// accessories and services, writes values and adds triggers, and reports on a pipe what it
// issues and what was confirmed to a completion. The test kills it with SIGKILL at a seeded
// random point of that stream, several times over on the same file, and after every kill
// reopens the database: SQLite's integrity check passes, and every confirmed change is
// there (the one change in flight at the kill may or may not be), and the next run on the
// file shows every characteristic with the value its row holds.
//
// The test never sleeps: it reads the child's reports as they come (with a bound on the
// whole run) and kills on a count of them.
#include "PlatformOnFile.h"

#include "platform/db/HomeDatabase.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A change as the child announced it.
struct Issued {
    std::string kind;  // accessoryName, serviceName, value, trigger
    std::string key;   // the identifier of what it changes (the new trigger's for a trigger)
    std::string value; // the name, or the whole number written
};

// What must be in the database: the last confirmed value of each object, and what the child
// had in flight when it was killed.
struct Expected {
    std::map<std::pair<std::string, std::string>, std::string> confirmed;  // (kind, key) -> value
    std::set<std::string> confirmedTriggers;
    std::optional<Issued> inFlight;
    int confirmations = 0;
};

// Runs the child until it has written `killAfter` lines (or finished), then kills it.
// Returns false when the child misbehaved (the failure is reported).
bool runAndKill(const std::string& database, unsigned seed, int killAfter, Expected& expected) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::string seedText = std::to_string(seed);
        ::execl(DOMIVO_CRASH_DRIVER, DOMIVO_CRASH_DRIVER, database.c_str(), seedText.c_str(), "100000",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);

    std::map<int, Issued> issued;
    std::string buffer;
    int lines = 0;
    bool finished = false;
    bool ok = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto handle = [&](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "issue") {
            int seq = 0;
            Issued i;
            in >> seq >> i.kind >> i.key;
            std::getline(in >> std::ws, i.value);
            issued[seq] = i;
            expected.inFlight = i;
        } else if (word == "done") {
            int seq = 0;
            in >> seq;
            const Issued& i = issued.at(seq);
            if (i.kind == "trigger") expected.confirmedTriggers.insert(i.key);
            else expected.confirmed[{i.kind, i.key}] = i.value;
            expected.inFlight.reset();
            ++expected.confirmations;
        } else if (word == "fail") {
            expected.inFlight.reset();  // refused: nothing of it may be kept
            ADD_FAILURE() << "the platform refused a change: " << line;
        } else if (word == "finished") {
            finished = true;
        } else if (word != "ready") {
            ADD_FAILURE() << "unexpected report: " << line;
            ok = false;
        }
    };
    while (lines < killAfter && !finished) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the child took too long";
            ok = false;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            ADD_FAILURE() << "the child ended early";
            ok = false;
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (auto end = buffer.find('\n'); end != std::string::npos && lines < killAfter; end = buffer.find('\n')) {
            handle(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            ++lines;
        }
        // Lines read past the kill point were written before the kill: they count too.
    }
    ::kill(pid, SIGKILL);
    // Whatever the child had written before it died is still in the pipe: it was confirmed.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char chunk[4096];
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (;;) {
        // Drain again: the child may have written between the first drain and its death.
        char chunk[4096];
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        handle(buffer.substr(0, end));
        buffer.erase(0, end + 1);
    }
    ::close(fds[0]);
    if (!finished && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        ADD_FAILURE() << "the child ended by itself (status " << status << ")";
        ok = false;
    }
    return ok;
}

std::string integrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
            result.clear();
            while (sqlite3_step(statement) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// The stored value of each kind of change, by identifier.
std::map<std::pair<std::string, std::string>, std::string> storedValues(const hk::Snapshot& snapshot,
                                                                         std::set<std::string>& triggers) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (const auto& home : snapshot.homes) {
        for (const auto& t : home.triggers) triggers.insert(t.uniqueIdentifier.toString());
        for (const auto& accessory : home.accessories) {
            values[{"accessoryName", accessory.uniqueIdentifier.toString()}] = accessory.name;
            for (const auto& service : accessory.services) {
                values[{"serviceName", service.uniqueIdentifier.toString()}] = service.name;
                for (const auto& c : service.characteristics) {
                    const hk::Number* n = c.value.number();
                    auto whole = n ? n->asWholeNumber() : std::nullopt;
                    values[{"value", c.uniqueIdentifier.toString()}] = whole ? std::to_string(*whole) : "(no whole number)";
                }
            }
        }
    }
    return values;
}

// What the next run on the file shows: every characteristic with the value its row holds (the
// device's own state, stored beside it, must not make it show another). The Name
// characteristic shows the accessory's name, which has a row of its own.
void expectShownAsStored(const std::string& database, const hk::Snapshot& snapshot) {
    Domivo::reliability::PlatformOnFile next(database);
    for (const auto& homeRecord : snapshot.homes) {
        std::shared_ptr<hk::Home> home;
        for (const auto& h : next.manager->homes())
            if (h->uniqueIdentifier() == homeRecord.uniqueIdentifier) home = h;
        ASSERT_TRUE(home) << homeRecord.name;
        for (const auto& accessoryRecord : homeRecord.accessories) {
            auto accessory = home->accessoryWithIdentifier(accessoryRecord.uniqueIdentifier);
            ASSERT_TRUE(accessory) << accessoryRecord.name;
            for (const auto& service : accessoryRecord.services) {
                for (const auto& c : service.characteristics) {
                    if (c.characteristicType == hk::CharacteristicType::name) continue;
                    auto shown = accessory->characteristicWithIdentifier(c.uniqueIdentifier);
                    ASSERT_TRUE(shown) << accessoryRecord.name << " " << c.characteristicType;
                    EXPECT_EQ(shown->value(), c.value) << accessoryRecord.name << " " << c.characteristicType << ": the row holds "
                                                       << c.value.description() << ", the screen shows "
                                                       << shown->value().description();
                }
            }
        }
    }
}

TEST(CrashSafety, EveryConfirmedChangeSurvivesSigkill) {
    const auto directory = std::filesystem::temp_directory_path() / ("domivo-crash-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string database = (directory / "homes.sqlite").string();

    std::mt19937 random(20261218);
    Expected expected;
    int kills = 0;
    // Kill points are counted in report lines (two per change); the first run also seeds the
    // demo home before its first report.
    for (int round = 0; round < 12 || expected.confirmations < 500; ++round) {
        ASSERT_LT(round, 40) << "too few confirmations: " << expected.confirmations;
        const int killAfter = std::uniform_int_distribution<int>(1, 160)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(killAfter) + " lines");
        expected.inFlight.reset();
        ASSERT_TRUE(runAndKill(database, 1000 + static_cast<unsigned>(round), killAfter, expected));
        ++kills;

        ASSERT_EQ(integrityCheck(database), "ok");
        hk::Snapshot snapshot;
        {
            // Closed again before the next run below opens the file: one owner at a time.
            auto opened = db::HomeDatabase::open(database);
            ASSERT_TRUE(opened) << opened.error().message();
            ASSERT_FALSE(opened.value()->load(snapshot));
        }
        std::set<std::string> triggers;
        auto stored = storedValues(snapshot, triggers);

        for (const auto& trigger : expected.confirmedTriggers) {
            if (!triggers.contains(trigger)) ADD_FAILURE() << "a confirmed trigger is missing: " << trigger;
        }
        for (const auto& [key, value] : expected.confirmed) {
            auto it = stored.find(key);
            ASSERT_NE(it, stored.end()) << key.first << " " << key.second << " is gone";
            bool inFlight = expected.inFlight && expected.inFlight->kind == key.first && expected.inFlight->key == key.second;
            if (inFlight && it->second == expected.inFlight->value) {
                // The change in flight reached the disk before the kill: the next run starts from it.
                expected.confirmed[key] = it->second;
                continue;
            }
            EXPECT_EQ(it->second, value) << key.first << " " << key.second << " lost a confirmed change";
        }
        if (expected.inFlight && expected.inFlight->kind == "trigger" && triggers.contains(expected.inFlight->key))
            expected.confirmedTriggers.insert(expected.inFlight->key);
        expectShownAsStored(database, snapshot);
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("crash safety: %d kills, %d confirmed changes (%zu triggers), none lost\n", kills,
                expected.confirmations, expected.confirmedTriggers.size());
    EXPECT_GE(expected.confirmations, 500);
    EXPECT_GE(kills, 12);
    std::filesystem::remove_all(directory);
}

}  // namespace
