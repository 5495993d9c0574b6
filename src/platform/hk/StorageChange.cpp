/*
 * Takes one change record and either applies it to an in-memory snapshot, describes it as text, or
 * names the home it belongs to. Each of the three entry points dispatches on the variant's active
 * alternative with std::visit. Applying goes through a short-lived visitor that finds its targets
 * by identifier, returns an error while nothing has been written yet, and then edits the snapshot
 * in place. Removals also clear the references other records held to what was removed, so the
 * order is find, check, change, then tidy the links.
 */
#include "platform/hk/StorageChange.h"

#include "platform/base/Functional.h"

#include "platform/hk/DescriptionText.h"
#include "platform/hk/PlatformErrors.h"

#include <algorithm>

namespace hk {

namespace {

using base::Overloaded;

// Scans in order and returns the first match, or null when there is none. The pointer leads into
// the vector itself, so it must not be used after that vector grows or has elements erased.
template <class T>
T* findById(std::vector<T>& items, const Uuid& id) {
    for (auto& item : items) {
        if (item.uniqueIdentifier == id) return &item;
    }
    return nullptr;
}

// Removes the first match and keeps the order of the rest. False means nothing was found and
// nothing changed, which lets callers use one call both as the existence check and as the removal.
template <class T>
bool eraseById(std::vector<T>& items, const Uuid& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.uniqueIdentifier == id; });
    if (it == items.end()) return false;
    items.erase(it);
    return true;
}

// Accessory identifiers are unique across all homes, not just within one, so the search for a
// duplicate has to walk every home.
bool accessoryExistsAnywhere(const Snapshot& snapshot, const Uuid& id) {
    for (const auto& home : snapshot.homes) {
        for (const auto& a : home.accessories) {
            if (a.uniqueIdentifier == id) return true;
        }
    }
    return false;
}

// Characteristics are nested under services, while a change names just the accessory and the
// characteristic. Each service is therefore searched in turn; null means that no service of this
// accessory has it.
CharacteristicRecord* findCharacteristic(AccessoryRecord& accessory, const Uuid& id) {
    for (auto& s : accessory.services) {
        if (CharacteristicRecord* c = findById(s.characteristics, id)) return c;
    }
    return nullptr;
}

// The room for the entire home is stored apart from the named rooms, so it needs its own test.
// Without it, a new room could take that room's identifier.
bool roomExists(const HomeRecord& home, const Uuid& id) {
    if (home.roomForEntireHome.uniqueIdentifier == id) return true;
    return std::any_of(home.rooms.begin(), home.rooms.end(), [&](const RoomRecord& r) { return r.uniqueIdentifier == id; });
}

// Has one overload for each alternative of StorageChange; an alternative without one does not
// compile in applyChange(). An empty optional means success. An overload must finish every check
// that can fail before its first write, because nothing here rolls back.
class Applier {
public:
    explicit Applier(Snapshot& snapshot) : s_(snapshot) {}

