/*
 * Connects device links, the storage and the live home managers. A link's value, reachability and
 * error events go straight to the managers, while a new name or service list becomes a change that
 * is committed to the storage first and broadcast only on success. Managers are held weakly and
 * links strongly, one per accessory, until the accessory leaves its home. One manager at a time
 * hosts the trigger engine, and unregistering it passes the role on. A process-wide slot, swapped
 * by scopes, names the current platform.
 */
#include "platform/hk/Platform.h"

#include "platform/hk/AccessoryLink.h"
#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/AccessoryLinkClient.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/HomeStorage.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace hk {

namespace {
// A function-local static is constructed on first use, so the slot is ready even when static
// initialisers elsewhere ask for it. It shares ownership of the installed platform.
std::shared_ptr<Platform>& installed() {
    static std::shared_ptr<Platform> platform;
    return platform;
}
}  // namespace

// Receives the events of every link and hands them to the home managers of the platform.
// Owned by the platform; links hold it weakly, so a link outliving its platform reports nowhere.
class Platform::LinkEvents : public AccessoryLinkClient {
public:
    explicit LinkEvents(Platform& platform) : platform_(platform) {}

    void linkDidUpdateValue(AccessoryLink& link, const Uuid& characteristic, const Value& value) override {
        for (auto& m : platform_.liveManagers()) m->deviceDidUpdateValue(link.accessoryIdentifier(), characteristic, value);
    }
    void linkDidUpdateReachability(AccessoryLink& link, bool reachable) override {
        for (auto& m : platform_.liveManagers()) m->deviceDidUpdateReachability(link.accessoryIdentifier(), reachable);
    }
    void linkDidEncounterError(AccessoryLink& link, const Error& error) override {
        for (auto& m : platform_.liveManagers()) m->deviceDidEncounterError(link.accessoryIdentifier(), error);
    }
    // Goes through the storage instead of straight to the managers, so that the new name is kept.
    // An accessory that no live manager places in a home has no record to change, and its event is
    // dropped.
    void linkDidUpdateName(AccessoryLink& link, const std::string& name) override {
        if (auto home = platform_.homeOfAccessory(link.accessoryIdentifier()))
            platform_.applyExternalChange(change::AccessoryRenamed{*home, link.accessoryIdentifier(), name});
    }
    void linkDidUpdateServices(AccessoryLink& link, const std::vector<ServiceRecord>& services) override {
        if (auto home = platform_.homeOfAccessory(link.accessoryIdentifier()))
            platform_.applyExternalChange(change::AccessoryServicesChanged{*home, link.accessoryIdentifier(), services});
    }
    void linkDidUpdateDeviceState(AccessoryLink& link, const std::string& deviceState,
                                  const std::vector<CharacteristicValueRecord>& values) override {
        // Unlike a rename, this is only stored: no manager is told, and a failure is just logged.
        auto home = platform_.homeOfAccessory(link.accessoryIdentifier());
        if (!home || !platform_.storage()) return;
        platform_.storage()->apply(change::AccessoryStateChanged{*home, link.accessoryIdentifier(), deviceState, values},
                                   [](OptionalError error) {
                                       if (error) oslog::printLine("Could not keep a device's state: " + error->localizedDescription());
                                   });
    }

private:
    Platform& platform_;
};

Platform::Platform() : Platform(std::make_shared<MemoryStorage>(), nullptr, nullptr) {}

// A null storage is replaced by a MemoryStorage, so storage_ starts out usable; a null provider or
// presenter stays null.
Platform::Platform(std::shared_ptr<HomeStorage> storage, std::shared_ptr<AccessoryLinkProvider> links,
                   std::shared_ptr<AccessorySetupPresenter> setupPresenter)
    : storage_(storage ? std::move(storage) : std::make_shared<MemoryStorage>()),
      links_(std::move(links)),
      presenter_(std::move(setupPresenter)),
      linkEvents_(std::make_shared<LinkEvents>(*this)) {
    if (links_) {
        // The device side's text about its accessories nearby is kept with the homes, each
        // report its own transaction. The storage is held, not the platform: it holds neither.
        links_->setNearbyStateHandler([storage = storage_](const std::string& state) {
            storage->apply(change::NearbyStateChanged{state, Uuid()}, [](OptionalError error) {
                if (error) oslog::printLine("Could not keep the accessories nearby: " + error->localizedDescription());
            });
        });
    }
}

Platform::~Platform() = default;

std::shared_ptr<Platform> Platform::current() {
    if (auto p = installed()) return p;
    std::fprintf(stderr, "hk: no home platform is installed (hk::PlatformScope)\n");
    std::abort();
}

runloop::RunLoop& Platform::loop() const { return runloop::RunLoop::main(); }

void Platform::post(std::function<void()> task) const { runloop::RunLoop::main().post(std::move(task)); }

// Expired entries are swept out here, which keeps the list from growing as managers come and go.
void Platform::registerManager(const std::shared_ptr<HomeManager>& manager) {
    std::erase_if(managers_, [](const std::weak_ptr<HomeManager>& m) { return m.expired(); });
    managers_.push_back(manager);
}

