/*
 * Turns stored records into the linked objects of the live model. A home is made in stages: its
 * rooms, then its accessories with their services and characteristics, then the action sets and
 * triggers, which find characteristics and action sets by looking them up in the home. That order
 * matters, because a lookup sees just what has already been added. Making an accessory is kept
 * apart from attaching it, and attaching is the step that touches the model's index and the
 * platform's link. Services and characteristics can be reused by identifier, so that existing
 * objects survive a change of their records.
 */
#include "platform/hk/ObjectBuilder.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryLink.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/Home.h"
#include "platform/hk/LiveModel.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"

namespace hk {

namespace {

// The characteristic is resolved through the home, so the accessories must already be in it. An
// event whose record names no characteristic gets a null one; the calendar and significant time
// kinds do not use it.
std::shared_ptr<Event> buildEvent(const Home& home, const EventRecord& r) {
    auto c = r.characteristicIdentifier ? home.characteristicWithIdentifier(*r.characteristicIdentifier) : nullptr;
    switch (r.kind) {
        case EventRecord::Kind::characteristicThresholdRange:
            return std::make_shared<CharacteristicThresholdRangeEvent>(c, r.thresholdRange, r.uniqueIdentifier);
        case EventRecord::Kind::characteristic:
            return std::make_shared<CharacteristicEvent>(c, r.triggerValue, r.uniqueIdentifier);
        case EventRecord::Kind::calendar:
            return std::make_shared<CalendarEvent>(r.fireDateComponents, r.uniqueIdentifier);
        case EventRecord::Kind::significantTime:
            return std::make_shared<SignificantTimeEvent>(r.significantEvent, r.offset, r.uniqueIdentifier);
    }
    return nullptr;
}

// A time window needs no characteristic and returns before the lookup; the other kind of record
// becomes a comparison.
std::shared_ptr<Predicate> buildPredicate(const Home& home, const PredicateRecord& r) {
    if (r.kind == Predicate::Kind::timeWindow) return Predicate::timeWindow(r.start, r.end);
    auto c = r.characteristicIdentifier ? home.characteristicWithIdentifier(*r.characteristicIdentifier) : nullptr;
    return Predicate::characteristicComparison(c, r.operatorType, r.value);
}

}  // namespace

ModelWriter::ObjectBuilder::ObjectBuilder(LiveModel& model, std::weak_ptr<HomeManager> manager, Platform& platform)
    : model_(model), manager_(std::move(manager)), platform_(platform) {}

// Runs the three stages in one go. They are also separate methods, and addAccessories appends, so
// a caller can add the accessories in several batches between beginHome and finishHome.
std::shared_ptr<Home> ModelWriter::ObjectBuilder::buildHome(const HomeRecord& record) {
    HomeInProgress home = beginHome(record);
    home.home->accessories_.reserve(record.accessories.size());
    addAccessories(home, record.accessories);
    finishHome(home, record);
    return home.home;
}

// Makes the home with its rooms but no accessories, and returns it with a map of rooms by
// identifier, so that placing many accessories does not search the room list for each one.
ModelWriter::ObjectBuilder::HomeInProgress ModelWriter::ObjectBuilder::beginHome(const HomeRecord& record) {
    auto home = std::make_shared<Home>(record.name, record.uniqueIdentifier);
    home->manager_ = manager_;
    home->roomForEntireHome_ =
        std::make_shared<Room>(record.roomForEntireHome.name, record.roomForEntireHome.uniqueIdentifier);
    home->roomForEntireHome_->home_ = home;
    for (const auto& r : record.rooms) home->rooms_.push_back(buildRoom(home, r));
    std::unordered_map<Uuid, std::shared_ptr<Room>> rooms;
    rooms.reserve(home->rooms_.size() + 1);
    for (const auto& room : home->rooms_) rooms.emplace(room->uniqueIdentifier(), room);
    // The room for the entire home is kept outside the room list, so it is added to the map
    // separately. attachAccessory recognises it there and does not assign it as an accessory's
    // room.
    rooms.emplace(home->roomForEntireHome_->uniqueIdentifier(), home->roomForEntireHome_);
    return HomeInProgress{std::move(home), std::move(rooms)};
}

// `made` may hold accessories made beforehand, matched to the records by position. With a
// different count, such as three objects for four records, the whole list is ignored. With equal
// counts, an entry that is null or has another identifier is replaced by a newly built accessory,
// so the home gets one accessory per record, in record order.
void ModelWriter::ObjectBuilder::addAccessories(HomeInProgress& home, const std::vector<AccessoryRecord>& records,
                                                const std::vector<std::shared_ptr<Accessory>>* made) {
    if (made && made->size() != records.size()) made = nullptr;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AccessoryRecord& record = records[i];
        std::shared_ptr<Accessory> accessory = made ? (*made)[i] : nullptr;
        if (!accessory || accessory->uniqueIdentifier() != record.uniqueIdentifier) {
            home.home->accessories_.push_back(buildAccessory(home.home, record, &home.rooms));
            continue;
        }
        attachAccessory(home.home, accessory, record, &home.rooms);
        home.home->accessories_.push_back(std::move(accessory));
    }
}

