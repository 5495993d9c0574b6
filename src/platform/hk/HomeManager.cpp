#include "platform/hk/HomeManager.h"

#include "platform/base/Functional.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/AccessoryLink.h"
#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/CallScope.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/FindByIdentifier.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManagerDelegate.h"
#include "platform/hk/HomeStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/Text.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/oslog/Logger.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hk {

namespace {

using base::Overloaded;

template <class T>
std::shared_ptr<T> eraseFrom(std::vector<std::shared_ptr<T>>& items, const Uuid& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->uniqueIdentifier() == id; });
    if (it == items.end()) return nullptr;
    auto found = *it;
    items.erase(it);
    return found;
}

}  // namespace

HomeManager::HomeManager() : HomeManager(Platform::current()) {}

HomeManager::HomeManager(std::shared_ptr<Platform> platform)
    : platform_(platform ? std::move(platform) : Platform::current()) {
    // The homes are loaded (at the latest) on the first turn of the loop, and the delegate set
    // right after construction hears of them then.
    platform_->post(lifetime_.bind([this] {
        ensureLoaded();
        auto self = weak_from_this().lock();
        if (!self) return;
        if (auto d = delegate()) d->homeManagerDidUpdateHomes(self);
    }));
}

HomeManager::~HomeManager() {
    platform_->unregisterManager(this);
    if (recordReleaser_.joinable()) recordReleaser_.join();
}

const std::vector<std::shared_ptr<Home>>& HomeManager::homes() const {
    ensureLoaded();
    return homes_;
}

std::shared_ptr<Home> HomeManager::primaryHome() const {
    ensureLoaded();
    return primaryHome_ ? findIn(homes_, *primaryHome_) : nullptr;
}

std::shared_ptr<Home> HomeManager::homeWithIdentifier(const Uuid& identifier) const {
    ensureLoaded();
    return findIn(homes_, identifier);
}

void HomeManager::ensureLoaded() const {
    if (loaded_ || loading_) return;
    loading_ = true;
    // The accessors are const, but the homes are read lazily on first use: loading fills
    // what they would have shown had the manager loaded up front, so it is not a change a
    // caller of a const accessor could tell apart.
    const_cast<HomeManager*>(this)->load();
    loading_ = false;
    loaded_ = true;
}

