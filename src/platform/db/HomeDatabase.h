#pragma once

#include "platform/base/LifetimeToken.h"
#include "platform/base/Result.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseLock.h"
#include "platform/db/DurableCompletions.h"
#include "platform/db/HistoryStore.h"
#include "platform/db/LoadedHome.h"
#include "platform/db/LogSync.h"
#include "platform/db/OpenError.h"
#include "platform/hk/HomeStorage.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/ValueHistory.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

// The home database: the platform's storage (hk::HomeStorage) in one SQLite file.
//
// Each change is one transaction, applied by the platform's rules; its completion is
// posted to the main loop (runloop::RunLoop::main()) after COMMIT has returned, so a
// success always means the change is on disk. A failure completes with an hk::Error of
// code storageFailure (or the rule's own error, such as objectNotFound) and keeps nothing
// of the change.
//
// Device states (AccessoryStateChanged) are the exception: devices report them after every
// change of value, up to hundreds a second, and nobody waits on them. They are held, the
// newest per accessory, and written together in one transaction stateWriteInterval after
// the first one held, or at once before any other change, a load, or closing the
// database. Their completions too run only after that COMMIT.
//
// A value written to a characteristic (CharacteristicValueChanged) is held with them, not
// committed inside apply(): a slider dragged across its track writes one every display
// frame, and the turn that shows the device's answer must not wait for the disk. Someone
// waits on it, though, so it does not wait for the timer: the values written in one turn
// go out in a task posted for them, in one transaction with every state held (the device's
// state after that write among them), and their completions run right after that COMMIT,
// in that task. A confirmed write is on disk, as every other change.
//
// The loop does not wait for the disk for those: the transaction of the held values and
// states is committed with synchronous=NORMAL (in WAL mode the log is written, not synced;
// it survives the process's end at once and stays whole), then the log is synced by fdatasync
// on a thread of its own (LogSync) and only then are that transaction's completions run, on
// the loop. Every other change commits with synchronous=FULL on the loop, before the screen
// shows it; that COMMIT syncs the log, and with it every commit before it, so their
// completions may run then. Completions always run in the order of the changes (a later
// change's never before an earlier write's); a failed sync fails those writes with a storage
// error (and is logged). Closing the database waits for the syncs asked for; their
// completions then run on the loop.
//
// The loop's connection never waits for a lock: while another program holds the file's write
// lock, a change fails at once with an error saying so, and held device states stay held and
// are tried again on a timer, at growing intervals (up to stateRetryLimit), until they are
// stored. Only closing the database waits a while for the lock, so that what is held is kept.
//
// It also keeps the values recorded of characteristics (hk::ValueHistory, see HistoryStore),
// held and written in batches the same way, in tables of their own.
class HomeDatabase;
// What HomeDatabase::open gives back: the database, or why the file was refused.
using OpenResult = base::Result<std::shared_ptr<HomeDatabase>, OpenError>;

class HomeDatabase : public hk::HomeStorage, public hk::ValueHistory {
public:
    // Opens (or creates) the file; ":memory:" for a private in-memory database. A file that
    // cannot be used is refused with a message naming it and the reason, and left as it was:
    // one that is not Domivo's, damaged, read-only, in use by another Domivo process, or
    // whose home cannot be read (the message then names the table and row).
    static OpenResult open(const std::string& path);

    hk::OptionalError load(hk::Snapshot& snapshot) override;
    // Hands out what was read at opening (or reads the file now) a few accessories at a time,
    // freeing each part's records once it is taken: at start-up the whole home then never
    // stands as full records beside the model built from it. Each part is made, and `made`
    // told of it, on a thread of its own.
    hk::OptionalError loadInParts(hk::Snapshot& snapshot, const AccessoryParts& parts, const PartMade& made) override;
    // The same parts, taken one at a time by the caller (db::PartMaker).
    std::unique_ptr<PartSource> openInParts(hk::Snapshot& snapshot, hk::OptionalError& error,
                                            const PartMade& made) override;
    // Accessories in each part loadInParts() hands out: a few megabytes of records at 16
    // characteristics an accessory. Much smaller parts leave the model's objects strewn among
    // the holes the records leave, which makes the steady size larger.
    static constexpr std::size_t accessoriesPerPart = 256;
    void apply(const hk::StorageChange& change, Completion done) override;
    std::optional<std::string> deviceSideEntry(const std::string& key) override;
    hk::OptionalError setDeviceSideEntry(const std::string& key, const std::optional<std::string>& value) override;

    // True while no home has ever been stored: only then may the demo home be seeded.
    bool isFresh() const { return fresh_; }
    const std::string& path() const { return path_; }

    static constexpr runloop::Duration stateWriteInterval = std::chrono::seconds(1);
    static constexpr runloop::Duration stateRetryLimit = std::chrono::seconds(30);

