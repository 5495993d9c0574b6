#pragma once

#include "platform/hk/FaultInjector.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/StorageChange.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace runloop {
class RunLoop;
}

namespace hk {

// The environment of the home platform: where homes are kept (storage), how devices are
// reached (link provider), the accessory set-up sheet, and fault injection. main() installs
// one with a PlatformScope; so do tests. A default-constructed HomeManager works on the
// platform current at that moment. Completions and delegate callbacks run on
// runloop::RunLoop::main().
//
// The platform also keeps one link per accessory, shared by every home manager made on it,
// and carries changes committed by one manager to the others (as another device would see
// them).
class Platform : public std::enable_shared_from_this<Platform> {
public:
    // Memory storage, no devices, no set-up sheet.
    Platform();
    Platform(std::shared_ptr<HomeStorage> storage, std::shared_ptr<AccessoryLinkProvider> links,
             std::shared_ptr<AccessorySetupPresenter> setupPresenter);
    ~Platform();

    // The installed platform. There is no hidden default: asking with none installed is a
    // fault of the program, which ends it with a message naming the missing scope.
    static std::shared_ptr<Platform> current();

    runloop::RunLoop& loop() const;
    const std::shared_ptr<HomeStorage>& storage() const { return storage_; }
    const std::shared_ptr<AccessoryLinkProvider>& linkProvider() const { return links_; }
    const std::shared_ptr<AccessorySetupPresenter>& setupPresenter() const { return presenter_; }
    void setSetupPresenter(std::shared_ptr<AccessorySetupPresenter> presenter) { presenter_ = std::move(presenter); }
    FaultInjector& faults() { return faults_; }
    // The wall clock that the trigger engines of this platform read (the time of day their
    // calendar, solar and timer events are matched against). None: the system clock (with the
    // loop's real clock) or a clock that starts at 1970-01-01 UTC and moves with the loop's
    // manual clock. Set it before the managers load.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }
    const WallClock& wallClock() const { return wallClock_; }
    // Where the values learned of characteristics are recorded (none: nothing is recorded).
    void setValueHistory(std::shared_ptr<ValueHistory> history) { history_ = std::move(history); }
    const std::shared_ptr<ValueHistory>& valueHistory() const { return history_; }
    // Records a value learned of a characteristic (an event, a read, a write) in the value
    // history, at the wall clock's time (the system clock without one): numbers and booleans
    // of readable characteristics whose format is a number or a boolean. Nothing without a
    // history.
    void recordValue(const Characteristic& characteristic, const Value& value) const;
    // Whether values of the characteristic are recorded at all.
    static bool recordsValues(const Characteristic& characteristic);

    // A change made elsewhere (another device sharing the homes): committed to the storage,
    // then applied by every home manager of this platform, whose delegates hear of it.
    void applyExternalChange(StorageChange change, Completion done = {});

    // --- Used by the object model. ---
    void post(std::function<void()> task) const;
    void registerManager(const std::shared_ptr<HomeManager>& manager);
    void unregisterManager(const HomeManager* manager);
    // Applies a change committed by `origin` to every other manager.
    void broadcast(const StorageChange& change, const HomeManager* origin);
    // The one link of an accessory (made on first use; none without a provider or device).
    std::shared_ptr<AccessoryLink> linkFor(const AccessoryRecord& accessory);
    std::shared_ptr<AccessoryLink> existingLink(const Uuid& accessory) const;
    // Whether any accessory has its link yet (none before the first load).
    bool hasLinks() const { return !linkCache_.empty(); }
    // The accessories that a change takes out of their home (read before it is applied).
    std::vector<Uuid> accessoriesLeaving(const StorageChange& change) const;
    // Lets the devices of accessories that left their home go back to the accessories nearby.
    void releaseLinks(const std::vector<Uuid>& accessories);
    std::vector<std::shared_ptr<HomeManager>> liveManagers() const;
    // One manager of the platform runs the triggers, so that each fires once: the first that
    // loaded its homes; when it goes, the next live one takes over.
    void offerTriggerEngine(const std::shared_ptr<HomeManager>& manager);
    // The engine that runs the triggers of this platform's homes (the one its host manager
    // has), or none while no manager has loaded.
    TriggerEngine* triggerEngine() const;
    std::optional<Uuid> homeOfAccessory(const Uuid& accessory) const;

private:
    class LinkEvents;
    std::shared_ptr<HomeStorage> storage_;
    std::shared_ptr<AccessoryLinkProvider> links_;
    std::shared_ptr<AccessorySetupPresenter> presenter_;
    FaultInjector faults_;
    WallClock wallClock_;
    std::shared_ptr<ValueHistory> history_;
    std::vector<std::weak_ptr<HomeManager>> managers_;
    std::weak_ptr<HomeManager> triggerHost_;
    const HomeManager* triggerHostAddress_ = nullptr;
    std::unordered_map<Uuid, std::shared_ptr<AccessoryLink>> linkCache_;
    std::shared_ptr<LinkEvents> linkEvents_;
};

// Installs a platform as the current one for the scope's lifetime (restoring the previous after).
class PlatformScope {
public:
    explicit PlatformScope(std::shared_ptr<Platform> platform);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

    const std::shared_ptr<Platform>& platform() const { return platform_; }

private:
    std::shared_ptr<Platform> platform_;
    std::shared_ptr<Platform> previous_;
};

}  // namespace hk