// Must run after the accessories are in, since actions and events look up their characteristics in
// the home. Action sets go before triggers, because adoptTrigger finds a trigger's sets among
// those the home already has.
void ModelWriter::ObjectBuilder::finishHome(HomeInProgress& progress, const HomeRecord& record) {
    const auto& home = progress.home;
    for (const auto& s : record.actionSets) home->actionSets_.push_back(buildActionSet(home, s));
    for (const auto& t : record.triggers) {
        if (auto trigger = buildTrigger(home, t)) home->triggers_.push_back(trigger);
    }
    home->timeZone_ = record.timeZone;
    home->location_ = record.location;
}

std::shared_ptr<Room> ModelWriter::ObjectBuilder::buildRoom(const std::shared_ptr<Home>& home, const RoomRecord& record) {
    auto room = std::make_shared<Room>(record.name, record.uniqueIdentifier);
    room->home_ = home;
    return room;
}

// Makes and attaches the accessory but does not add it to the home's list; that is left to the
// caller, as addAccessories does. `rooms` may be null, and the home is then searched for the room.
std::shared_ptr<Accessory> ModelWriter::ObjectBuilder::buildAccessory(
    const std::shared_ptr<Home>& home, const AccessoryRecord& record,
    const std::unordered_map<Uuid, std::shared_ptr<Room>>* rooms) {
    auto accessory = makeAccessory(record, model_.characteristicTraits);
    attachAccessory(home, accessory, record, rooms);
    return accessory;
}

// Works from the record and the given traits pool alone, without the model, home or platform, so
// it can run ahead of attachAccessory. Until that is called the accessory has no home or room and
// is not in the index.
std::shared_ptr<Accessory> ModelWriter::ObjectBuilder::makeAccessory(const AccessoryRecord& record,
                                                                     CharacteristicTraitsPool& traits) {
    auto accessory = std::make_shared<Accessory>(record.name, record.uniqueIdentifier);
    accessory->category_ = AccessoryCategory(record.categoryType);
    accessory->bridged_ = record.isBridged;
    accessory->blocked_ = record.isBlocked;
    accessory->supportsIdentify_ = record.supportsIdentify;
    accessory->manufacturer_ = record.manufacturer;
    accessory->model_ = record.model;
    accessory->firmwareVersion_ = record.firmwareVersion;
    accessory->bridgedIdentifiers_ = record.bridgedAccessoryIdentifiers;
    // The empty reuse list means that all services and characteristics here are new and start with
    // the record's values.
    accessory->services_ = makeServices(accessory, record.services, {}, traits);
    return accessory;
}

// Ties a finished accessory to its home, index entry, room and link. Its services must already be
// made, because the link's values are written into their characteristics.
void ModelWriter::ObjectBuilder::attachAccessory(const std::shared_ptr<Home>& home,
                                                 const std::shared_ptr<Accessory>& accessory,
                                                 const AccessoryRecord& record,
                                                 const std::unordered_map<Uuid, std::shared_ptr<Room>>* rooms) {
    accessory->home_ = home;
    // Assignment replaces an entry already held under this identifier, so the index points at the
    // accessory attached last.
    model_.accessoryIndex[record.uniqueIdentifier] = accessory;
    if (record.roomIdentifier) {
        std::shared_ptr<Room> room;
        if (rooms) {
            auto it = rooms->find(*record.roomIdentifier);
            if (it != rooms->end()) room = it->second;
        } else {
            room = home->roomWithIdentifier(*record.roomIdentifier);
        }
        // An unknown room, or the one for the entire home, leaves the accessory's room as it was.
        if (room && room != home->roomForEntireHome_) accessory->room_ = room;
    }
    auto link = platform_.linkFor(record);
    // Without a link the accessory counts as unreachable and its characteristics keep the values
    // they have.
    accessory->reachable_ = link && link->isReachable();
    if (link) {
        for (const auto& s : accessory->services_) {
            for (const auto& c : s->characteristics_) {
                // A value the link holds takes the place of the recorded one. An absent value is
                // skipped, so that it does not wipe out what the record gave.
                Value current = link->currentValue(c->uniqueIdentifier());
                if (!current.isAbsent()) c->value_ = current;
            }
        }
    }
}

std::vector<std::shared_ptr<Service>> ModelWriter::ObjectBuilder::buildServices(
    const std::shared_ptr<Accessory>& accessory, const std::vector<ServiceRecord>& records,
    const std::vector<std::shared_ptr<Service>>& reuse) {
    return makeServices(accessory, records, reuse, model_.characteristicTraits);
}