    // `preloaded`: the file's contents read at opening, handed out by the first load() as
    // long as no change has been made before it.
    // `lock`: the file's lock (DatabaseLock), held as long as the database is open.
    HomeDatabase(std::string path, DatabaseLock lock, Connection connection, bool fresh,
                 std::optional<LoadedHome> preloaded = std::nullopt);
    ~HomeDatabase() override;
    HomeDatabase(const HomeDatabase&) = delete;
    HomeDatabase& operator=(const HomeDatabase&) = delete;

    // Writes the device states held now (the timer does this by itself). False when another
    // program holds the lock: they stay held, and a retry is scheduled.
    bool writeHeldStates();

    // How the log is synced after a commit that does not wait for the disk (for a file, a
    // thread of its own, made at the first write). A test puts its own here to hold and release the sync;
    // without one, every commit waits for the disk itself.
    void setLogSync(std::unique_ptr<LogSync> sync);
    // Waits until every sync asked for has been answered; the completions it releases run on
    // the loop's next turns.
    void waitUntilSynced();

    // Transactions committed on this database's connection so far (changes, held states,
    // the value history): what a test counts to see that an operation costs no more.
    std::uint64_t transactionsCommitted() const { return connection_.transactionsCommitted(); }

    void record(const hk::Uuid& characteristic, std::chrono::system_clock::time_point time, double value) override {
        history_->record(characteristic, time, value);
    }
    std::vector<hk::HistoryPoint> points(const hk::HistoryQuery& query) override { return history_->points(query); }
    HistoryStore& history() { return *history_; }
    // Puts history made elsewhere (the demo home's) into the file, in one transaction.
    hk::OptionalError importHistory(const std::vector<std::pair<hk::Uuid, std::vector<hk::HistoryPoint>>>& series);

private:
    struct HeldWrite {
        hk::change::CharacteristicValueChanged change;
        std::vector<Completion> completions;
    };
    // What is held for one accessory: the newest state its device reported, and the values
    // written to its characteristics since (the newest of each), stored in that order.
    struct HeldState {
        std::optional<hk::change::AccessoryStateChanged> state;
        std::vector<Completion> completions;  // the state's, and those of writes it took over
        std::vector<HeldWrite> writes;
    };
    // Whether the completions of what is stored run in the storing task itself (one posted
    // for it, never inside apply()) or are posted.
    enum class Completions { posted, atOnce };
    // Whether a commit of held states waits for the disk (synchronous=FULL) or leaves the
    // log's sync to logSync_ and its completions to wait for it.
    enum class Sync { inCommit, afterwards };
    // What became of a change or of the held states, for completing them in order.
    enum class Written { nothing, onDisk, notSynced };

    hk::OptionalError applyNow(const hk::StorageChange& change);
    // Reads the whole file in one read transaction.
    static LoadedHome readHome(Connection& connection);
    // The same, with the largest table read in parts by other threads on connections of
    // their own, while this connection holds the write lock so that all of them read the
    // same state. When another connection holds that lock, it reads alone.
    static LoadedHome readHomeInParts(Connection& connection, const std::string& path);
    // What was read at opening, else the file as it is now; storeHeldStates() first.
    base::Result<LoadedHome, hk::Error> takeHome();
    void holdState(const hk::change::AccessoryStateChanged& change, Completion done);
    void holdWrite(const hk::change::CharacteristicValueChanged& change, Completion done);
    bool writeHeldStates(Completions completions);
    // One transaction for every state held; false (and still held) when the file is locked.
    // Touches no timer (load() calls it from another thread).
    bool storeHeldStates(Completions completions = Completions::posted, Sync sync = Sync::inCommit);
    // Runs the completions of what was written (or not), each after those before it, once on disk.
    void complete(DurableCompletions::Outcomes outcomes, Completions completions, Written written);
    void scheduleStateWrite(runloop::Duration delay);

    std::string path_;
    DatabaseLock lock_;  // released after the connection is closed
    Connection connection_;
    std::unique_ptr<HistoryStore> history_;  // on connection_, gone before it
    bool fresh_;
    std::optional<LoadedHome> preloaded_;
    std::map<hk::Uuid, HeldState> heldStates_;
    // The write timer is bound to this: a timer that outlives the database does nothing.
    base::LifetimeToken lifetime_;
    runloop::TimerId writeTimer_ = 0;  // 0: none pending
    runloop::Duration retryDelay_ = stateWriteInterval;
    bool writesPosted_ = false;  // the task that stores the values written this turn is pending
    // Shared with the sync's answers, which may come after the database is closed.
    std::shared_ptr<DurableCompletions> durable_ = std::make_shared<DurableCompletions>();
    std::unique_ptr<LogSync> logSync_;  // none: every commit syncs the log itself
    bool logSyncTried_ = false;         // made (or found impossible) at the first write
};

}  // namespace db