    OptionalError operator()(const change::HomeAdded& c) {
        if (findById(s_.homes, c.home.uniqueIdentifier)) return errors::objectAlreadyExists("home");
        s_.homes.push_back(c.home);
        // Without the flag the current primary home stays as it is, even if there is none.
        if (c.makePrimary) s_.primaryHomeIdentifier = c.home.uniqueIdentifier;
        return std::nullopt;
    }
    OptionalError operator()(const change::HomeRemoved& c) {
        if (!eraseById(s_.homes, c.home)) return errors::objectNotFound("home");
        // The primary identifier must not outlive its home. Removing another home leaves it alone.
        if (s_.primaryHomeIdentifier == c.home) s_.primaryHomeIdentifier.reset();
        return std::nullopt;
    }
    OptionalError operator()(const change::HomeRenamed& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        home->name = c.name;
        return std::nullopt;
    }
    OptionalError operator()(const change::PrimaryHomeSet& c) {
        // The home is looked up just to prove that it exists, so that the primary identifier never
        // gets set to an unknown home.
        if (!findById(s_.homes, c.home)) return errors::objectNotFound("home");
        s_.primaryHomeIdentifier = c.home;
        return std::nullopt;
    }
    OptionalError operator()(const change::RoomAdded& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // Room identifiers are checked within this home alone, unlike those of accessories and
        // triggers.
        if (roomExists(*home, c.room.uniqueIdentifier)) return errors::objectAlreadyExists("room");
        home->rooms.push_back(c.room);
        return std::nullopt;
    }
    OptionalError operator()(const change::RoomRenamed& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // This room is not in the list of named rooms, so it must be handled before the search
        // below, which would report it as not found.
        if (home->roomForEntireHome.uniqueIdentifier == c.room) {
            home->roomForEntireHome.name = c.name;
            return std::nullopt;
        }
        RoomRecord* room = findById(home->rooms, c.room);
        if (!room) return errors::objectNotFound("room");
        room->name = c.name;
        return std::nullopt;
    }
    OptionalError operator()(const change::RoomRemoved& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // Tested before the erase so that the caller gets the real reason; the erase would just
        // fail to find this room among the named ones.
        if (home->roomForEntireHome.uniqueIdentifier == c.room)
            return errors::invalidParameter("The room for the entire home cannot be removed.");
        if (!eraseById(home->rooms, c.room)) return errors::objectNotFound("room");
        // An accessory without a room identifier belongs to the room for the entire home, so
        // clearing the identifier is the move. If two of five accessories were in the removed
        // room, those two are cleared and the other three keep their rooms.
        for (auto& a : home->accessories) {
            if (a.roomIdentifier == c.room) a.roomIdentifier.reset();
        }
        return std::nullopt;
    }
    OptionalError operator()(const change::AccessoriesAdded& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // The whole batch is checked before anything is inserted, so one bad accessory rejects all
        // of them.
        for (std::size_t i = 0; i < c.accessories.size(); ++i) {
            const auto& a = c.accessories[i];
            if (accessoryExistsAnywhere(s_, a.uniqueIdentifier)) return errors::objectAlreadyExists("accessory");
            // The snapshot does not hold the batch yet, so repeats inside it must be compared
            // separately. With identifiers A, B, A, the pass at i = 2 matches j = 0 and returns
            // the error with nothing added.
            for (std::size_t j = 0; j < i; ++j) {
                if (c.accessories[j].uniqueIdentifier == a.uniqueIdentifier) return errors::objectAlreadyExists("accessory");
            }
            // The room must belong to the receiving home. An accessory with no room needs no
            // check, since it belongs to the entire home.
            if (a.roomIdentifier && !roomExists(*home, *a.roomIdentifier)) return errors::objectNotFound("room");
        }
        // Appending in the given order keeps a bridge ahead of its bridged accessories.
        home->accessories.insert(home->accessories.end(), c.accessories.begin(), c.accessories.end());
        return std::nullopt;
    }
    OptionalError operator()(const change::AccessoriesRemoved& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // The characteristics' identifiers are gathered while the accessories still exist; after
        // the erase there would be no way to tell which actions pointed at them.
        std::vector<Uuid> characteristics;
        for (const auto& id : c.accessories) {
            AccessoryRecord* a = findById(home->accessories, id);
            // This loop also serves as the check for the whole list: if the last of three
            // identifiers is unknown, it returns before the first two are erased.
            if (!a) return errors::objectNotFound("accessory");
            for (const auto& s : a->services) {
                for (const auto& ch : s.characteristics) characteristics.push_back(ch.uniqueIdentifier);
            }
        }
        // The result can be ignored. Each identifier was found above, so false here just means
        // that the list named the same accessory twice.
        for (const auto& id : c.accessories) eraseById(home->accessories, id);
        // Actions refer to characteristics and not to accessories, hence the match on the gathered
        // identifiers. A set that loses its last action stays, with an empty list.
        for (auto& set : home->actionSets) {
            std::erase_if(set.actions, [&](const ActionRecord& action) {
                return std::find(characteristics.begin(), characteristics.end(), action.characteristicIdentifier) !=
                       characteristics.end();
            });
        }
        return std::nullopt;
    }
    OptionalError operator()(const change::AccessoryRenamed& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord&, AccessoryRecord& a) -> OptionalError {
            a.name = c.name;
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::AccessoryRoomChanged& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord& home, AccessoryRecord& a) -> OptionalError {
            if (c.room && !roomExists(home, *c.room)) return errors::objectNotFound("room");
            // The entire home is stored as an absent identifier, however the change expresses it.
            // An absent room and the entire-home room's own identifier both end as no value; a
            // named room's identifier is stored as given.
            if (c.room && *c.room == home.roomForEntireHome.uniqueIdentifier) {
                a.roomIdentifier.reset();
            } else {
                a.roomIdentifier = c.room;
            }
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::AccessoryStateChanged& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord&, AccessoryRecord& a) -> OptionalError {
            a.deviceState = c.deviceState;
            // Characteristics not listed keep their values, and an empty list updates the device
            // state alone.
            for (const auto& v : c.values) {
                if (CharacteristicRecord* ch = findCharacteristic(a, v.characteristicIdentifier)) ch->value = v.value;
            }
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::AccessoryServicesChanged& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord&, AccessoryRecord& a) -> OptionalError {
            // The list is replaced, not merged: names and values held in the old service records
            // survive only if the new list carries them.
            a.services = c.services;
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::ServiceRenamed& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord&, AccessoryRecord& a) -> OptionalError {
            ServiceRecord* s = findById(a.services, c.service);
            if (!s) return errors::objectNotFound("service");
            s->name = c.name;
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::CharacteristicValueChanged& c) {
        return withAccessory(c.home, c.accessory, [&](HomeRecord&, AccessoryRecord& a) -> OptionalError {
            CharacteristicRecord* ch = findCharacteristic(a, c.characteristic);
            // A missing characteristic is an error here, whereas a state change skips it, because
            // this change has nothing else to apply.
            if (!ch) return errors::objectNotFound("characteristic");
            ch->value = c.value;
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::ActionSetAdded& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // Action set identifiers are checked within this home alone.
        if (findById(home->actionSets, c.actionSet.uniqueIdentifier)) return errors::objectAlreadyExists("action set");
        home->actionSets.push_back(c.actionSet);
        return std::nullopt;
    }
    OptionalError operator()(const change::ActionSetRemoved& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        if (!eraseById(home->actionSets, c.actionSet)) return errors::objectNotFound("action set");
        // Links are dropped once the set is known to have existed. A trigger whose last link goes
        // stays in the home with an empty list.
        for (auto& t : home->triggers) std::erase(t.actionSetIdentifiers, c.actionSet);
        return std::nullopt;
    }
    OptionalError operator()(const change::ActionSetRenamed& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        ActionSetRecord* set = findById(home->actionSets, c.actionSet);
        if (!set) return errors::objectNotFound("action set");
        set->name = c.name;
        return std::nullopt;
    }
    OptionalError operator()(const change::ActionAdded& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        ActionSetRecord* set = findById(home->actionSets, c.actionSet);
        if (!set) return errors::objectNotFound("action set");
        // Action identifiers need to be unique only within their own set.
        if (findById(set->actions, c.action.uniqueIdentifier)) return errors::objectAlreadyExists("action");
        set->actions.push_back(c.action);
        return std::nullopt;
    }
    OptionalError operator()(const change::TriggerAdded& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        // Trigger identifiers must be unique across all homes, so the search covers every home and
        // not just the receiving one. The home pointer stays valid meanwhile, as the list of homes
        // is not altered.
        for (const auto& h : s_.homes) {
            for (const auto& t : h.triggers) {
                if (t.uniqueIdentifier == c.trigger.uniqueIdentifier) return errors::objectAlreadyExists("trigger");
            }
        }
        home->triggers.push_back(c.trigger);
        return std::nullopt;
    }
    OptionalError operator()(const change::TriggerRemoved& c) {
        HomeRecord* home = findById(s_.homes, c.home);
        if (!home) return errors::objectNotFound("home");
        if (!eraseById(home->triggers, c.trigger)) return errors::objectNotFound("trigger");
        return std::nullopt;
    }
    OptionalError operator()(const change::TriggerActionSetAdded& c) {
        return withTrigger(c.home, c.trigger, [&](HomeRecord& home, TriggerRecord& t) -> OptionalError {
            // A trigger can be linked only to an action set of its own home.
            if (!findById(home.actionSets, c.actionSet)) return errors::objectNotFound("action set");
            auto& ids = t.actionSetIdentifiers;
            // A set is linked to a trigger at most once. The error names the link, which tells
            // this case apart from a missing action set.
            if (std::find(ids.begin(), ids.end(), c.actionSet) != ids.end())
                return errors::objectAlreadyExists("action set link");
            ids.push_back(c.actionSet);
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::TriggerActionSetRemoved& c) {
        return withTrigger(c.home, c.trigger, [&](HomeRecord&, TriggerRecord& t) -> OptionalError {
            // The erase count doubles as the check: zero means that the set was not linked, and
            // then nothing has changed either.
            if (std::erase(t.actionSetIdentifiers, c.actionSet) == 0) return errors::objectNotFound("action set link");
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::TriggerEnabled& c) {
        return withTrigger(c.home, c.trigger, [&](HomeRecord&, TriggerRecord& t) -> OptionalError {
            t.isEnabled = c.enabled;
            return std::nullopt;
        });
    }
    // An absent value is stored like any other, which clears the home's time zone. The location
    // below works the same way.
    OptionalError operator()(const change::HomeTimeZoneSet& c) { return setOfHome(c.home, &HomeRecord::timeZone, c.timeZone); }
    OptionalError operator()(const change::HomeLocationSet& c) { return setOfHome(c.home, &HomeRecord::location, c.location); }
    OptionalError operator()(const change::TriggerFired& c) {
        return withTrigger(c.home, c.trigger, [&](HomeRecord&, TriggerRecord& t) -> OptionalError {
            // The date is stored without comparing it with the previous one, so the change applied
            // last wins.
            t.lastFireDate = c.date;
            return std::nullopt;
        });
    }
    OptionalError operator()(const change::NearbyStateChanged& c) {
        // No home is looked up, since this change carries the null identifier and a lookup would
        // turn it into an error. The new text replaces the old one whole.
        s_.nearbyState = c.state;
        return std::nullopt;
    }

private:
    // Overwrites one field of a home, picked by a pointer to member. Field is deduced from both
    // the member and the value, so the two types must match exactly or the call does not compile.
    template <class Field>
    OptionalError setOfHome(const Uuid& homeId, Field HomeRecord::*field, const Field& value) {
        HomeRecord* home = findById(s_.homes, homeId);
        if (!home) return errors::objectNotFound("home");
        home->*field = value;
        return std::nullopt;
    }
    // Finds the home, then the accessory inside it, and runs f only when both exist. Whatever f
    // returns is passed on, so it can still report its own errors, as long as it does so before
    // writing. The references point into the snapshot's vectors, so f must not add or remove homes
    // or accessories.
    template <class F>
    OptionalError withAccessory(const Uuid& homeId, const Uuid& accessoryId, F&& f) {
        HomeRecord* home = findById(s_.homes, homeId);
        if (!home) return errors::objectNotFound("home");
        // The search stays within the named home: an accessory that exists in another home is
        // reported as not found.
        AccessoryRecord* a = findById(home->accessories, accessoryId);
        if (!a) return errors::objectNotFound("accessory");
        return f(*home, *a);
    }
    // The counterpart of withAccessory() for triggers, with the same order of lookups and the same
    // limits on what f may do.
    template <class F>
    OptionalError withTrigger(const Uuid& homeId, const Uuid& triggerId, F&& f) {
        HomeRecord* home = findById(s_.homes, homeId);
        if (!home) return errors::objectNotFound("home");
        TriggerRecord* t = findById(home->triggers, triggerId);
        if (!t) return errors::objectNotFound("trigger");
        return f(*home, *t);
    }

    // A reference, not a copy: edits reach the caller's snapshot directly, and it must outlive the
    // visitor.
    Snapshot& s_;
};

std::string idText(const Uuid& id) { return id.toString(); }

}  // namespace

// The generic lambda reads the `home` identifier that the other alternatives share. HomeAdded
// needs its own overload because its `home` is a whole record, and std::visit requires the same
// return type from each branch.
Uuid homeOf(const StorageChange& change) {
    return std::visit(Overloaded{
                          [](const change::HomeAdded& c) { return c.home.uniqueIdentifier; },
                          [](const auto& c) { return c.home; },
                      },
                      change);
}

// Works from the change alone, without a snapshot, so it can describe a change that would fail to
// apply. Several texts, such as those for rooms, leave out the home; homeOf() gives it. A new
// alternative needs a branch here, or this does not compile.
std::string describeChange(const StorageChange& change) {
    using describe::quoted;
    return std::visit(
        Overloaded{
            [](const change::HomeAdded& c) {
                return "HomeAdded(home: " + idText(c.home.uniqueIdentifier) + ", name: " + quoted(c.home.name) +
                       (c.makePrimary ? ", primary" : "") + ")";
            },
            [](const change::HomeRemoved& c) { return "HomeRemoved(home: " + idText(c.home) + ")"; },
            [](const change::HomeRenamed& c) {
                return "HomeRenamed(home: " + idText(c.home) + ", name: " + quoted(c.name) + ")";
            },
            [](const change::PrimaryHomeSet& c) { return "PrimaryHomeSet(home: " + idText(c.home) + ")"; },
            [](const change::RoomAdded& c) {
                return "RoomAdded(room: " + idText(c.room.uniqueIdentifier) + ", name: " + quoted(c.room.name) + ")";
            },
            [](const change::RoomRenamed& c) {
                return "RoomRenamed(room: " + idText(c.room) + ", name: " + quoted(c.name) + ")";
            },
            [](const change::RoomRemoved& c) { return "RoomRemoved(room: " + idText(c.room) + ")"; },
            [](const change::AccessoriesAdded& c) {
                std::string names;
                // The separator depends on what has been gathered so far, so none comes before the
                // first name: two accessories read as \"Lamp\", \"Fan\" and an empty list leaves
                // the parentheses empty.
                for (const auto& a : c.accessories) names += (names.empty() ? "" : ", ") + quoted(a.name);
                return "AccessoriesAdded(" + names + ")";
            },
            [](const change::AccessoriesRemoved& c) {
                std::string ids;
                for (const auto& a : c.accessories) ids += (ids.empty() ? "" : ", ") + idText(a);
                return "AccessoriesRemoved(" + ids + ")";
            },
            [](const change::AccessoryRenamed& c) {
                return "AccessoryRenamed(accessory: " + idText(c.accessory) + ", name: " + quoted(c.name) + ")";
            },
            [](const change::AccessoryRoomChanged& c) {
                // An absent room is spelled out. If the change names the entire-home room by its
                // identifier, that identifier is printed, because there is no snapshot here to
                // recognise it.
                return "AccessoryRoomChanged(accessory: " + idText(c.accessory) +
                       ", room: " + (c.room ? idText(*c.room) : std::string("entire home")) + ")";
            },
            [](const change::AccessoryStateChanged& c) {
                // The new state and the values that came with it are left out of the text.
                return "AccessoryStateChanged(accessory: " + idText(c.accessory) + ")";
            },
            [](const change::AccessoryServicesChanged& c) {
                // Gives just the number of services, so replacing them with an empty list reads as
                // \"services: 0\".
                return "AccessoryServicesChanged(accessory: " + idText(c.accessory) +
                       ", services: " + std::to_string(c.services.size()) + ")";
            },
            [](const change::ServiceRenamed& c) {
                return "ServiceRenamed(service: " + idText(c.service) + ", name: " + quoted(c.name) + ")";
            },
            [](const change::CharacteristicValueChanged& c) {
                return "CharacteristicValueChanged(characteristic: " + idText(c.characteristic) +
                       ", value: " + describe::valueText(c.value) + ")";
            },
            [](const change::ActionSetAdded& c) {
                return "ActionSetAdded(actionSet: " + idText(c.actionSet.uniqueIdentifier) +
                       ", name: " + quoted(c.actionSet.name) + ")";
            },
            [](const change::ActionSetRemoved& c) { return "ActionSetRemoved(actionSet: " + idText(c.actionSet) + ")"; },
            [](const change::ActionSetRenamed& c) {
                return "ActionSetRenamed(actionSet: " + idText(c.actionSet) + ", name: " + quoted(c.name) + ")";
            },
            [](const change::ActionAdded& c) {
                // Identifies the action by the characteristic it acts on, not by its own
                // identifier.
                return "ActionAdded(actionSet: " + idText(c.actionSet) +
                       ", characteristic: " + idText(c.action.characteristicIdentifier) + ")";
            },
            [](const change::TriggerAdded& c) {
                return "TriggerAdded(trigger: " + idText(c.trigger.uniqueIdentifier) + ", name: " + quoted(c.trigger.name) +
                       ")";
            },
            [](const change::TriggerRemoved& c) { return "TriggerRemoved(trigger: " + idText(c.trigger) + ")"; },
            [](const change::TriggerActionSetAdded& c) {
                return "TriggerActionSetAdded(trigger: " + idText(c.trigger) + ", actionSet: " + idText(c.actionSet) + ")";
            },
            [](const change::TriggerActionSetRemoved& c) {
                return "TriggerActionSetRemoved(trigger: " + idText(c.trigger) + ", actionSet: " + idText(c.actionSet) +
                       ")";
            },
            [](const change::TriggerEnabled& c) {
                return "TriggerEnabled(trigger: " + idText(c.trigger) + ", enabled: " + describe::yesNo(c.enabled) + ")";
            },
            [](const change::HomeTimeZoneSet& c) {
                // A cleared zone reads as none without quotes, which sets it apart from a zone
                // name.
                return "HomeTimeZoneSet(home: " + idText(c.home) +
                       ", timeZone: " + (c.timeZone ? quoted(*c.timeZone) : std::string("none")) + ")";
            },
            [](const change::HomeLocationSet& c) {
                return "HomeLocationSet(home: " + idText(c.home) + ", location: " +
                       (c.location ? std::to_string(c.location->latitude) + "," + std::to_string(c.location->longitude)
                                   : std::string("none")) +
                       ")";
            },
            [](const change::TriggerFired& c) {
                // The date is written as the clock's raw tick count since its epoch, not as a
                // calendar date.
                return "TriggerFired(trigger: " + idText(c.trigger) +
                       ", date: " + std::to_string(c.date.time_since_epoch().count()) + ")";
            },
            [](const change::NearbyStateChanged& c) {
                // Gives the size and not the content; a state of 12 bytes reads as \"12 bytes\".
                return "NearbyStateChanged(" + std::to_string(c.state.size()) + " bytes)";
            },
        },
        change);
}

// The visitor is a temporary that lives until the visit ends, and it edits the given snapshot in
// place. A caller that needs the previous state must copy it beforehand.
OptionalError applyChange(Snapshot& snapshot, const StorageChange& change) {
    return std::visit(Applier(snapshot), change);
}

}  // namespace hk