namespace {

// Reads the homes on a short-lived thread of their own and waits for it. The records are
// hundreds of thousands of small blocks that live only until the model is built from them.
// Made on their own thread, they come from that thread's allocator arena instead of filling
// the holes between the model's objects, so the model's objects lie packed together (which
// keeps later work fast) and the records' memory can go back to the system whole once they
// are freed. Nothing runs meanwhile on this thread, which waits, so the storage is never used
// from two threads at once.
OptionalError loadOnItsOwnThread(HomeStorage& storage, Snapshot& snapshot) {
    OptionalError error;
    auto read = [&] {
        try {
            error = storage.load(snapshot);
        } catch (const std::exception& e) {
            snapshot = Snapshot{};
            error = Error::make(ErrorCode::storageFailure, std::string("The homes could not be read: ") + e.what());
        }
    };
    try {
        std::thread(read).join();
    } catch (const std::system_error&) {
        read();  // no thread to be had: read here
    }
    return error;
}

// Hands the pages that freed blocks leave behind back to the system.
void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void HomeManager::load() {
    if (auto self = weak_from_this().lock()) platform_->registerManager(self);
    auto snapshot = std::make_unique<Snapshot>();
    if (OptionalError error = loadOnItsOwnThread(*platform_->storage(), *snapshot)) {
        oslog::printLine("Could not load the homes: " + error->localizedDescription());
        return;
    }
    for (const auto& record : snapshot->homes) homes_.push_back(buildHome(record));
    primaryHome_ = snapshot->primaryHomeIdentifier;
    if (const auto& provider = platform_->linkProvider()) provider->restoreNearbyState(snapshot->nearbyState);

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
// Building the model from records.

std::shared_ptr<Home> HomeManager::buildHome(const HomeRecord& record) {
    auto home = std::make_shared<Home>(record.name, record.uniqueIdentifier);
    home->manager_ = weak_from_this();
    home->roomForEntireHome_ =
        std::make_shared<Room>(record.roomForEntireHome.name, record.roomForEntireHome.uniqueIdentifier);
    home->roomForEntireHome_->home_ = home;
    for (const auto& r : record.rooms) {
        auto room = std::make_shared<Room>(r.name, r.uniqueIdentifier);
        room->home_ = home;
        home->rooms_.push_back(room);
    }
    std::unordered_map<Uuid, std::shared_ptr<Room>> rooms;
    rooms.reserve(home->rooms_.size() + 1);
    for (const auto& room : home->rooms_) rooms.emplace(room->uniqueIdentifier(), room);
    rooms.emplace(home->roomForEntireHome_->uniqueIdentifier(), home->roomForEntireHome_);
    home->accessories_.reserve(record.accessories.size());
    for (const auto& a : record.accessories) home->accessories_.push_back(buildAccessory(home, a, &rooms));
    for (const auto& s : record.actionSets) {
        auto set = std::make_shared<ActionSet>(s.name, s.uniqueIdentifier);
        set->home_ = home;
        for (const auto& action : s.actions) {
            auto characteristic = home->characteristicWithIdentifier(action.characteristicIdentifier);
            set->actions_.push_back(
                std::make_shared<CharacteristicWriteAction>(characteristic, action.targetValue, action.uniqueIdentifier));
        }
        home->actionSets_.push_back(set);
    }
    for (const auto& t : record.triggers) {
        if (auto trigger = buildTrigger(home, t)) home->triggers_.push_back(trigger);
    }
    return home;
}

std::shared_ptr<Accessory> HomeManager::buildAccessory(const std::shared_ptr<Home>& home, const AccessoryRecord& record,
                                                       const std::unordered_map<Uuid, std::shared_ptr<Room>>* rooms) {
    auto accessory = std::make_shared<Accessory>(record.name, record.uniqueIdentifier);
    accessory->home_ = home;
    accessoryIndex_[record.uniqueIdentifier] = accessory;
    if (record.roomIdentifier) {
        std::shared_ptr<Room> room;
        if (rooms) {
            auto it = rooms->find(*record.roomIdentifier);
            if (it != rooms->end()) room = it->second;
        } else {
            room = home->roomWithIdentifier(*record.roomIdentifier);
        }
        if (room && room != home->roomForEntireHome_) accessory->room_ = room;
    }
    accessory->category_ = AccessoryCategory(record.categoryType);
    accessory->bridged_ = record.isBridged;
    accessory->blocked_ = record.isBlocked;
    accessory->supportsIdentify_ = record.supportsIdentify;
    accessory->manufacturer_ = record.manufacturer;
    accessory->model_ = record.model;
    accessory->firmwareVersion_ = record.firmwareVersion;
    accessory->bridgedIdentifiers_ = record.bridgedAccessoryIdentifiers;
    accessory->services_ = buildServices(accessory, record.services, {});
    auto link = platform_->linkFor(record);
    accessory->reachable_ = link && link->isReachable();
    if (link) {
        for (const auto& s : accessory->services_) {
            for (const auto& c : s->characteristics_) {
                Value current = link->currentValue(c->uniqueIdentifier());
                if (!current.isAbsent()) c->value_ = current;
            }
        }
    }
    return accessory;
}

std::vector<std::shared_ptr<Service>> HomeManager::buildServices(const std::shared_ptr<Accessory>& accessory,
                                                                 const std::vector<ServiceRecord>& records,
                                                                 const std::vector<std::shared_ptr<Service>>& reuse) {
    std::vector<std::shared_ptr<Service>> services;
    for (const auto& r : records) {
        // A service (and characteristic) that stays keeps its object, so holders of it stay valid.
        auto service = findIn(reuse, r.uniqueIdentifier);
        std::vector<std::shared_ptr<Characteristic>> oldCharacteristics;
        if (service) {
            oldCharacteristics = service->characteristics_;
            service->serviceType_ = r.serviceType;
            service->name_ = r.name;
        } else {
            service = std::make_shared<Service>(r.serviceType, r.name, r.uniqueIdentifier);
        }
        service->associatedServiceType_ = r.associatedServiceType;
        service->localizedDescription_ =
            r.localizedDescription ? *r.localizedDescription : localizedDescriptionForServiceType(r.serviceType);
        service->primary_ = r.isPrimaryService;
        service->userInteractive_ = r.isUserInteractive;
        service->accessory_ = accessory;
        service->characteristics_.clear();
        for (const auto& cr : r.characteristics) {
            auto traits = characteristicTraits_.traitsFor(cr);
            auto c = findIn(oldCharacteristics, cr.uniqueIdentifier);
            if (c) {
                c->traits_ = std::move(traits);
            } else {
                c = std::make_shared<Characteristic>(std::move(traits), cr.uniqueIdentifier);
                c->value_ = cr.value;
            }
            c->service_ = service;
            service->characteristics_.push_back(c);
        }
        services.push_back(service);
    }
    return services;
}

namespace {

std::shared_ptr<Event> buildEvent(const Home& home, const EventRecord& r) {
    switch (r.kind) {
        case EventRecord::Kind::characteristicThresholdRange: {
            auto c = r.characteristicIdentifier ? home.characteristicWithIdentifier(*r.characteristicIdentifier) : nullptr;
            return std::make_shared<CharacteristicThresholdRangeEvent>(c, r.thresholdRange, r.uniqueIdentifier);
        }
        case EventRecord::Kind::calendar:
            return std::make_shared<CalendarEvent>(r.fireDateComponents, r.uniqueIdentifier);
        case EventRecord::Kind::significantTime:
            return std::make_shared<SignificantTimeEvent>(r.significantEvent, r.offset, r.uniqueIdentifier);
    }
    return nullptr;
}

std::shared_ptr<Predicate> buildPredicate(const Home& home, const PredicateRecord& r) {
    if (r.kind == Predicate::Kind::timeWindow) return Predicate::timeWindow(r.start, r.end);
    auto c = r.characteristicIdentifier ? home.characteristicWithIdentifier(*r.characteristicIdentifier) : nullptr;
    return Predicate::characteristicComparison(c, r.operatorType, r.value);
}

}  // namespace

std::shared_ptr<Trigger> HomeManager::buildTrigger(const std::shared_ptr<Home>& home, const TriggerRecord& record) {
    std::shared_ptr<Trigger> trigger;
    if (record.kind == TriggerRecord::Kind::timer) {
        trigger = std::make_shared<TimerTrigger>(record.name, record.fireDate.value_or(Date{}), record.recurrence,
                                                 record.uniqueIdentifier);
    } else {
        std::vector<std::shared_ptr<Event>> events, endEvents;
        for (const auto& e : record.events) events.push_back(buildEvent(*home, e));
        for (const auto& e : record.endEvents) endEvents.push_back(buildEvent(*home, e));
        auto predicate = record.predicate ? buildPredicate(*home, *record.predicate) : nullptr;
        trigger = std::make_shared<EventTrigger>(record.name, std::move(events), std::move(endEvents), record.recurrences,
                                                 std::move(predicate), record.uniqueIdentifier);
    }
    adoptTrigger(home, trigger, record.actionSetIdentifiers, record.isEnabled);
    return trigger;
}

void HomeManager::adoptTrigger(const std::shared_ptr<Home>& home, const std::shared_ptr<Trigger>& trigger,
                               const std::vector<Uuid>& actionSetIds, bool enabled) {
    trigger->home_ = home;
    trigger->enabled_ = enabled;
    trigger->actionSets_.clear();
    for (const auto& id : actionSetIds) {
        if (auto set = home->actionSetWithIdentifier(id)) trigger->actionSets_.push_back(set);
    }
}

// ---------------------------------------------------------------------------------------------
// Lookups.

std::shared_ptr<Accessory> HomeManager::findAccessory(const Uuid& accessory) const {
    auto it = accessoryIndex_.find(accessory);
    if (it == accessoryIndex_.end()) return nullptr;
    auto found = it->second.lock();
    // An accessory that left its home is no longer found.
    return found && found->home() ? found : nullptr;
}

std::shared_ptr<AccessoryLink> HomeManager::linkFor(const Uuid& accessory) const {
    return platform_->existingLink(accessory);
}

std::optional<Uuid> HomeManager::homeIdentifierOfAccessory(const Uuid& accessory) const {
    auto found = findAccessory(accessory);
    auto home = found ? found->home() : nullptr;
    return home ? std::optional<Uuid>(home->uniqueIdentifier()) : std::nullopt;
}

std::vector<Uuid> HomeManager::accessoryIdentifiersOfHome(const Uuid& homeId) const {
    std::vector<Uuid> ids;
    if (auto home = findIn(homes_, homeId)) {
        for (const auto& a : home->accessories_) ids.push_back(a->uniqueIdentifier());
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

void HomeManager::didCommit(const StorageChange& change, bool announceAdd) {
    auto leaving = platform_->accessoriesLeaving(change);
    applyChange(change, true, announceAdd);
    platform_->broadcast(change, this);
    platform_->releaseLinks(leaving);
}

void HomeManager::stashTrigger(std::shared_ptr<Trigger> trigger) { stashedTriggers_.push_back(std::move(trigger)); }

void HomeManager::stashAction(const Uuid& actionSet, std::shared_ptr<CharacteristicWriteAction> action) {
    stashedActions_.emplace_back(actionSet, std::move(action));
}

void HomeManager::unstash(const Uuid& object) {
    std::erase_if(stashedTriggers_, [&](const auto& t) { return t->uniqueIdentifier() == object; });
    std::erase_if(stashedActions_, [&](const auto& a) { return a.second->uniqueIdentifier() == object; });
}

void HomeManager::applyChange(const StorageChange& change, bool local, bool announceAdd) {
    ensureLoaded();
    auto self = shared_from_this();
    auto post = [this](std::function<void()> task) { platform_->post(std::move(task)); };
    auto homeEvent = [&](const std::shared_ptr<Home>& home,
                         std::function<void(HomeDelegate&, const std::shared_ptr<Home>&)> call) {
        post([home, call = std::move(call)] {
            if (auto d = home->delegate()) call(*d, home);
        });
    };
    auto accessoryEvent = [&](const std::shared_ptr<Accessory>& accessory,
                              std::function<void(AccessoryDelegate&, const std::shared_ptr<Accessory>&)> call) {
        post([accessory, call = std::move(call)] {
            if (auto d = accessory->delegate()) call(*d, accessory);
        });
    };
    auto managerEvent = [&](void (HomeManagerDelegate::*method)(const std::shared_ptr<HomeManager>&)) {
        post([self, method] {
            if (auto d = self->delegate()) ((*d).*method)(self);
        });
    };
    auto homeOf = [&](const Uuid& id) { return findIn(homes_, id); };

    std::visit(
        Overloaded{
            [&](const change::HomeAdded& c) {
                if (homeOf(c.home.uniqueIdentifier)) return;
                homes_.push_back(buildHome(c.home));
                if (c.makePrimary) primaryHome_ = c.home.uniqueIdentifier;
                if (!local) {
                    managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
                    if (c.makePrimary) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
                }
            },
            [&](const change::HomeRemoved& c) {
                auto home = eraseFrom(homes_, c.home);
                if (!home) return;
                for (const auto& a : home->accessories_) {
                    a->home_.reset();
                    a->reachable_ = false;
                    accessoryIndex_.erase(a->uniqueIdentifier());
                }
                bool wasPrimary = primaryHome_ == c.home;
                if (wasPrimary) primaryHome_.reset();
                if (!local) {
                    managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
                    if (wasPrimary) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
                }
            },
            [&](const change::HomeRenamed& c) {
                if (auto home = homeOf(c.home)) home->name_ = c.name;
                if (!local) managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
            },
            [&](const change::PrimaryHomeSet& c) {
                primaryHome_ = c.home;
                if (!local) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
            },
            [&](const change::RoomAdded& c) {
                auto home = homeOf(c.home);
                if (!home || home->roomWithIdentifier(c.room.uniqueIdentifier)) return;
                auto room = std::make_shared<Room>(c.room.name, c.room.uniqueIdentifier);
                room->home_ = home;
                home->rooms_.push_back(room);
                home->roomMembershipChanged();
                if (!local) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didAddRoom(h, room); });
            },
            [&](const change::RoomRenamed& c) {
                auto home = homeOf(c.home);
                auto room = home ? home->roomWithIdentifier(c.room) : nullptr;
                if (!room) return;
                room->name_ = c.name;
                home->roomMembershipChanged();
                if (!local) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didUpdateNameForRoom(h, room); });
            },
            [&](const change::RoomRemoved& c) {
                auto home = homeOf(c.home);
                auto room = home ? eraseFrom(home->rooms_, c.room) : nullptr;
                if (!room) return;
                for (const auto& a : home->accessories_) {
                    if (a->room_.lock() == room) a->room_.reset();
                }
                home->roomMembershipChanged();
                room->home_.reset();
                if (!local) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didRemoveRoom(h, room); });
            },
            [&](const change::AccessoriesAdded& c) {
                auto home = homeOf(c.home);
                if (!home) return;
                for (const auto& record : c.accessories) {
                    if (home->accessoryWithIdentifier(record.uniqueIdentifier)) continue;
                    auto accessory = buildAccessory(home, record);
                    home->accessories_.push_back(accessory);
                    home->roomMembershipChanged();
                    if (!local || announceAdd)
                        homeEvent(home, [accessory](HomeDelegate& d, const auto& h) { d.didAddAccessory(h, accessory); });
                }
            },
            [&](const change::AccessoriesRemoved& c) {
                auto home = homeOf(c.home);
                if (!home) return;
                for (const auto& id : c.accessories) {
                    auto accessory = eraseFrom(home->accessories_, id);
                    if (!accessory) continue;
                    home->roomMembershipChanged();
                    for (const auto& set : home->actionSets_) {
                        std::erase_if(set->actions_, [&](const auto& action) {
                            auto ch = action->characteristic();
                            return ch && ch->accessory() == accessory;
                        });
                    }
                    accessory->home_.reset();
                    accessory->reachable_ = false;
                    accessoryIndex_.erase(id);
                    if (!local)
                        homeEvent(home, [accessory](HomeDelegate& d, const auto& h) { d.didRemoveAccessory(h, accessory); });
                }
            },
            [&](const change::AccessoryRenamed& c) {
                auto home = homeOf(c.home);
                auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
                if (!accessory) return;
                accessory->name_ = c.name;
                if (!local)
                    accessoryEvent(accessory, [](AccessoryDelegate& d, const auto& a) { d.accessoryDidUpdateName(a); });
            },
            [&](const change::AccessoryRoomChanged& c) {
                auto home = homeOf(c.home);
                auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
                if (!accessory) return;
                auto room = c.room ? home->roomWithIdentifier(*c.room) : home->roomForEntireHome_;
                if (!room) return;
                if (room == home->roomForEntireHome_) {
                    accessory->room_.reset();
                } else {
                    accessory->room_ = room;
                }
                home->roomMembershipChanged();
                if (!local)
                    homeEvent(home, [room, accessory](HomeDelegate& d, const auto& h) {
                        d.didUpdateRoomForAccessory(h, room, accessory);
                    });
            },
            [&](const change::AccessoryStateChanged&) {},
            [&](const change::AccessoryServicesChanged& c) {
                auto home = homeOf(c.home);
                auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
                if (!accessory) return;
                accessory->services_ = buildServices(accessory, c.services, accessory->services_);
                if (!local)
                    accessoryEvent(accessory, [](AccessoryDelegate& d, const auto& a) { d.accessoryDidUpdateServices(a); });
            },
            [&](const change::ServiceRenamed& c) {
                auto home = homeOf(c.home);
                auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
                auto service = accessory ? accessory->serviceWithIdentifier(c.service) : nullptr;
                if (!service) return;
                service->name_ = c.name;
                if (!local)
                    accessoryEvent(accessory, [service](AccessoryDelegate& d, const auto& a) {
                        d.didUpdateNameForService(a, service);
                    });
            },
            [&](const change::CharacteristicValueChanged& c) {
                auto home = homeOf(c.home);
                auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
                auto characteristic = accessory ? accessory->characteristicWithIdentifier(c.characteristic) : nullptr;
                if (characteristic) characteristic->value_ = c.value;
            },
            [&](const change::ActionSetAdded& c) {
                auto home = homeOf(c.home);
                if (!home || home->actionSetWithIdentifier(c.actionSet.uniqueIdentifier)) return;
                auto set = std::make_shared<ActionSet>(c.actionSet.name, c.actionSet.uniqueIdentifier);
                set->home_ = home;
                for (const auto& action : c.actionSet.actions) {
                    set->actions_.push_back(std::make_shared<CharacteristicWriteAction>(
                        home->characteristicWithIdentifier(action.characteristicIdentifier), action.targetValue,
                        action.uniqueIdentifier));
                }
                home->actionSets_.push_back(set);
            },
            [&](const change::ActionSetRemoved& c) {
                auto home = homeOf(c.home);
                auto set = home ? eraseFrom(home->actionSets_, c.actionSet) : nullptr;
                if (!set) return;
                for (const auto& t : home->triggers_) std::erase(t->actionSets_, set);
                set->home_.reset();
            },
            [&](const change::ActionSetRenamed& c) {
                auto home = homeOf(c.home);
                if (auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr) set->name_ = c.name;
            },
            [&](const change::ActionAdded& c) {
                auto home = homeOf(c.home);
                auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr;
                if (!set) return;
                std::shared_ptr<CharacteristicWriteAction> action;
                if (local) {
                    for (const auto& [setId, stashed] : stashedActions_) {
                        if (setId == c.actionSet && stashed->uniqueIdentifier() == c.action.uniqueIdentifier) action = stashed;
                    }
                    unstash(c.action.uniqueIdentifier);
                }
                if (!action)
                    action = std::make_shared<CharacteristicWriteAction>(
                        home->characteristicWithIdentifier(c.action.characteristicIdentifier), c.action.targetValue,
                        c.action.uniqueIdentifier);
                set->actions_.push_back(action);
            },
            [&](const change::TriggerAdded& c) {
                auto home = homeOf(c.home);
                if (!home || home->triggerWithIdentifier(c.trigger.uniqueIdentifier)) return;
                std::shared_ptr<Trigger> trigger;
                if (local) {
                    trigger = findIn(stashedTriggers_, c.trigger.uniqueIdentifier);
                    unstash(c.trigger.uniqueIdentifier);
                }
                if (trigger) {
                    adoptTrigger(home, trigger, c.trigger.actionSetIdentifiers, c.trigger.isEnabled);
                } else {
                    trigger = buildTrigger(home, c.trigger);
                }
                home->triggers_.push_back(trigger);
            },
            [&](const change::TriggerRemoved& c) {
                auto home = homeOf(c.home);
                if (auto trigger = home ? eraseFrom(home->triggers_, c.trigger) : nullptr) trigger->home_.reset();
            },
            [&](const change::TriggerActionSetAdded& c) {
                auto home = homeOf(c.home);
                auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr;
                auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr;
                if (!trigger || !set) return;
                if (std::find(trigger->actionSets_.begin(), trigger->actionSets_.end(), set) == trigger->actionSets_.end())
                    trigger->actionSets_.push_back(set);
            },
            [&](const change::TriggerActionSetRemoved& c) {
                auto home = homeOf(c.home);
                auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr;
                if (!trigger) return;
                std::erase_if(trigger->actionSets_, [&](const auto& s) { return s->uniqueIdentifier() == c.actionSet; });
            },
            [&](const change::TriggerEnabled& c) {
                auto home = homeOf(c.home);
                if (auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr) trigger->enabled_ = c.enabled;
            },
            [&](const change::NearbyStateChanged&) {},  // the device side's own; nothing of the model
        },
        change);
}

