/*
 * Turns a checked demo home into the records the home platform stores, plus the list of
 * accessories nearby. SeedBuilder takes rooms first, then accessories, action sets and triggers,
 * because later steps look up by name what earlier ones noted in rooms_, serials_ and actionSets_.
 * Accessories pass through a temporary Device, so their records reflect the kind's initial values
 * and rules. Lookups use at() and unchecked pointers, so the demo must have been checked against
 * the same catalog.
 */
#include "platform/sim/DemoSeed.h"

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/sim/Device.h"
#include "platform/sim/Random.h"
#include "platform/sim/Records.h"

#include <map>

namespace sim {

namespace {

// Serves one run: the maps fill up while run() walks the demo, and the const helpers only read
// them. Catalog and demo are held by reference and must outlive the builder.
class SeedBuilder {
public:
    SeedBuilder(const Catalog& catalog, const DemoHome& demo) : catalog_(catalog), demo_(demo) {}

    DemoSeed run() {
        DemoSeed seed;
        hk::HomeRecord home;
        // Prefix of the texts that identifiers are made from. Room "Kitchen" of home "Villa" uses
        // "home:Villa:room:Kitchen", so renaming the home also changes the identifiers of its
        // rooms, action sets and triggers.
        const std::string scope = "home:" + demo_.name;
        home.uniqueIdentifier = stableIdentifier(scope);
        home.name = demo_.name;
        home.roomForEntireHome = {stableIdentifier(scope + ":room-for-entire-home"), hk::roomForEntireHomeName};
        for (const std::string& room : demo_.rooms) {
            home.rooms.push_back({stableIdentifier(scope + ":room:" + room), room});
            rooms_[room] = home.rooms.back().uniqueIdentifier;
        }
        for (const DemoAccessory& a : demo_.accessories) {
            hk::AccessoryRecord record = accessory(a);
            std::vector<hk::AccessoryRecord> bridged;
            for (const DemoAccessory& b : a.bridged) bridged.push_back(accessory(b));
            // A bridge gets a list even when it is empty; other kinds get none. The loop below
            // dereferences the optional, so only a kind that is a bridge may have bridged
            // accessories.
            if (catalog_.kind(a.kind)->bridge) record.bridgedAccessoryIdentifiers.emplace();
            for (hk::AccessoryRecord& b : bridged) {
                b.isBridged = true;
                record.bridgedAccessoryIdentifiers->push_back(b.uniqueIdentifier);
            }
            home.accessories.push_back(std::move(record));
            for (hk::AccessoryRecord& b : bridged) home.accessories.push_back(std::move(b));
        }
        for (const DemoActionSet& set : demo_.actionSets) {
            hk::ActionSetRecord record;
            record.uniqueIdentifier = stableIdentifier(scope + ":action-set:" + set.name);
            record.name = set.name;
            for (std::size_t i = 0; i < set.actions.size(); ++i) {
                const DemoAction& action = set.actions[i];
                // The position in the set is part of the identifier, so two actions on the same
                // characteristic stay distinct.
                record.actions.push_back({stableIdentifier(scope + ":action-set:" + set.name + ":" + std::to_string(i)),
                                          characteristic(action.accessory, action.characteristic),
                                          platformValue(action.accessory, action.characteristic, action.value)});
            }
            actionSets_[set.name] = record.uniqueIdentifier;
            home.actionSets.push_back(std::move(record));
        }
        for (const DemoTrigger& t : demo_.triggers) home.triggers.push_back(trigger(t, scope));
        seed.snapshot.primaryHomeIdentifier = home.uniqueIdentifier;
        seed.snapshot.homes.push_back(std::move(home));

        // accessory() notes nearby serial numbers in serials_ as well. By now the actions and
        // triggers have done their lookups, so these entries can't affect them.
        for (const DemoNearby& n : demo_.nearby) {
            hk::NearbyAccessory nearby;
            nearby.displayName = n.accessory.name;
            nearby.setupCode = n.setupCode;
            nearby.accessory = accessory(n.accessory);
            nearby.category = hk::AccessoryCategory(nearby.accessory.categoryType);
            if (catalog_.kind(n.accessory.kind)->bridge) nearby.accessory.bridgedAccessoryIdentifiers.emplace();
            for (const DemoAccessory& b : n.accessory.bridged) {
                nearby.bridgedAccessories.push_back(accessory(b));
                nearby.bridgedAccessories.back().isBridged = true;
                nearby.accessory.bridgedAccessoryIdentifiers->push_back(nearby.bridgedAccessories.back().uniqueIdentifier);
            }
            seed.nearby.push_back(std::move(nearby));
        }
        return seed;
    }

private:
    // Builds the record from a short-lived Device that is never started. The random seed of 0
    // therefore has no effect, since random numbers are drawn only in timer ticks.
    hk::AccessoryRecord accessory(const DemoAccessory& a) {
        auto device = Device::make(catalog_.kind(a.kind), a.name, a.serialNumber, 0);
        // setValue() also accepts characteristics that controllers can't write, which write()
        // would refuse. The rules settle after each call, so derived values follow the values set
        // so far.
        for (const auto& [key, value] : a.values) (void)device->setValue(key, value);  // checked when loaded
        device->setReachable(a.reachable);
        hk::AccessoryRecord record = accessoryRecord(*device);
        if (a.room) record.roomIdentifier = rooms_.at(*a.room);
        serials_[a.name] = a.serialNumber;
        return record;
    }

