#include "platform/hk/HomeManager.h"

#include "platform/base/Functional.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/CallScope.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTraitsPool.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/FindByIdentifier.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManagerDelegate.h"
#include "platform/hk/HomeStorage.h"
#include "platform/hk/LiveModel.h"
#include "platform/hk/ModelWriter.h"
#include "platform/hk/ObjectBuilder.h"
#include "platform/hk/Platform.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/Text.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/oslog/Logger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hk {

// A load under way: the rest of the snapshot, the homes being built, and the storage's parts
// still to take (none when the storage hands them all out at once).
struct HomeManager::Loading {
    explicit Loading(HomeManager& manager)
        : snapshot(std::make_unique<Snapshot>()),
          builder(manager.model_, manager.weak_from_this(), *manager.platform_) {}

    ModelWriter::ObjectBuilder::HomeInProgress& begun(std::size_t index) {
        if (building.size() <= index) building.resize(snapshot->homes.size());
        auto& home = building.at(index);
        if (!home) home = builder.beginHome(snapshot->homes.at(index));
        return *home;
    }
    void add(std::size_t home, std::vector<AccessoryRecord>& part) {
        std::optional<MadePart> ahead = takeMade(part);
        builder.addAccessories(begun(home), part, ahead ? &ahead->accessories : nullptr);
    }

    // On the storage's thread that is told of each part made (one part at a time): the
    // part's devices made ahead by `links` (when set), and its accessories' own objects,
    // services and characteristics included, half by each helper. The objects stay unseen
    // until add() attaches them on the loop.
    void prepare(const std::vector<AccessoryRecord>& part, AccessoryLinkProvider* links) {
        MadePart made{part.data(), part.size(), std::vector<std::shared_ptr<Accessory>>(part.size())};
        std::atomic<bool> failed = false;
        auto objects = [&](std::size_t begin, std::size_t end, CharacteristicTraitsPool& traits) {
            try {
                for (std::size_t i = begin; i < end; ++i)
                    made.accessories[i] = ModelWriter::ObjectBuilder::makeAccessory(part[i], traits);
            } catch (const std::exception&) {
                failed = true;  // made on the loop then, as they would be without this
            }
        };
        const std::size_t half = part.size() / 2;
        helpers[0].run([&] { objects(0, half, helpers[0].traits); });
        helpers[1].run([&] { objects(half, part.size(), helpers[1].traits); });
        if (links) links->prepareLinks(part);
        helpers[0].wait();
        helpers[1].wait();
        if (failed) return;
        std::lock_guard lock(madeMutex);
        madeParts.push_back(std::move(made));
    }

    // A thread that makes objects for the whole load, so that they all come from one allocator
    // arena that holds nothing else (the model's objects then lie packed, as they do when made
    // on the loop), with the pool their traits come from. Without a thread, the work is done by
    // whoever gives it.
    struct Helper {
        ~Helper() {
            {
                std::lock_guard lock(mutex);
                stopped = true;
            }
            changed.notify_all();
            if (thread.joinable()) thread.join();
        }
        void run(std::function<void()> work) {
            if (!tried) {
                tried = true;
                try {
                    thread = std::thread([this] { serve(); });
                } catch (const std::system_error&) {
                }
            }
            if (!thread.joinable()) return work();
            std::lock_guard lock(mutex);
            task = std::move(work);
            changed.notify_all();
        }
        void wait() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !task; });
        }
        void serve() {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return task || stopped; });
                if (stopped) return;
                lock.unlock();
                task();
                lock.lock();
                task = nullptr;
                changed.notify_all();
            }
        }

        CharacteristicTraitsPool traits;
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> task;
        bool stopped = false;
        bool tried = false;  // to start the thread (at the first work given)
        std::thread thread;
    };

    // The accessories made ahead from `part` itself, if they were.
    struct MadePart {
        const AccessoryRecord* first;
        std::size_t count;
        std::vector<std::shared_ptr<Accessory>> accessories;
    };
    std::optional<MadePart> takeMade(const std::vector<AccessoryRecord>& part) {
        std::lock_guard lock(madeMutex);
        // Parts are made and taken in the same order: what stands before this part was never taken.
        while (!madeParts.empty()) {
            MadePart made = std::move(madeParts.front());
            madeParts.pop_front();
            if (made.first == part.data() && made.count == part.size()) return made;
        }
        return std::nullopt;
    }

    std::unique_ptr<Snapshot> snapshot;
    ModelWriter::ObjectBuilder builder;
    std::vector<std::optional<ModelWriter::ObjectBuilder::HomeInProgress>> building;
    std::mutex madeMutex;
    std::deque<MadePart> madeParts;  // made, not yet taken
    Helper helpers[2];
    // Last, so that it goes first: the storage's thread stops before what it fills.
    std::unique_ptr<HomeStorage::PartSource> parts;
    bool prepared = false;  // the link provider made devices ahead
};

