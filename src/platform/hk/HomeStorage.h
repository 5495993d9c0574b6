#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/StorageChange.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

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

    // What a device side keeps for itself apart from the homes (a controller's own keys,
    // pairings still to undo), by key: owner-only like the rest of the file, never part of a
    // snapshot, never logged. Synchronous; the default storage keeps them in memory.
    virtual std::optional<std::string> deviceSideEntry(const std::string& key);
    // Replaces the entry (none: removes it), durably before it returns without error.
    virtual OptionalError setDeviceSideEntry(const std::string& key, const std::optional<std::string>& value);

private:
    std::map<std::string, std::string> deviceSideEntries_;
};

}  // namespace hk