// Returns the services in record order. A service in `reuse` with a record's identifier is updated
// in place, so pointers held elsewhere still lead to the object in use. Services in `reuse` that
// no record names are left out of the result, and the same matching is then done for the
// characteristics inside each reused service.
std::vector<std::shared_ptr<Service>> ModelWriter::ObjectBuilder::makeServices(
    const std::shared_ptr<Accessory>& accessory, const std::vector<ServiceRecord>& records,
    const std::vector<std::shared_ptr<Service>>& reuse, CharacteristicTraitsPool& traitsPool) {
    // Lists reserved to size and no text made twice: made off the loop, in an arena of their
    // own, the objects would otherwise leave holes there that nothing fills again.
    std::vector<std::shared_ptr<Service>> services;
    services.reserve(records.size());
    for (const auto& r : records) {
        auto service = LiveModel::find(reuse, r.uniqueIdentifier);
        std::vector<std::shared_ptr<Characteristic>> oldCharacteristics;
        if (service) {
            // Copied before the list is cleared below; the copy keeps the old characteristics
            // alive and searchable while the list is filled again.
            oldCharacteristics = service->characteristics_;
            service->serviceType_ = r.serviceType;
            service->name_ = r.name;
            // A reused service may still carry a description from an earlier record, so it is
            // reset to the one for its type. A new service gets that from its constructor.
            if (!r.localizedDescription) service->localizedDescription_ = localizedDescriptionForServiceType(r.serviceType);
        } else {
            service = std::make_shared<Service>(r.serviceType, r.name, r.uniqueIdentifier);  // described by its type
        }
        if (r.localizedDescription) service->localizedDescription_ = *r.localizedDescription;
        service->associatedServiceType_ = r.associatedServiceType;
        service->primary_ = r.isPrimaryService;
        service->userInteractive_ = r.isUserInteractive;
        service->accessory_ = accessory;
        service->characteristics_.clear();
        service->characteristics_.reserve(r.characteristics.size());
        for (const auto& cr : r.characteristics) {
            auto traits = traitsPool.traitsFor(cr);
            auto c = LiveModel::find(oldCharacteristics, cr.uniqueIdentifier);
            // A reused characteristic takes the new traits but keeps its live value: if it holds
            // 40 and the record says 0, it stays at 40. The record's value is used just for a new
            // one.
            if (c) {
                c->traits_ = std::move(traits);
            } else {
                c = std::make_shared<Characteristic>(std::move(traits), cr.uniqueIdentifier);
                c->value_ = cr.value;
            }
            // Set for reused characteristics as well as new ones, so both point back to the
            // service that now lists them.
            c->service_ = service;
            service->characteristics_.push_back(c);
        }
        services.push_back(service);
    }
    return services;
}

// The actions find their characteristics through the home, so the accessories they write to must
// be in it first. The set is returned without being added to the home.
std::shared_ptr<ActionSet> ModelWriter::ObjectBuilder::buildActionSet(const std::shared_ptr<Home>& home,
                                                                      const ActionSetRecord& record) {
    auto set = std::make_shared<ActionSet>(record.name, record.uniqueIdentifier);
    set->home_ = home;
    for (const auto& action : record.actions) set->actions_.push_back(buildAction(*home, action));
    return set;
}

// The lookup result is passed on as it is; the action keeps the record's target value and
// identifier whether or not a characteristic was found.
std::shared_ptr<CharacteristicWriteAction> ModelWriter::ObjectBuilder::buildAction(const Home& home,
                                                                                   const ActionRecord& record) {
    return std::make_shared<CharacteristicWriteAction>(home.characteristicWithIdentifier(record.characteristicIdentifier),
                                                       record.targetValue, record.uniqueIdentifier);
}

// Any kind other than timer becomes an event trigger. Events and end events are built in record
// order, and a record without a predicate gives a null one. The caller adds the trigger to the
// home.
std::shared_ptr<Trigger> ModelWriter::ObjectBuilder::buildTrigger(const std::shared_ptr<Home>& home,
                                                                  const TriggerRecord& record) {
    std::shared_ptr<Trigger> trigger;
    if (record.kind == TriggerRecord::Kind::timer) {
        // A timer record without a fire date gets a default-constructed Date.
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
    // Set here because adoptTrigger does not touch the last fire date.
    trigger->lastFireDate_ = record.lastFireDate;
    return trigger;
}

// Links a trigger to its home and replaces its action sets instead of adding to them, so a trigger
// that already had sets ends up with just the listed ones. Identifiers the home does not know are
// skipped: for A, B and C with B unknown, the trigger gets A and C, in that order.
void ModelWriter::ObjectBuilder::adoptTrigger(const std::shared_ptr<Home>& home, const std::shared_ptr<Trigger>& trigger,
                                              const std::vector<Uuid>& actionSetIds, bool enabled) {
    trigger->home_ = home;
    trigger->enabled_ = enabled;
    trigger->actionSets_.clear();
    for (const auto& id : actionSetIds) {
        if (auto set = home->actionSetWithIdentifier(id)) trigger->actionSets_.push_back(set);
    }
}

}  // namespace hk