    // Throws std::out_of_range for an accessory that hasn't been through accessory() yet, so
    // actions and triggers must come after the accessories.
    hk::Uuid characteristic(const std::string& accessory, const std::string& key) const {
        return characteristicIdentifier(serials_.at(accessory), key);
    }

    // The conversion depends on the characteristic's format, not just on the value.
    // demo_.accessory() finds bridged accessories but not nearby ones, so the name must belong to
    // the home.
    hk::Value platformValue(const std::string& accessory, const std::string& key, const DeviceValue& value) const {
        const DemoAccessory* a = demo_.accessory(accessory);
        return toPlatformValue(value, catalog_.kind(a->kind)->characteristic(key)->format);
    }

    hk::EventRecord event(const DemoEvent& e, const std::string& scope) const {
        hk::EventRecord record;
        record.uniqueIdentifier = stableIdentifier(scope);
        switch (e.kind) {
        case DemoEvent::Kind::threshold:
            record.kind = hk::EventRecord::Kind::characteristicThresholdRange;
            record.characteristicIdentifier = characteristic(e.accessory, e.characteristic);
            record.thresholdRange = hk::NumberRange(e.minimum, e.maximum);
            break;
        case DemoEvent::Kind::calendar:
            record.kind = hk::EventRecord::Kind::calendar;
            record.fireDateComponents = e.fireDate;
            break;
        case DemoEvent::Kind::significantTime:
            record.kind = hk::EventRecord::Kind::significantTime;
            // Any text other than "sunrise" counts as sunset, so the spelling must have been
            // checked before.
            record.significantEvent = e.significantEvent == "sunrise" ? hk::SignificantEvent::sunrise
                                                                      : hk::SignificantEvent::sunset;
            record.offset = e.offset;
            break;
        }
        return record;
    }

    // Event 0 of trigger "Night" in home "Villa" takes its identifier from
    // "home:Villa:trigger:Night:event:0". A timer returns early, leaving events, recurrences and
    // predicate at their defaults.
    hk::TriggerRecord trigger(const DemoTrigger& t, const std::string& home) const {
        const std::string scope = home + ":trigger:" + t.name;
        hk::TriggerRecord record;
        record.uniqueIdentifier = stableIdentifier(scope);
        record.name = t.name;
        record.isEnabled = t.enabled;
        for (const std::string& name : t.actionSets) record.actionSetIdentifiers.push_back(actionSets_.at(name));
        if (t.kind == DemoTrigger::Kind::timer) {
            record.kind = hk::TriggerRecord::Kind::timer;
            record.fireDate = t.fireDate;
            record.recurrence = t.recurrence;
            return record;
        }
        record.kind = hk::TriggerRecord::Kind::event;
        for (std::size_t i = 0; i < t.events.size(); ++i) {
            record.events.push_back(event(t.events[i], scope + ":event:" + std::to_string(i)));
        }
        // The "end-event" part keeps end event 0 from sharing an identifier with event 0.
        for (std::size_t i = 0; i < t.endEvents.size(); ++i) {
            record.endEvents.push_back(event(t.endEvents[i], scope + ":end-event:" + std::to_string(i)));
        }
        record.recurrences = t.recurrences;
        if (t.predicate) {
            hk::PredicateRecord p;
            if (t.predicate->kind == DemoPredicate::Kind::comparison) {
                p.kind = hk::Predicate::Kind::characteristicComparison;
                p.characteristicIdentifier = characteristic(t.predicate->accessory, t.predicate->characteristic);
                p.operatorType = t.predicate->operatorType;
                p.value = platformValue(t.predicate->accessory, t.predicate->characteristic, t.predicate->value);
            } else {
                p.kind = hk::Predicate::Kind::timeWindow;
                p.start = t.predicate->start;
                p.end = t.predicate->end;
            }
            record.predicate = p;
        }
        return record;
    }

    const Catalog& catalog_;
    const DemoHome& demo_;
    std::map<std::string, hk::Uuid> rooms_;
    std::map<std::string, hk::Uuid> actionSets_;
    std::map<std::string, std::string> serials_;
};

}  // namespace

DemoSeed DemoSeed::build(const Catalog& catalog, const DemoHome& demo) { return SeedBuilder(catalog, demo).run(); }

}  // namespace sim
