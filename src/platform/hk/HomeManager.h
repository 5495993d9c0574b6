#pragma once

#include "platform/base/LifetimeToken.h"
#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/hk/LiveModel.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/TriggerObserver.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hk {

enum class Operation;

// The entry point to the user's homes. Made with std::make_shared<hk::HomeManager>(), it
// works on the platform installed at that moment (Platform::current()): it loads the homes
// from the platform's storage from the first turn of the main loop on (a storage that hands
// its accessories out in parts, one part a turn), or all at once at the first access, and
// then tells its delegate homeManagerDidUpdateHomes, so a delegate set right after
// construction hears of the homes.
//
// Changes made through this manager are confirmed by their completions, not echoed to its
// own delegates (the accessory set-up flow's didAddAccessory excepted). Changes made
// elsewhere (by another home manager of the same platform, Platform::applyExternalChange, or
// reported by a device) reach the delegates of the objects they concern.
class HomeManager : public std::enable_shared_from_this<HomeManager> {
public:
    HomeManager();
    explicit HomeManager(std::shared_ptr<Platform> platform);
    ~HomeManager();
    HomeManager(const HomeManager&) = delete;
    HomeManager& operator=(const HomeManager&) = delete;

    const std::vector<std::shared_ptr<Home>>& homes() const;
    std::shared_ptr<Home> primaryHome() const;
    std::shared_ptr<Home> homeWithIdentifier(const Uuid& identifier) const;
    const std::shared_ptr<Platform>& platform() const { return platform_; }

    // One delegate, held weakly; replaced by the next call.
    void setDelegate(std::weak_ptr<HomeManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<HomeManagerDelegate> delegate() const { return delegate_.lock(); }

    // Adds a home with a room for the entire home; the first home becomes the primary home.
    // Yields the new home. Errors: a blank name (nameInvalid, see text::isBlank), a name in use (nameInUse).
    void addHomeWithName(const std::string& name, std::function<void(std::shared_ptr<Home>, OptionalError)> done);
    void removeHome(std::shared_ptr<Home> home, Completion done);
    void updatePrimaryHome(std::shared_ptr<Home> home, Completion done);

    // Observers of the homes' triggers (see TriggerObserver), told in the order they came.
    [[nodiscard]] base::Subscription addTriggerObserver(TriggerObserver& observer) {
        return triggerObservers_.subscribe(observer);
    }

    // --- Used by the platform's own objects (Home, Accessory, ...), not by applications. ---

    // Runs one change: the injected fault of (operation, target) if any, else the storage
    // commit, then the change in this model (and in the other managers of the platform,
    // which tell their delegates), then `done`, posted on the main loop.
    void commitChange(Operation operation, const Uuid& target, StorageChange change, Completion done);
    // The same without the fault check (made already by the operation).
    void commit(StorageChange change, Completion done, bool announceAdd = false);
    // A value the device has taken: the storage keeps it, then this model and the other
    // managers' take it, unless the device reported a value of that characteristic since the
    // write began (that one is newer and stays), then `done` (the storage holds the values
    // written in a turn and stores them together, on a later turn).
    void commitValue(change::CharacteristicValueChanged change, bool reportedSince, Completion done);
    // A write to the characteristic is on its way to the device: what endWrite() compares.
    std::uint64_t beginWrite(const Uuid& characteristic);
    // The device answered the write begun at `begun`: true when it reported a value of the
    // characteristic meanwhile (a device that echoes the write, or a later change).
    bool endWrite(const Uuid& characteristic, std::uint64_t begun);
    // Fault check only: true when the operation may go on; otherwise the fault's completion
    // was arranged (posted error, or parked forever).
    bool passesFaults(Operation operation, const Uuid& target, Completion& done);
    // Applies a committed change to this model (through ModelWriter). `local`: made through this
    // manager (no delegate events, except the set-up flow's didAddAccessory when `announceAdd` is set).
    void applyChange(const StorageChange& change, bool local, bool announceAdd = false);
    // Applies a change committed by this manager here and in the other managers of the
    // platform, and lets the devices of removed accessories go.
    void didCommit(const StorageChange& change, bool announceAdd = false);
    // Set aside a caller-made trigger so that applying its TriggerAdded change adopts the object.
    void stashTrigger(std::shared_ptr<Trigger> trigger);
    void stashAction(const Uuid& actionSet, std::shared_ptr<CharacteristicWriteAction> action);
    void unstash(const Uuid& object);

    // The link events of an accessory (forwarded by the platform).
    // The characteristic that took the value (none: not in this manager's homes).
    const Characteristic* deviceDidUpdateValue(const Uuid& accessory, const Uuid& characteristic, const Value& value);
    void deviceDidUpdateReachability(const Uuid& accessory, bool reachable);
    void deviceDidEncounterError(const Uuid& accessory, const Error& error);

    std::shared_ptr<AccessoryLink> linkFor(const Uuid& accessory) const;
    // The engine that fires the triggers of this manager's homes; none unless this manager is
    // the one of its platform that runs them (the first to load; the next when it goes).
    TriggerEngine* triggerEngine() const { return triggerEngine_.get(); }
    // Makes this manager run its homes' triggers (called by the platform).
    void startTriggerEngine();
    // The home of an accessory, and the accessories of a home (for the platform's link keeping).
    std::optional<Uuid> homeIdentifierOfAccessory(const Uuid& accessory) const;
    std::vector<Uuid> accessoryIdentifiersOfHome(const Uuid& home) const;

private:
    void ensureLoaded() const;
    // The load, in steps: begun on the first turn of the loop (or at the first access), then,
    // when the storage hands its parts out one at a time, one part built a turn, with whatever
    // else came between them; finished at once whenever the model is asked for meanwhile.
    struct Loading;
    void continueLoading();
    void beginLoad();
    void loadNextPart();
    void finishLoad();
    // Tells the trigger observers, on a later turn, that a trigger of the home changed.
    void announceTriggerChange(const StorageChange& change);

    std::shared_ptr<Platform> platform_;
    std::weak_ptr<HomeManagerDelegate> delegate_;
    mutable bool loaded_ = false;
    mutable bool loading_ = false;
    LiveModel model_;
    // Tasks the manager posts to the loop run only while it lives.
    base::LifetimeToken lifetime_;
    std::unique_ptr<TriggerEngine> triggerEngine_;
    base::ObserverList<TriggerObserver> triggerObservers_;
    // Homes whose trigger change is told on the next turn (one announcement per home and turn).
    std::vector<Uuid> triggerChangesToTell_;
    // The characteristics with writes on their way: how many, and the values reported of each
    // since the first of them began.
    struct WritesInFlight {
        int writes = 0;
        std::uint64_t reports = 0;
    };
    std::map<Uuid, WritesInFlight> writesInFlight_;
    // Frees the records a load was built from, off the loop (see finishLoad()); joined when the
    // manager goes, or before the next load hands it another batch.
    std::thread recordReleaser_;
    // The load under way (between its turns); gone before the platform.
    std::unique_ptr<Loading> loadInProgress_;
};

}  // namespace hk
