#pragma once

#include "platform/hk/HomeStorage.h"

#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace hk {

// A storage in memory: commits each change at once (hk::applyChange) and posts the
// completion to the main loop. For tests it can refuse changes, hold them, and tell what
// it was asked to do.
class MemoryStorage : public HomeStorage {
public:
    MemoryStorage() = default;
    explicit MemoryStorage(Snapshot initial) : snapshot_(std::move(initial)) {}

    OptionalError load(Snapshot& snapshot) override;
    void apply(const StorageChange& change, Completion done) override;

    const Snapshot& snapshot() const { return snapshot_; }
    Snapshot& mutableSnapshot() { return snapshot_; }
    // Every change committed so far, in order.
    const std::vector<StorageChange>& committed() const { return committed_; }

    // The next `count` changes fail with `error` and change nothing.
    void failNext(Error error, int count = 1);
    // Makes load() fail with `error`.
    void failLoad(std::optional<Error> error) { loadError_ = std::move(error); }
    // While held, changes wait uncommitted (and uncompleted) until releaseHeld().
    void holdCommits(bool hold) { hold_ = hold; }
    std::size_t heldCount() const { return held_.size(); }
    void releaseHeld();

private:
    void commit(const StorageChange& change, Completion done);

    Snapshot snapshot_;
    std::vector<StorageChange> committed_;
    std::optional<Error> failError_;
    int failCount_ = 0;
    std::optional<Error> loadError_;
    bool hold_ = false;
    std::deque<std::pair<StorageChange, Completion>> held_;
};

}  // namespace hk
