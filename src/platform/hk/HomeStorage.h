#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/StorageChange.h"

#include <functional>

namespace hk {

// Where the platform keeps its homes between runs. All calls come from the main loop, but
// load(): the home manager runs it on a short-lived thread of its own while the main loop's
// thread waits for it, so it never runs at the same time as anything else of the platform.
class HomeStorage {
public:
    using Completion = std::function<void(OptionalError)>;

    virtual ~HomeStorage() = default;

    // Reads everything kept. On error `snapshot` is left empty and the error says why.
    virtual OptionalError load(Snapshot& snapshot) = 0;

    // Applies one change as one transaction, by the rules of hk::applyChange. Calls `done`
    // exactly once: with no error only after the change is committed (durable), or with the
    // error (then nothing of the change was kept). `done` runs on the main loop, inside
    // apply() or later; the platform copes with both.
    virtual void apply(const StorageChange& change, Completion done) = 0;
};

}  // namespace hk
