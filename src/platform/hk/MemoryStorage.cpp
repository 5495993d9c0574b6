/*
 * Keeps the homes in a snapshot, applies changes to it at once or after a hold, and posts each
 * outcome to the main loop, so a completion does not run inside apply().
 */
#include "platform/hk/MemoryStorage.h"

#include "platform/runloop/RunLoop.h"

namespace hk {

OptionalError MemoryStorage::load(Snapshot& snapshot) {
    if (loadError_) {
        snapshot = Snapshot{};
        return loadError_;
    }
    snapshot = snapshot_;
    return std::nullopt;
}

void MemoryStorage::apply(const StorageChange& change, Completion done) {
    if (hold_) {
        held_.emplace_back(change, std::move(done));
        return;
    }
    commit(change, std::move(done));
}

void MemoryStorage::releaseHeld() {
    // Moved out first, so the loop walks a list of its own, in the order the changes came.
    auto held = std::move(held_);
    held_.clear();
    for (auto& [change, done] : held) commit(change, std::move(done));
}

void MemoryStorage::failNext(Error error, int count) {
    failError_ = std::move(error);
    failCount_ = count;
}

void MemoryStorage::commit(const StorageChange& change, Completion done) {
    OptionalError error;
    // Failures are counted here, not in apply(), so a held change uses one up only when it is
    // released.
    if (failCount_ > 0 && failError_) {
        --failCount_;
        error = failError_;
    } else {
        error = applyChange(snapshot_, change);
        if (!error) committed_.push_back(change);
    }
    runloop::RunLoop::main().post([done = std::move(done), error] {
        if (done) done(error);
    });
}

}  // namespace hk
