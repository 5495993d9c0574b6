#include "platform/db/HomeDatabase.h"

#include "platform/db/ChangeApplier.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/PartMaker.h"
#include "platform/db/SnapshotReader.h"
#include "platform/db/SqliteError.h"
#include "platform/db/Transaction.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"

#include <sqlite3.h>

#include <algorithm>

namespace db {
namespace {

hk::Error storageFailure(const std::string& what, const std::string& why) {
    return hk::Error::make(hk::ErrorCode::storageFailure, "The home database " + what + ": " + why + ".");
}

// Another connection holds the lock (with a busy timeout of zero, SQLite says so at once).
bool isLocked(const SqliteError& error) {
    int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

hk::Error lockedFailure(const std::string& what) { return storageFailure(what, "it is locked by another program"); }

// synchronous=NORMAL for the one transaction begun while it lives, FULL again after it. In WAL
// mode a NORMAL commit writes the log without syncing it: it survives the process's end at
// once (it is in the operating system), and the log stays whole; only a power cut could
// lose it before the sync that follows.
class SyncLaterScope {
public:
    explicit SyncLaterScope(Connection& connection) : connection_(connection) {
        connection_.exec("PRAGMA synchronous = NORMAL");
    }
    ~SyncLaterScope() {
        try {
            connection_.exec("PRAGMA synchronous = FULL");
        } catch (...) {
            // Only fails with the connection unusable, when nothing more is committed on it.
        }
    }
    SyncLaterScope(const SyncLaterScope&) = delete;
    SyncLaterScope& operator=(const SyncLaterScope&) = delete;

private:
    Connection& connection_;
};

}  // namespace

HomeDatabase::HomeDatabase(std::string path, DatabaseLock lock, Connection connection, bool fresh,
                           std::optional<LoadedHome> preloaded)
    : path_(std::move(path)),
      lock_(std::move(lock)),
      connection_(std::move(connection)),
      history_(std::make_unique<HistoryStore>(connection_)),
      fresh_(fresh),
      preloaded_(std::move(preloaded)) {
    // Every change runs on the loop: waiting for another program's lock would stall every
    // screen, so a locked file fails (or holds device states) at once instead.
    connection_.setBusyTimeout(0);
}

HomeDatabase::~HomeDatabase() {
    // The syncs asked for are answered before the file is closed; their completions run on
    // the loop after this, in order.
    struct FinishSyncs {
        std::unique_ptr<LogSync>& sync;
        ~FinishSyncs() { sync.reset(); }
    } finishSyncs{logSync_};
    // The states held are written; their completions cannot be told any more. Nothing will
    // retry after this, so it is worth waiting a while for another program's lock.
    for (auto& [id, held] : heldStates_) {
        held.completions.clear();
        for (auto& write : held.writes) write.completions.clear();
    }
    try {
        if (!heldStates_.empty() || history_->heldSamples() > 0)
            connection_.setBusyTimeout(DatabaseFile::busyTimeoutMilliseconds);
        storeHeldStates();
    } catch (...) {
    }
    try {
        history_->storeHeld();
    } catch (...) {
    }
}

OpenResult HomeDatabase::open(const std::string& path) {
    // The home is read at opening, while the file's integrity is checked: the first load
    // (the home manager's, at start-up) then costs nothing, and a home that cannot be read
    // refuses the file, rather than showing as no home at all and being replaced by a new one.
    std::optional<LoadedHome> preloaded;
    auto opened = DatabaseFile::open(path, [&preloaded, &path](Connection& connection) {
        try {
            preloaded = readHomeInParts(connection, path);
        } catch (const std::exception&) {
            // Read again on this connection alone, which names the table and row at fault.
            preloaded = readHome(connection);
        }
    });
    if (!opened) return base::failure(opened.error());
    auto& [lock, connection] = *opened;
    try {
        bool fresh = false;
        {
            Statement stored = connection.prepare("SELECT 1 FROM meta WHERE key = 'homeStored'");
            fresh = !stored.step();
        }
        return std::make_shared<HomeDatabase>(path, std::move(lock), std::move(connection), fresh,
                                              std::move(preloaded));
    } catch (const SqliteError& error) {
        return base::failure(OpenError{path, OpenError::Reason::failed, error.what()});
    }
}

namespace {

// Ends a read transaction that failed; the error that ended it is the one to report.
void rollbackQuietly(Connection& connection) {
    if (!connection.inTransaction()) return;
    try {
        connection.exec("ROLLBACK");
    } catch (const SqliteError&) {
    }
}

}  // namespace

LoadedHome HomeDatabase::readHome(Connection& connection) {
    // One read transaction: every table is read from the same state of the file.
    connection.exec("BEGIN");
    try {
        LoadedHome home = SnapshotReader(connection).readLoaded();
        connection.exec("COMMIT");
        return home;
    } catch (...) {
        rollbackQuietly(connection);
        throw;
    }
}

LoadedHome HomeDatabase::readHomeInParts(Connection& connection, const std::string& path) {
    // BEGIN IMMEDIATE takes the write lock without writing anything; no other connection
    // can commit while the parts are read. Should one hold the lock, do not wait for it.
    if (connection.readOnly()) return readHome(connection);  // no write lock to be had
    connection.setBusyTimeout(0);
    bool locked = true;
    try {
        connection.exec("BEGIN IMMEDIATE");
    } catch (const SqliteError& error) {
        if ((error.code() & 0xff) != SQLITE_BUSY) {
            connection.setBusyTimeout(DatabaseFile::busyTimeoutMilliseconds);
            throw;
        }
        locked = false;
    }
    connection.setBusyTimeout(DatabaseFile::busyTimeoutMilliseconds);
    if (!locked) return readHome(connection);
    try {
        std::string name = DatabaseFile::sqliteFileName(path);
        LoadedHome home =
            SnapshotReader(connection, [name] { return Connection::open(name, Connection::Mode::readOnly); })
                .readLoaded();
        connection.exec("COMMIT");
        return home;
    } catch (...) {
        rollbackQuietly(connection);
        throw;
    }
}

base::Result<LoadedHome, hk::Error> HomeDatabase::takeHome() {
    // Touches no timer: while states are held their write timer is pending, and it tries
    // again should the file be locked now.
    storeHeldStates();
    if (preloaded_) {
        LoadedHome home = std::move(*preloaded_);
        preloaded_.reset();
        return home;
    }
    try {
        return readHome(connection_);
    } catch (const std::exception& error) {
        return base::failure(storageFailure("\"" + path_ + "\" could not be read", error.what()));
    }
}

hk::OptionalError HomeDatabase::load(hk::Snapshot& snapshot) {
    auto home = takeHome();
    if (!home) {
        snapshot = hk::Snapshot{};
        return home.error();
    }
    snapshot = std::move(*home).expand();
    return std::nullopt;
}

hk::OptionalError HomeDatabase::loadInParts(hk::Snapshot& snapshot, const AccessoryParts& parts, const PartMade& made) {
    auto home = takeHome();
    if (!home) {
        snapshot = hk::Snapshot{};
        return home.error();
    }
    std::move(*home).handOut(snapshot, accessoriesPerPart, parts, made);
    return std::nullopt;
}

std::unique_ptr<hk::HomeStorage::PartSource> HomeDatabase::openInParts(hk::Snapshot& snapshot, hk::OptionalError& error,
                                                                      const PartMade& made) {
    auto home = takeHome();
    if (!home) {
        snapshot = hk::Snapshot{};
        error = home.error();
        return nullptr;
    }
    return std::make_unique<PartMaker>(std::move(*home), snapshot, accessoriesPerPart, made);
}

hk::OptionalError HomeDatabase::applyNow(const hk::StorageChange& change) {
    try {
        Transaction transaction(connection_);
        if (auto ruleError = ChangeApplier(connection_).apply(change)) return ruleError;  // rolled back
        transaction.commit();
        if (std::holds_alternative<hk::change::HomeAdded>(change)) fresh_ = false;
        // Accessories joining write every row of theirs at once (thousands for a bridge); the
        // pages that leaves in the page cache are not read again soon, so they go back rather
        // than stay for the process's life.
        if (std::holds_alternative<hk::change::AccessoriesAdded>(change)) sqlite3_db_release_memory(connection_.handle());
        return std::nullopt;
    } catch (const SqliteError& error) {
        int primary = error.code() & 0xff;
        if (isLocked(error)) return lockedFailure("could not save the change");
        if (primary == SQLITE_CONSTRAINT &&
            (error.code() == SQLITE_CONSTRAINT_UNIQUE || error.code() == SQLITE_CONSTRAINT_PRIMARYKEY)) {
            // Identifiers are unique across all homes; one that is taken elsewhere ends here.
            return hk::errors::objectAlreadyExists("object with this identifier");
        }
        return storageFailure("could not save the change", error.what());
    } catch (const std::exception& error) {
        return storageFailure("could not save the change", error.what());
    }
}

void HomeDatabase::apply(const hk::StorageChange& change, Completion done) {
    // What was read at opening is out of date from the first change on.
    preloaded_.reset();
    if (const auto* state = std::get_if<hk::change::AccessoryStateChanged>(&change)) {
        holdState(*state, std::move(done));
        return;
    }
    if (const auto* write = std::get_if<hk::change::CharacteristicValueChanged>(&change)) {
        holdWrite(*write, std::move(done));
        return;
    }
    // Held states go first, so that changes reach the file in the order they were made; while
    // they cannot, the file is locked and neither can this change.
    hk::OptionalError error =
        writeHeldStates() ? applyNow(change) : hk::OptionalError(lockedFailure("could not save the change"));
    // COMMIT has returned (or the change was rolled back); only now does the caller hear of it.
    DurableCompletions::Outcomes outcome;
    outcome.emplace_back(std::move(done), error);
    complete(std::move(outcome), Completions::posted, error ? Written::nothing : Written::onDisk);
}

void HomeDatabase::setLogSync(std::unique_ptr<LogSync> sync) {
    if (logSync_) logSync_->waitUntilAnswered();
    logSync_ = std::move(sync);
    logSyncTried_ = true;
}

void HomeDatabase::waitUntilSynced() {
    if (logSync_) logSync_->waitUntilAnswered();
}

void HomeDatabase::complete(DurableCompletions::Outcomes outcomes, Completions completions, Written written) {
    if (!logSync_ && durable_->empty()) {
        // Every commit synced itself: each completion may run now.
        for (auto& [done, error] : outcomes) {
            if (!done) continue;
            if (completions == Completions::atOnce) done(error);
            else runloop::RunLoop::main().post([done = std::move(done), error = std::move(error)] { done(error); });
        }
        return;
    }
    switch (written) {
    case Written::nothing: durable_->addUnwritten(std::move(outcomes)); break;
    case Written::onDisk: durable_->addSynced(std::move(outcomes)); break;
    case Written::notSynced: {
        std::uint64_t commit = durable_->addUnsynced(std::move(outcomes));
        logSync_->request([durable = durable_, commit](std::optional<std::string> failure) {
            std::optional<hk::Error> error;
            if (failure) {
                error = storageFailure("could not save the change", *failure);
                oslog::printLine("Could not save the written values: " + *failure);
            }
            durable->synced(commit, error);
            durable->runReady();
        });
        break;
    }
    }
    if (completions == Completions::atOnce) durable_->runReady();
    else runloop::RunLoop::main().post([durable = durable_] { durable->runReady(); });
}

std::optional<std::string> HomeDatabase::deviceSideEntry(const std::string& key) {
    try {
        Statement read = connection_.prepare("SELECT value FROM device_side_entries WHERE key = ?1");
        read.bind(1, key);
        if (!read.step()) return std::nullopt;
        auto bytes = read.blobView(0);
        return std::string(bytes.begin(), bytes.end());
    } catch (const SqliteError&) {
        return std::nullopt;
    }
}

hk::OptionalError HomeDatabase::setDeviceSideEntry(const std::string& key, const std::optional<std::string>& value) {
    try {
        Transaction transaction(connection_);
        if (value) {
            Statement write = connection_.prepare("INSERT OR REPLACE INTO device_side_entries (key, value) VALUES (?1, ?2)");
            write.bind(1, key).bindBlob(2, std::span(reinterpret_cast<const std::uint8_t*>(value->data()), value->size())).run();
        } else {
            Statement erase = connection_.prepare("DELETE FROM device_side_entries WHERE key = ?1");
            erase.bind(1, key).run();
        }
        transaction.commit();
        return std::nullopt;
    } catch (const SqliteError& error) {
        if (isLocked(error)) return lockedFailure("could not save the device side's entry");
        return storageFailure("could not save the device side's entry", error.what());
    }
}

hk::OptionalError HomeDatabase::importHistory(
    const std::vector<std::pair<hk::Uuid, std::vector<hk::HistoryPoint>>>& series) {
    try {
        Transaction transaction(connection_);
        for (const auto& [characteristic, points] : series) history_->insert(characteristic, points);
        transaction.commit();
        return std::nullopt;
    } catch (const SqliteError& error) {
        if (isLocked(error)) return lockedFailure("could not keep the history");
        return storageFailure("could not keep the history", error.what());
    }
}

void HomeDatabase::holdState(const hk::change::AccessoryStateChanged& change, Completion done) {
    auto& held = heldStates_[change.accessory];
    // The newest state; the values reported since the last write, the newest of each.
    std::vector<hk::CharacteristicValueRecord> values;
    if (held.state) values = std::move(held.state->values);
    held.state = change;
    for (auto& older : values) {
        auto same = [&](const hk::CharacteristicValueRecord& v) {
            return v.characteristicIdentifier == older.characteristicIdentifier;
        };
        if (std::none_of(change.values.begin(), change.values.end(), same)) held.state->values.push_back(std::move(older));
    }
    // A value written before this state and reported in it is the state's now: stored after
    // it, the write would put back what the device has since changed.
    std::erase_if(held.writes, [&](HeldWrite& write) {
        bool reported = std::any_of(change.values.begin(), change.values.end(), [&](const auto& v) {
            return v.characteristicIdentifier == write.change.characteristic;
        });
        if (reported) {
            for (auto& c : write.completions) held.completions.push_back(std::move(c));
        }
        return reported;
    });
    if (done) held.completions.push_back(std::move(done));
    // A write (or a retry) already pending takes this state along.
    if (!writeTimer_) scheduleStateWrite(stateWriteInterval);
}

void HomeDatabase::holdWrite(const hk::change::CharacteristicValueChanged& change, Completion done) {
    auto& writes = heldStates_[change.accessory].writes;
    auto same = std::find_if(writes.begin(), writes.end(),
                             [&](const HeldWrite& w) { return w.change.characteristic == change.characteristic; });
    if (same == writes.end()) same = writes.insert(writes.end(), HeldWrite{change, {}});
    else same->change = change;
    if (done) same->completions.push_back(std::move(done));
    // The values written in this turn share one transaction, in a task of their own.
    if (writesPosted_) return;
    writesPosted_ = true;
    runloop::RunLoop::main().post(lifetime_.bind([this] {
        writesPosted_ = false;
        writeHeldStates(Completions::atOnce);
    }));
}

void HomeDatabase::scheduleStateWrite(runloop::Duration delay) {
    writeTimer_ = runloop::RunLoop::main().after(delay, lifetime_.bind([this] {
        writeTimer_ = 0;
        writeHeldStates();
    }));
}

bool HomeDatabase::writeHeldStates() { return writeHeldStates(Completions::posted); }

bool HomeDatabase::writeHeldStates(Completions completions) {
    if (writeTimer_) {
        runloop::RunLoop::main().cancel(writeTimer_);
        writeTimer_ = 0;
    }
    if (!logSync_ && !logSyncTried_) {
        // A file's held values and states are committed without waiting for the disk and
        // synced on a thread, made at the first write (the main loop, which its answers go
        // to, may be set up after opening). Without the log open every commit syncs itself.
        logSyncTried_ = true;
        if (path_ != ":memory:") logSync_ = LogSyncThread::open(path_ + "-wal", runloop::RunLoop::main());
        if (!logSync_ && path_ != ":memory:")
            oslog::printLine("The home database's log could not be opened; every change waits for the disk.");
    }
    if (storeHeldStates(completions, logSync_ ? Sync::afterwards : Sync::inCommit)) return true;
    // Locked by another program: try again later, less often the longer it lasts.
    scheduleStateWrite(retryDelay_);
    retryDelay_ = std::min(2 * retryDelay_, stateRetryLimit);
    return false;
}

bool HomeDatabase::storeHeldStates(Completions completions, Sync sync) {
    if (heldStates_.empty()) return true;
    auto held = std::move(heldStates_);
    heldStates_.clear();

    // One transaction for all of them. A change whose accessory or characteristic has gone
    // meanwhile fails its own rule check (before it writes anything) and is left out; the
    // others are kept.
    DurableCompletions::Outcomes outcomes;
    auto answer = [&outcomes](std::vector<Completion>& waiting, const hk::OptionalError& error) {
        for (auto& done : waiting) outcomes.emplace_back(std::move(done), error);
    };
    hk::OptionalError failure;
    try {
        std::optional<SyncLaterScope> syncLater;
        if (sync == Sync::afterwards) syncLater.emplace(connection_);
        Transaction transaction(connection_);
        std::vector<std::pair<std::vector<Completion>*, hk::OptionalError>> checked;
        for (auto& [id, entry] : held) {
            if (entry.state) checked.emplace_back(&entry.completions, ChangeApplier(connection_).apply(*entry.state));
            else if (!entry.completions.empty()) checked.emplace_back(&entry.completions, std::nullopt);
            for (auto& write : entry.writes)
                checked.emplace_back(&write.completions, ChangeApplier(connection_).apply(write.change));
        }
        transaction.commit();
        for (auto& [waiting, error] : checked) answer(*waiting, error);
    } catch (const SqliteError& error) {
        if (isLocked(error)) {
            // Nothing was written (the transaction rolled back); nothing else was held meanwhile.
            heldStates_ = std::move(held);
            if (completions == Completions::atOnce) {
                // Each write is waited on: it fails now, saying why, as any change does. Its
                // value stays held (the device has it) and is stored once the lock is gone.
                for (auto& [id, entry] : heldStates_)
                    for (auto& write : entry.writes) answer(write.completions, lockedFailure("could not save the change"));
                complete(std::move(outcomes), completions, Written::nothing);
            }
            return false;
        }
        failure = storageFailure("could not save the device states", error.what());
    } catch (const std::exception& error) {
        failure = storageFailure("could not save the device states", error.what());
    }
    if (failure) {
        outcomes.clear();
        for (auto& [id, entry] : held) {
            answer(entry.completions, failure);
            for (auto& write : entry.writes) answer(write.completions, failure);
        }
    }
    retryDelay_ = stateWriteInterval;
    Written written = failure ? Written::nothing : sync == Sync::afterwards ? Written::notSynced : Written::onDisk;
    complete(std::move(outcomes), completions, written);
    return true;
}

}  // namespace db