HomeManager::HomeManager() : HomeManager(Platform::current()) {}

HomeManager::HomeManager(std::shared_ptr<Platform> platform)
    : platform_(platform ? std::move(platform) : Platform::current()) {
    // The homes are loaded (at the latest) from the first turn of the loop on, and the
    // delegate set right after construction hears of them once they are.
    platform_->post(lifetime_.bind([this] { continueLoading(); }));
}

HomeManager::~HomeManager() {
    platform_->unregisterManager(this);
    if (recordReleaser_.joinable()) recordReleaser_.join();
    if (loadInProgress_) {
        const bool prepared = loadInProgress_->prepared;
        loadInProgress_.reset();  // stops the storage's part making first
        if (prepared) platform_->linkProvider()->dropPreparedLinks();
    }
}

const std::vector<std::shared_ptr<Home>>& HomeManager::homes() const {
    ensureLoaded();
    return model_.homes;
}

std::shared_ptr<Home> HomeManager::primaryHome() const {
    ensureLoaded();
    return model_.primaryHome ? model_.home(*model_.primaryHome) : nullptr;
}

std::shared_ptr<Home> HomeManager::homeWithIdentifier(const Uuid& identifier) const {
    ensureLoaded();
    return model_.home(identifier);
}

void HomeManager::ensureLoaded() const {
    if (loaded_ || loading_) return;
    loading_ = true;
    auto* self = const_cast<HomeManager*>(this);
    if (!loadInProgress_) self->beginLoad();
    while (loadInProgress_) self->loadNextPart();
    loading_ = false;
    loaded_ = true;
}

void HomeManager::continueLoading() {
    if (!loaded_ && !loading_) {
        loading_ = true;
        if (!loadInProgress_) beginLoad();
        else loadNextPart();
        loading_ = false;
        if (loadInProgress_) {
            // The next part on a later turn: what else came meanwhile (a page asking for the
            // client, say) is not kept waiting for the whole home.
            platform_->post(lifetime_.bind([this] { continueLoading(); }));
            return;
        }
        loaded_ = true;
    }
    auto self = weak_from_this().lock();
    if (!self) return;
    if (auto d = delegate()) d->homeManagerDidUpdateHomes(self);
}

