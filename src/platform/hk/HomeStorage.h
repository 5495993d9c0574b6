#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/StorageChange.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// Where the platform keeps its homes between runs. All calls come from the main loop; the
// default loadInParts() runs load() on a short-lived thread of its own while the main loop's
// thread waits for it, so it never runs at the same time as anything else of the platform.
class HomeStorage {
public:
    using Completion = std::function<void(OptionalError)>;
    // A part of the accessories of home `home` (its index in the snapshot), in stored order.
    // The receiver may take the records (they are freed once it returns).
    using AccessoryParts = std::function<void(std::size_t home, std::vector<AccessoryRecord>& part)>;
    // Told of each part before it is handed out, on the thread that made it (not the caller's),
    // while the caller may still be taking the parts before it: work on the records that needs
    // nothing of the caller's thread can be done there meanwhile. It must not throw.
    using PartMade = std::function<void(const std::vector<AccessoryRecord>& part)>;

    virtual ~HomeStorage() = default;

    // Reads everything kept. On error `snapshot` is left empty and the error says why.
    virtual OptionalError load(Snapshot& snapshot) = 0;

    // Reads everything kept, as load() does, but hands the homes' accessories to `parts`
    // instead of leaving them in `snapshot`: each home's in order, a part at a time, on the
    // caller's thread before this returns. When `parts` is first called, `snapshot` holds the
    // rest (homes without accessories); an error comes before any part, and leaves `snapshot`
    // empty. A storage that reads its records compactly overrides this, so that a large home's
    // records never stand whole beside what is built from them. The default reads with load()
    // on a thread of its own (its records then lie apart from what the caller makes of them)
    // and turns what it throws into an error. `made`, when set, hears of each part first; a
    // storage that makes no parts apart from the caller's thread (the default) never calls it.
    virtual OptionalError loadInParts(Snapshot& snapshot, const AccessoryParts& parts, const PartMade& made);

    // The parts of a load that the caller takes one at a time, whenever it likes, on its own
    // thread: takeNext() hands the next part to `parts` and says whether there was one. A
    // part that could not be made is thrown from takeNext(); dropping the source stops it.
    class PartSource {
    public:
        virtual ~PartSource() = default;
        virtual bool takeNext(const AccessoryParts& parts) = 0;
    };
    // Reads everything kept as loadInParts() does, but the parts are then the caller's to take
    // from the source, so that it can do other work between them. `snapshot` holds the rest at
    // once; an error leaves it empty and no source. A storage that cannot (the default) gives
    // no source and no error: loadInParts() then.
    virtual std::unique_ptr<PartSource> openInParts(Snapshot& snapshot, OptionalError& error, const PartMade& made);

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