// ---------------------------------------------------------------------------------------------
// Device events.

void HomeManager::deviceDidUpdateValue(const Uuid& accessoryId, const Uuid& characteristicId, const Value& value) {
    auto accessory = findAccessory(accessoryId);
    auto characteristic = accessory ? accessory->characteristicWithIdentifier(characteristicId) : nullptr;
    if (!characteristic) return;
    characteristic->value_ = value;
    if (!characteristic->notificationEnabled_) return;
    auto service = characteristic->service();
    platform_->post([accessory, service, characteristic] {
        // Notifications may have been switched off meanwhile.
        if (!characteristic->isNotificationEnabled()) return;
        if (auto d = accessory->delegate()) d->didUpdateValueForCharacteristic(accessory, service, characteristic);
    });
}

void HomeManager::deviceDidUpdateReachability(const Uuid& accessoryId, bool reachable) {
    auto accessory = findAccessory(accessoryId);
    if (!accessory || accessory->reachable_ == reachable) return;
    accessory->reachable_ = reachable;
    platform_->post([accessory] {
        if (auto d = accessory->delegate()) d->accessoryDidUpdateReachability(accessory);
    });
}

void HomeManager::deviceDidEncounterError(const Uuid& accessoryId, const Error& error) {
    auto accessory = findAccessory(accessoryId);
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
    for (const auto& home : homes_) {
        if (text::equal(home->name(), name)) return fail(errors::nameInUse(name));
    }
    HomeRecord record;
    record.uniqueIdentifier = Uuid::random();
    record.name = name;
    record.roomForEntireHome = RoomRecord{Uuid::random(), roomForEntireHomeName};
    bool makePrimary = homes_.empty() && !primaryHome_;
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
    if (!home || findIn(homes_, home->uniqueIdentifier()) != home) {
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
    if (!home || findIn(homes_, home->uniqueIdentifier()) != home) {
        platform_->post([done] {
            if (done) done(errors::objectNotFound("home"));
        });
        return;
    }
    commitChange(Operation::updatePrimaryHome, home->uniqueIdentifier(), change::PrimaryHomeSet{home->uniqueIdentifier()},
                 std::move(done));
}

}  // namespace hk