namespace {

// Hands the pages that freed blocks leave behind back to the system.
void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void HomeManager::beginLoad() {
    if (auto self = weak_from_this().lock()) platform_->registerManager(self);
    auto loading = std::make_unique<Loading>(*this);
    // Each home is built as its accessories arrive, a part at a time: the storage frees each
    // part's records once it is built, so they never stand whole beside the model.
    // The first load makes every accessory's link. Their devices are made ahead on the thread
    // that makes each part, while this one builds the part before it; the links are finished
    // here as the accessories are built. A later load (another manager) finds them made.
    // The accessories' own objects are made ahead on that thread too, and attached here.
    const auto& provider = platform_->linkProvider();
    AccessoryLinkProvider* links = nullptr;
    if (provider && !platform_->hasLinks()) {
        links = provider.get();
        loading->prepared = true;
    }
    HomeStorage::PartMade prepare = [links, loading = loading.get()](const std::vector<AccessoryRecord>& part) {
        loading->prepare(part, links);
    };
    // A storage that can hand its parts out one at a time has them taken a turn each;
    // another hands them all out now.
    OptionalError error;
    loading->parts = platform_->storage()->openInParts(*loading->snapshot, error, prepare);
    if (!loading->parts && !error) {
        error = platform_->storage()->loadInParts(
            *loading->snapshot, [&](std::size_t home, std::vector<AccessoryRecord>& part) { loading->add(home, part); },
            prepare);
    }
    if (error) {
        if (loading->prepared) provider->dropPreparedLinks();
        oslog::printLine("Could not load the homes: " + error->localizedDescription());
        return;
    }
    loadInProgress_ = std::move(loading);
    if (!loadInProgress_->parts) finishLoad();
}

void HomeManager::loadNextPart() {
    Loading& loading = *loadInProgress_;
    if (loading.parts->takeNext([&](std::size_t home, std::vector<AccessoryRecord>& part) { loading.add(home, part); }))
        return;
    finishLoad();
}

void HomeManager::finishLoad() {
    std::unique_ptr<Loading> loading = std::move(loadInProgress_);
    loading->parts.reset();
    loading->madeParts.clear();
    for (auto& helper : loading->helpers) model_.characteristicTraits.adopt(std::move(helper.traits));
    const auto& provider = platform_->linkProvider();
    if (loading->prepared) provider->dropPreparedLinks();
    auto& snapshot = loading->snapshot;
    for (std::size_t index = 0; index < snapshot->homes.size(); ++index) {
        auto& home = loading->begun(index);
        loading->builder.finishHome(home, snapshot->homes[index]);
        model_.homes.push_back(home.home);
    }
    model_.primaryHome = snapshot->primaryHomeIdentifier;
    if (auto self = weak_from_this().lock()) platform_->offerTriggerEngine(self);
    if (provider) provider->restoreNearbyState(snapshot->nearbyState);

    // The records are no longer needed: the model holds copies of what it keeps. Freeing a
    // large home's records (a few hundred thousand blocks) takes tens of milliseconds, which
    // the first frame need not wait for, so a thread frees them and gives the pages back.
    auto release = [records = std::shared_ptr<Snapshot>(std::move(snapshot))]() mutable {
        records.reset();
        returnFreedMemory();
    };
    if (recordReleaser_.joinable()) recordReleaser_.join();
    try {
        recordReleaser_ = std::thread(release);
    } catch (const std::system_error&) {
        release();  // no thread to be had: free them here
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups.

void HomeManager::startTriggerEngine() {
    if (triggerEngine_) return;
    triggerEngine_ = std::make_unique<TriggerEngine>(*this, platform_->loop());
    triggerEngine_->start(homes());
}

std::shared_ptr<AccessoryLink> HomeManager::linkFor(const Uuid& accessory) const {
    return platform_->existingLink(accessory);
}

std::optional<Uuid> HomeManager::homeIdentifierOfAccessory(const Uuid& accessory) const {
    auto found = model_.accessory(accessory);
    auto home = found ? found->home() : nullptr;
    return home ? std::optional<Uuid>(home->uniqueIdentifier()) : std::nullopt;
}

std::vector<Uuid> HomeManager::accessoryIdentifiersOfHome(const Uuid& homeId) const {
    std::vector<Uuid> ids;
    if (auto home = model_.home(homeId)) {
        for (const auto& a : home->accessories()) ids.push_back(a->uniqueIdentifier());
    }
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Running changes.

bool HomeManager::passesFaults(Operation operation, const Uuid& target, Completion& done) {
    auto fault = platform_->faults().take(operation, target);
    if (!fault) return true;
    if (fault->error) {
        platform_->post([done = std::move(done), error = *fault->error] {
            if (done) done(error);
        });
    } else {
        // Never completes: keep the completion (and what it holds) alive, as a hung request would.
        auto kept = std::make_shared<Completion>(std::move(done));
        platform_->faults().park([kept] {});
    }
    return false;
}

void HomeManager::commitChange(Operation operation, const Uuid& target, StorageChange change, Completion done) {
    if (!passesFaults(operation, target, done)) return;
    commit(std::move(change), std::move(done));
}

void HomeManager::commit(StorageChange change, Completion done, bool announceAdd) {
    auto self = shared_from_this();
    done = base::once(std::move(done));
    // One post per operation: a storage that answers later has already put the answer on a
    // turn of its own, so the completion runs at once, unless the change set off events that
    // are posted (an announced addition, what other managers tell their delegates): those are
    // heard first, as before.
    CallScope call;
    platform_->storage()->apply(change, [self, change, done, announceAdd, inside = call.inside()](OptionalError error) {
        bool announced = false;
        if (!error) {
            self->didCommit(change, announceAdd);
            announced = announceAdd || self->platform_->liveManagers().size() > 1;
        }
        if (announced) self->platform_->post([done, error] { done(error); });
        else passOn(inside, [done, error] { done(error); });
    });
}

std::uint64_t HomeManager::beginWrite(const Uuid& characteristic) {
    WritesInFlight& inFlight = writesInFlight_[characteristic];
    ++inFlight.writes;
    return inFlight.reports;
}

bool HomeManager::endWrite(const Uuid& characteristic, std::uint64_t begun) {
    auto it = writesInFlight_.find(characteristic);
    if (it == writesInFlight_.end()) return false;
    const bool reported = it->second.reports != begun;
    if (--it->second.writes == 0) writesInFlight_.erase(it);
    return reported;
}

void HomeManager::commitValue(change::CharacteristicValueChanged change, bool reportedSince, Completion done) {
    auto self = shared_from_this();
    done = base::once(std::move(done));
    CallScope call;
    platform_->storage()->apply(change, [self, change, reportedSince, done, inside = call.inside()](OptionalError error) {
        // A value the device reported since the write began is newer than this one: the
        // model keeps it.
        const bool taken = !error && !reportedSince;
        if (taken) self->didCommit(change, false);
        // What the other managers tell their delegates is posted: heard before the completion.
        if (taken && self->platform_->liveManagers().size() > 1) self->platform_->post([done, error] { done(error); });
        else passOn(inside, [done, error] { done(error); });
    });
}

void HomeManager::didCommit(const StorageChange& change, bool announceAdd) {
    auto leaving = platform_->accessoriesLeaving(change);
    applyChange(change, true, announceAdd);
    platform_->broadcast(change, this);
    platform_->releaseLinks(leaving);
}

void HomeManager::stashTrigger(std::shared_ptr<Trigger> trigger) { model_.stashedTriggers.push_back(std::move(trigger)); }

void HomeManager::stashAction(const Uuid& actionSet, std::shared_ptr<CharacteristicWriteAction> action) {
    model_.stashedActions.emplace_back(actionSet, std::move(action));
}

void HomeManager::unstash(const Uuid& object) { model_.unstash(object); }

void HomeManager::applyChange(const StorageChange& change, bool local, bool announceAdd) {
    ensureLoaded();
    ModelWriter(model_, shared_from_this(), local, announceAdd).apply(change);
    if (triggerEngine_) triggerEngine_->didApplyChange(change);
    announceTriggerChange(change);
}

void HomeManager::announceTriggerChange(const StorageChange& change) {
    std::optional<Uuid> home = std::visit(
        [](const auto& c) -> std::optional<Uuid> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, change::TriggerAdded> || std::is_same_v<C, change::TriggerRemoved> ||
                          std::is_same_v<C, change::TriggerActionSetAdded> ||
                          std::is_same_v<C, change::TriggerActionSetRemoved> ||
                          std::is_same_v<C, change::TriggerEnabled> || std::is_same_v<C, change::TriggerFired> ||
                          std::is_same_v<C, change::ActionSetRemoved> || std::is_same_v<C, change::HomeTimeZoneSet> ||
                          std::is_same_v<C, change::HomeLocationSet>) {
                return c.home;
            } else {
                return std::nullopt;
            }
        },
        change);
    if (!home || triggerObservers_.empty()) return;
    if (std::find(triggerChangesToTell_.begin(), triggerChangesToTell_.end(), *home) != triggerChangesToTell_.end())
        return;
    triggerChangesToTell_.push_back(*home);
    if (triggerChangesToTell_.size() > 1) return;  // already posted for this turn
    platform_->post(lifetime_.bind([this] {
        auto homes = std::exchange(triggerChangesToTell_, {});
        for (const auto& id : homes) {
            triggerObservers_.notify([&](TriggerObserver& o) { o.homeManagerDidUpdateTriggers(*this, id); });
        }
    }));
}

// ---------------------------------------------------------------------------------------------
// Device events.

const Characteristic* HomeManager::deviceDidUpdateValue(const Uuid& accessoryId, const Uuid& characteristicId,
                                                        const Value& value) {
    auto accessory = model_.accessory(accessoryId);
    auto characteristic = accessory ? accessory->characteristicWithIdentifier(characteristicId) : nullptr;
    if (!characteristic) return nullptr;
    ModelWriter::takeValue(*characteristic, value);
    if (!writesInFlight_.empty()) {
        if (auto writing = writesInFlight_.find(characteristicId); writing != writesInFlight_.end()) ++writing->second.reports;
    }
    if (triggerEngine_) triggerEngine_->characteristicDidUpdateValue(characteristic);
    if (!characteristic->isNotificationEnabled()) return characteristic.get();
    auto service = characteristic->service();
    platform_->post([accessory, service, characteristic] {
        // Notifications may have been switched off meanwhile.
        if (!characteristic->isNotificationEnabled()) return;
        if (auto d = accessory->delegate()) d->didUpdateValueForCharacteristic(accessory, service, characteristic);
    });
    return characteristic.get();
}

void HomeManager::deviceDidUpdateReachability(const Uuid& accessoryId, bool reachable) {
    auto accessory = model_.accessory(accessoryId);
    if (!accessory || !ModelWriter::takeReachability(*accessory, reachable)) return;
    platform_->post([accessory] {
        if (auto d = accessory->delegate()) d->accessoryDidUpdateReachability(accessory);
    });
}

void HomeManager::deviceDidEncounterError(const Uuid& accessoryId, const Error& error) {
    auto accessory = model_.accessory(accessoryId);
    auto home = accessory ? accessory->home() : nullptr;
    if (!home) return;
    platform_->post([home, accessory, error] {
        if (auto d = home->delegate()) d->didEncounterErrorForAccessory(home, error, accessory);
    });
}

// ---------------------------------------------------------------------------------------------
// The manager's own operations.

void HomeManager::addHomeWithName(const std::string& name,
                                  std::function<void(std::shared_ptr<Home>, OptionalError)> done) {
    ensureLoaded();
    auto fail = [this, &done](Error error) {
        platform_->post([done, error] {
            if (done) done(nullptr, error);
        });
    };
    if (text::isBlank(name)) return fail(errors::nameInvalid());
    for (const auto& home : model_.homes) {
        if (text::equal(home->name(), name)) return fail(errors::nameInUse(name));
    }
    HomeRecord record;
    record.uniqueIdentifier = Uuid::random();
    record.name = name;
    record.roomForEntireHome = RoomRecord{Uuid::random(), roomForEntireHomeName};
    bool makePrimary = model_.homes.empty() && !model_.primaryHome;
    Uuid id = record.uniqueIdentifier;
    std::weak_ptr<HomeManager> weak = weak_from_this();
    commitChange(Operation::addHome, Uuid(), change::HomeAdded{std::move(record), makePrimary},
                 [weak, id, done](OptionalError error) {
                     auto self = weak.lock();
                     auto home = (!error && self) ? self->homeWithIdentifier(id) : nullptr;
                     if (done) done(home, error);
                 });
}

void HomeManager::removeHome(std::shared_ptr<Home> home, Completion done) {
    ensureLoaded();
    if (!home || model_.home(home->uniqueIdentifier()) != home) {
        platform_->post([done] {
            if (done) done(errors::objectNotFound("home"));
        });
        return;
    }
    commitChange(Operation::removeHome, home->uniqueIdentifier(), change::HomeRemoved{home->uniqueIdentifier()},
                 std::move(done));
}

void HomeManager::updatePrimaryHome(std::shared_ptr<Home> home, Completion done) {
    ensureLoaded();
    if (!home || model_.home(home->uniqueIdentifier()) != home) {
        platform_->post([done] {
            if (done) done(errors::objectNotFound("home"));
        });
        return;
    }
    commitChange(Operation::updatePrimaryHome, home->uniqueIdentifier(), change::PrimaryHomeSet{home->uniqueIdentifier()},
                 std::move(done));
}

}  // namespace hk