// Also drops entries that no longer lock, since a manager already being destroyed can't be matched
// through its weak pointer.
void Platform::unregisterManager(const HomeManager* manager) {
    std::erase_if(managers_, [manager](const std::weak_ptr<HomeManager>& m) {
        auto locked = m.lock();
        return !locked || locked.get() == manager;
    });
    // The host is recognised by its raw address for the same reason: its weak pointer may have
    // expired by now. The address is only compared, not dereferenced.
    if (manager != triggerHostAddress_) return;
    triggerHost_.reset();
    triggerHostAddress_ = nullptr;
    // Offers the role to the earliest registered manager still alive. The host must be cleared
    // before this, or the offer could be refused.
    for (auto& m : liveManagers()) {
        offerTriggerEngine(m);
        break;
    }
}

// Does nothing while a host is alive, so the first manager to offer itself keeps the role. The
// host is recorded before the engine starts, so triggerEngine() already asks this manager during
// the start.
void Platform::offerTriggerEngine(const std::shared_ptr<HomeManager>& manager) {
    if (triggerHost_.lock()) return;
    triggerHost_ = manager;
    triggerHostAddress_ = manager.get();
    manager->startTriggerEngine();
}

TriggerEngine* Platform::triggerEngine() const {
    auto host = triggerHost_.lock();
    return host ? host->triggerEngine() : nullptr;
}

// Returns strong references in registration order. Callers loop over this copy, so a manager stays
// alive while it is being called, and one that registers or unregisters during the loop doesn't
// disturb it.
std::vector<std::shared_ptr<HomeManager>> Platform::liveManagers() const {
    std::vector<std::shared_ptr<HomeManager>> out;
    for (const auto& m : managers_) {
        if (auto locked = m.lock()) out.push_back(std::move(locked));
    }
    return out;
}

std::optional<Uuid> Platform::homeOfAccessory(const Uuid& accessory) const {
    for (const auto& m : liveManagers()) {
        if (auto home = m->homeIdentifierOfAccessory(accessory)) return home;
    }
    return std::nullopt;
}

// For a removed home, the first manager that lists accessories for it answers. An empty result
// means that no links need releasing, as with the other kinds of change.
std::vector<Uuid> Platform::accessoriesLeaving(const StorageChange& change) const {
    if (auto* removed = std::get_if<change::AccessoriesRemoved>(&change)) return removed->accessories;
    if (auto* homeRemoved = std::get_if<change::HomeRemoved>(&change)) {
        for (const auto& m : liveManagers()) {
            auto ids = m->accessoryIdentifiersOfHome(homeRemoved->home);
            if (!ids.empty()) return ids;
        }
    }
    return {};
}

// Identifiers without a cached link are skipped, so a duplicate in the list is harmless.
void Platform::releaseLinks(const std::vector<Uuid>& accessories) {
    for (const auto& id : accessories) {
        auto it = linkCache_.find(id);
        if (it == linkCache_.end()) continue;
        // This copy keeps the link alive once its cache entry is erased. The client is cleared
        // before the link is told of the removal, so events the removal sets off don't reach the
        // managers.
        auto link = it->second;
        linkCache_.erase(it);
        link->setClient({});
        link->didRemoveFromHome();
    }
}

void Platform::broadcast(const StorageChange& change, const HomeManager* origin) {
    for (auto& m : liveManagers()) {
        if (m.get() != origin) m->applyChange(change, false);
    }
}

// Returns before the outcome is known; `done` may be empty. When the storage reports an error,
// neither managers nor links are touched.
void Platform::applyExternalChange(StorageChange change, Completion done) {
    // Read now because the managers are asked which accessories a home has, and after the
    // broadcast they may no longer know the home.
    auto leaving = accessoriesLeaving(change);
    // The pending callback doesn't keep the platform alive. If the platform is gone by then, the
    // broadcast is skipped but `done` is still posted.
    std::weak_ptr<Platform> weak = weak_from_this();
    storage_->apply(change, [weak, change, leaving, done = std::move(done)](OptionalError error) {
        auto self = weak.lock();
        if (!error && self) {
            self->broadcast(change, nullptr);
            self->releaseLinks(leaving);
        }
        runloop::RunLoop::main().post([done, error] {
            if (done) done(error);
        });
    });
}

// A cached link is returned whatever else the record says, as only the identifier is looked up. A
// failed attempt isn't cached, so the next call asks the provider again.
std::shared_ptr<AccessoryLink> Platform::linkFor(const AccessoryRecord& accessory) {
    if (auto existing = existingLink(accessory.uniqueIdentifier)) return existing;
    if (!links_) return nullptr;
    auto link = links_->makeLink(accessory);
    if (!link) return nullptr;
    link->setClient(linkEvents_);
    linkCache_[accessory.uniqueIdentifier] = link;
    return link;
}

// Uses find() because operator[] would insert a null link, and hasLinks() would then report true.
std::shared_ptr<AccessoryLink> Platform::existingLink(const Uuid& accessory) const {
    auto it = linkCache_.find(accessory);
    return it == linkCache_.end() ? nullptr : it->second;
}

// previous_ is read before the body overwrites the slot. Scopes must end in reverse order: with B
// opened inside A, ending B brings back A's platform, and ending A brings back what was there
// before.
PlatformScope::PlatformScope(std::shared_ptr<Platform> platform)
    : platform_(std::move(platform)), previous_(installed()) {
    installed() = platform_;
}

PlatformScope::~PlatformScope() { installed() = previous_; }

}  // namespace hk
