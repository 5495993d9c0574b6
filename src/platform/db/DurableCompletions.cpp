/*
 * Keeps commits in a queue in the order they were added and hands out their outcomes from its
 * front. Adding and syncing only mark entries; the completions run in runReady, which stops at the
 * first entry not yet on disk.
 */
#include "platform/db/DurableCompletions.h"

namespace db {

std::uint64_t DurableCompletions::addUnsynced(Outcomes outcomes) {
    waiting_.push_back(Commit{++lastNumber_, false, std::nullopt, std::move(outcomes)});
    return lastNumber_;
}

void DurableCompletions::addSynced(Outcomes outcomes) {
    for (auto& commit : waiting_) commit.onDisk = true;
    waiting_.push_back(Commit{0, true, std::nullopt, std::move(outcomes)});
}

void DurableCompletions::addUnwritten(Outcomes outcomes) {
    waiting_.push_back(Commit{0, true, std::nullopt, std::move(outcomes)});
}

void DurableCompletions::synced(std::uint64_t upTo, const std::optional<hk::Error>& failure) {
    for (auto& commit : waiting_) {
        // Entries numbered 0 can sit between numbered ones and are skipped; the other numbers only
        // rise, so the loop can stop at the first above upTo.
        if (commit.onDisk || commit.number == 0) continue;
        if (commit.number > upTo) break;
        commit.onDisk = true;
        commit.failure = failure;
    }
}

void DurableCompletions::runReady() {
    // A completion may change the database (and add here) while this runs: take each commit
    // out before running its completions.
    while (!waiting_.empty() && waiting_.front().onDisk) {
        Commit commit = std::move(waiting_.front());
        waiting_.pop_front();
        for (auto& [done, error] : commit.outcomes) {
            if (!done) continue;
            if (error) done(error);
            else done(commit.failure);
        }
    }
}

}  // namespace db
