#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/HomeStorage.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace db {

// The completions of the database's changes, run in the order the changes were made, each
// only once its commit is on disk. A commit made without waiting for the disk waits here for
// the log's sync; a change whose COMMIT synced the log itself (synchronous=FULL) puts every
// commit before it on disk too. Used on the loop only.
class DurableCompletions {
public:
    using Outcomes = std::vector<std::pair<hk::HomeStorage::Completion, hk::OptionalError>>;

    // A commit not yet on disk; the number to give synced() once its log has been synced.
    std::uint64_t addUnsynced(Outcomes outcomes);
    // A commit that synced the log, and with it every commit before it.
    void addSynced(Outcomes outcomes);
    // Outcomes of what wrote nothing (rolled back, or refused): they wait only for their turn.
    void addUnwritten(Outcomes outcomes);
    // The sync asked for after commit `upTo` is over: those commits are on disk, or, with a
    // failure, those of them not on disk yet fail with it (a change refused by its own rule
    // keeps its own error).
    void synced(std::uint64_t upTo, const std::optional<hk::Error>& failure);
    // Runs, in order, the completions that may run: every one before them has run.
    void runReady();
    bool empty() const { return waiting_.empty(); }

private:
    struct Commit {
        std::uint64_t number = 0;  // 0: needs no sync
        bool onDisk = false;
        std::optional<hk::Error> failure;
        Outcomes outcomes;
    };

    std::deque<Commit> waiting_;
    std::uint64_t lastNumber_ = 0;
};

}  // namespace db
