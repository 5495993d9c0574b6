/*
 * Turns a committed storage change into edits of the live objects and, when the change was made
 * elsewhere, into delegate calls. apply() picks the operator() for the kind of change; it finds
 * its objects by identifier, has ObjectBuilder make new ones and writes the private fields
 * directly. Delegate calls are handed to the platform's post() after the edit they tell of. The
 * handlers share the model, the manager and the two flags given at construction.
 */
#include "platform/hk/ModelWriter.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/HomeManagerDelegate.h"
#include "platform/hk/LiveModel.h"
#include "platform/hk/ObjectBuilder.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/Trigger.h"

#include <algorithm>

namespace hk {

// platform_ is reached through manager_, since the parameter has been moved from; manager_ must
// therefore be declared before platform_ in the class, and the manager must not be null.
ModelWriter::ModelWriter(LiveModel& model, std::shared_ptr<HomeManager> manager, bool local, bool announceAdd)
    : model_(model), manager_(std::move(manager)), platform_(*manager_->platform()), local_(local),
      announceAdd_(announceAdd) {}

void ModelWriter::apply(const StorageChange& change) {
    // std::visit needs a handler for each alternative, so a new kind of change that no operator()
    // accepts does not compile.
    std::visit([this](const auto& c) { (*this)(c); }, change);
}

// Sets the field and tells no delegate; announcing the value is up to the caller.
void ModelWriter::takeValue(Characteristic& characteristic, const Value& value) { characteristic.value_ = value; }

void ModelWriter::takeFireDate(Trigger& trigger, const Date& date) { trigger.lastFireDate_ = date; }

// Returns false when the state was the same already, so a caller can tell a real change from a
// repeated report.
bool ModelWriter::takeReachability(Accessory& accessory, bool reachable) {
    if (accessory.reachable_ == reachable) return false;
    accessory.reachable_ = reachable;
    return true;
}

// The task holds the home itself, so a home removed in the meantime can still be passed to the
// call. The delegate is looked up when the task runs, not when it is posted: the one set by then
// hears of the event.
void ModelWriter::homeEvent(const std::shared_ptr<Home>& home, HomeCall call) {
    platform_.post([home, call = std::move(call)] {
        if (auto d = home->delegate()) call(*d, home);
    });
}

void ModelWriter::accessoryEvent(const std::shared_ptr<Accessory>& accessory, AccessoryCall call) {
    platform_.post([accessory, call = std::move(call)] {
        if (auto d = accessory->delegate()) call(*d, accessory);
    });
}

void ModelWriter::managerEvent(void (HomeManagerDelegate::*method)(const std::shared_ptr<HomeManager>&)) {
    platform_.post([self = manager_, method] {
        if (auto d = self->delegate()) ((*d).*method)(self);
    });
}

// Null when either the home or the accessory is unknown, so handlers need a single check.
std::shared_ptr<Accessory> ModelWriter::accessoryOf(const Uuid& homeId, const Uuid& accessoryId) const {
    auto home = model_.home(homeId);
    return home ? home->accessoryWithIdentifier(accessoryId) : nullptr;
}

// Cuts the accessory's own ties and its index entry, so device events no longer find it. It does
// not touch the home's list: the caller takes the accessory out of that, or drops the home as a
// whole.
void ModelWriter::detach(const std::shared_ptr<Accessory>& accessory) {
    accessory->home_.reset();
    accessory->reachable_ = false;
    model_.accessoryIndex.erase(accessory->uniqueIdentifier());
}

// --- Homes ---

void ModelWriter::operator()(const change::HomeAdded& c) {
    // A home that is already here is left as it is: no second object, no change of primary home
    // and no event.
    if (model_.home(c.home.uniqueIdentifier)) return;
    model_.homes.push_back(ObjectBuilder(model_, manager_, platform_).buildHome(c.home));
    if (c.makePrimary) model_.primaryHome = c.home.uniqueIdentifier;
    if (!local_) {
        managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
        if (c.makePrimary) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
    }
}

void ModelWriter::operator()(const change::HomeRemoved& c) {
    // The returned pointer keeps the home alive while its accessories are detached below.
    auto home = LiveModel::erase(model_.homes, c.home);
    if (!home) return;
    for (const auto& a : home->accessories_) detach(a);
    // Noted before the reset, because the event below depends on it. No other home is made primary
    // in its place.
    bool wasPrimary = model_.primaryHome == c.home;
    if (wasPrimary) model_.primaryHome.reset();
    if (!local_) {
        managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
        if (wasPrimary) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
    }
}

void ModelWriter::operator()(const change::HomeRenamed& c) {
    if (auto home = model_.home(c.home)) home->name_ = c.name;
    // A rename is told to the manager's delegate as an update of the homes, not to the home's own
    // delegate.
    if (!local_) managerEvent(&HomeManagerDelegate::homeManagerDidUpdateHomes);
}

void ModelWriter::operator()(const change::PrimaryHomeSet& c) {
    model_.primaryHome = c.home;
    if (!local_) managerEvent(&HomeManagerDelegate::homeManagerDidUpdatePrimaryHome);
}

// --- Rooms ---

void ModelWriter::operator()(const change::RoomAdded& c) {
    auto home = model_.home(c.home);
    if (!home || home->roomWithIdentifier(c.room.uniqueIdentifier)) return;
    auto room = ObjectBuilder(model_, manager_, platform_).buildRoom(home, c.room);
    home->rooms_.push_back(room);
    // Comes after the push, so that the home sees the new room in its list.
    home->roomsChanged();
    if (!local_) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didAddRoom(h, room); });
}

void ModelWriter::operator()(const change::RoomRenamed& c) {
    auto home = model_.home(c.home);
    auto room = home ? home->roomWithIdentifier(c.room) : nullptr;
    if (!room) return;
    room->name_ = c.name;
    home->roomsChanged();
    if (!local_) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didUpdateNameForRoom(h, room); });
}

void ModelWriter::operator()(const change::RoomRemoved& c) {
    auto home = model_.home(c.home);
    auto room = home ? LiveModel::erase(home->rooms_, c.room) : nullptr;
    if (!room) return;
    // An accessory without a room of its own counts as being in the room for the entire home, so
    // clearing the pointer moves it there.
    for (const auto& a : home->accessories_) {
        if (a->room_.lock() == room) a->room_.reset();
    }
    home->roomMembershipChanged();
    // Callers may still hold the room, and the event below carries it; it just no longer leads to
    // the home.
    room->home_.reset();
    if (!local_) homeEvent(home, [room](HomeDelegate& d, const auto& h) { d.didRemoveRoom(h, room); });
}

// --- Accessories ---

void ModelWriter::operator()(const change::AccessoriesAdded& c) {
    auto home = model_.home(c.home);
    if (!home) return;
    ObjectBuilder builder(model_, manager_, platform_);
    for (const auto& record : c.accessories) {
        // Accessories already in the home are skipped one by one: a batch of A and B, with A
        // present, adds and announces only B.
        if (home->accessoryWithIdentifier(record.uniqueIdentifier)) continue;
        auto accessory = builder.buildAccessory(home, record);
        home->accessories_.push_back(accessory);
        // The flag is true here, for an accessory new to the home, and false in the room change
        // below, where it belonged already.
        home->accessoryJoined(accessory, true);
        // announceAdd_ lets the event through for a change made by this manager as well.
        if (!local_ || announceAdd_)
            homeEvent(home, [accessory](HomeDelegate& d, const auto& h) { d.didAddAccessory(h, accessory); });
    }
}

void ModelWriter::operator()(const change::AccessoriesRemoved& c) {
    auto home = model_.home(c.home);
    if (!home) return;
    for (const auto& id : c.accessories) {
        auto accessory = LiveModel::erase(home->accessories_, id);
        if (!accessory) continue;
        // Called while the accessory still has its home and room; detach() clears the home only at
        // the end.
        home->accessoryLeaving(accessory);
        // The actions on the accessory's characteristics go with it; one on a characteristic
        // the accessory dropped earlier stays, as it stays in what is kept.
        for (const auto& set : home->actionSets_) {
            std::erase_if(set->actions_, [&](const auto& action) {
                // An action with no characteristic matches nothing here and is kept.
                const auto& ch = action->characteristic();
                return ch && accessory->characteristicWithIdentifier(ch->uniqueIdentifier());
            });
        }
        detach(accessory);
        if (!local_) homeEvent(home, [accessory](HomeDelegate& d, const auto& h) { d.didRemoveAccessory(h, accessory); });
    }
}

void ModelWriter::operator()(const change::AccessoryRenamed& c) {
    auto accessory = accessoryOf(c.home, c.accessory);
    if (!accessory) return;
    accessory->name_ = c.name;
    if (!local_) accessoryEvent(accessory, [](AccessoryDelegate& d, const auto& a) { d.accessoryDidUpdateName(a); });
}

void ModelWriter::operator()(const change::AccessoryRoomChanged& c) {
    auto home = model_.home(c.home);
    auto accessory = home ? home->accessoryWithIdentifier(c.accessory) : nullptr;
    if (!accessory) return;
    // A change without a room means the room for the entire home.
    auto room = c.room ? home->roomWithIdentifier(*c.room) : home->roomForEntireHome_;
    // With an unknown room the accessory stays where it was, and nothing is announced.
    if (!room) return;
    // Leaving comes before room_ is written and joining after it, so the home handles the first
    // with the old room in place and the second with the new one.
    home->accessoryLeaving(accessory);
    // The room for the entire home is stored as an empty room_, the same state that removing a
    // room leaves behind. The event still names the room itself.
    if (room == home->roomForEntireHome_) {
        accessory->room_.reset();
    } else {
        accessory->room_ = room;
    }
    home->accessoryJoined(accessory, false);
    if (!local_)
        homeEvent(home, [room, accessory](HomeDelegate& d, const auto& h) { d.didUpdateRoomForAccessory(h, room, accessory); });
}

// The device side's state is its own; the values that changed with it reach the model as the
// device's value reports (takeValue).
void ModelWriter::operator()(const change::AccessoryStateChanged&) {}

void ModelWriter::operator()(const change::AccessoryServicesChanged& c) {
    auto accessory = accessoryOf(c.home, c.accessory);
    if (!accessory) return;
    // The current services are passed along with the new records, so the builder has both at hand;
    // the list is replaced only once the new one is complete.
    accessory->services_ = ObjectBuilder(model_, manager_, platform_).buildServices(accessory, c.services, accessory->services_);
    if (!local_) accessoryEvent(accessory, [](AccessoryDelegate& d, const auto& a) { d.accessoryDidUpdateServices(a); });
}

void ModelWriter::operator()(const change::ServiceRenamed& c) {
    auto accessory = accessoryOf(c.home, c.accessory);
    auto service = accessory ? accessory->serviceWithIdentifier(c.service) : nullptr;
    if (!service) return;
    service->name_ = c.name;
    if (!local_)
        accessoryEvent(accessory, [service](AccessoryDelegate& d, const auto& a) { d.didUpdateNameForService(a, service); });
}

void ModelWriter::operator()(const change::CharacteristicValueChanged& c) {
    auto accessory = accessoryOf(c.home, c.accessory);
    auto characteristic = accessory ? accessory->characteristicWithIdentifier(c.characteristic) : nullptr;
    // No delegate is told from here, even when the change was made elsewhere.
    if (characteristic) characteristic->value_ = c.value;
}

// --- Action sets ---

void ModelWriter::operator()(const change::ActionSetAdded& c) {
    auto home = model_.home(c.home);
    // This handler and those after it, for action sets, actions, triggers and the home's time zone
    // and location, post no delegate events, whether the change is local or not.
    if (!home || home->actionSetWithIdentifier(c.actionSet.uniqueIdentifier)) return;
    home->actionSets_.push_back(ObjectBuilder(model_, manager_, platform_).buildActionSet(home, c.actionSet));
}

void ModelWriter::operator()(const change::ActionSetRemoved& c) {
    auto home = model_.home(c.home);
    auto set = home ? LiveModel::erase(home->actionSets_, c.actionSet) : nullptr;
    if (!set) return;
    // Triggers hold their action sets by pointer, so the set has to leave each trigger's list too,
    // or they would go on listing it.
    for (const auto& t : home->triggers_) std::erase(t->actionSets_, set);
    set->home_.reset();
}

void ModelWriter::operator()(const change::ActionSetRenamed& c) {
    auto home = model_.home(c.home);
    if (auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr) set->name_ = c.name;
}

void ModelWriter::operator()(const change::ActionAdded& c) {
    auto home = model_.home(c.home);
    auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr;
    if (!set) return;
    std::shared_ptr<CharacteristicWriteAction> action;
    // Only the manager that made the change can have the caller's object set aside. Adopting it
    // means the caller's pointer and the model's are the same action.
    if (local_) {
        for (const auto& [setId, stashed] : model_.stashedActions) {
            if (setId == c.actionSet && stashed->uniqueIdentifier() == c.action.uniqueIdentifier) action = stashed;
        }
        // Waits until the loop is over, because unstash() erases from the list being walked;
        // `action` keeps the object alive.
        model_.unstash(c.action.uniqueIdentifier);
    }
    // Reached for changes made elsewhere, and for local ones with nothing set aside.
    if (!action) action = ObjectBuilder(model_, manager_, platform_).buildAction(*home, c.action);
    set->actions_.push_back(action);
}

// --- Triggers ---

void ModelWriter::operator()(const change::TriggerAdded& c) {
    auto home = model_.home(c.home);
    if (!home || home->triggerWithIdentifier(c.trigger.uniqueIdentifier)) return;
    std::shared_ptr<Trigger> trigger;
    if (local_) {
        // Taken before unstash() drops the stash's own pointer, so a caller-made trigger survives
        // to be adopted.
        trigger = LiveModel::find(model_.stashedTriggers, c.trigger.uniqueIdentifier);
        model_.unstash(c.trigger.uniqueIdentifier);
    }
    ObjectBuilder builder(model_, manager_, platform_);
    if (trigger) {
        // The action sets and the enabled state come from the committed record, not from what the
        // caller's object says.
        builder.adoptTrigger(home, trigger, c.trigger.actionSetIdentifiers, c.trigger.isEnabled);
    } else {
        trigger = builder.buildTrigger(home, c.trigger);
    }
    home->triggers_.push_back(trigger);
}

void ModelWriter::operator()(const change::TriggerRemoved& c) {
    auto home = model_.home(c.home);
    // The object may live on with its holders, but without a home.
    if (auto trigger = home ? LiveModel::erase(home->triggers_, c.trigger) : nullptr) trigger->home_.reset();
}

void ModelWriter::operator()(const change::TriggerActionSetAdded& c) {
    auto home = model_.home(c.home);
    auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr;
    auto set = home ? home->actionSetWithIdentifier(c.actionSet) : nullptr;
    if (!trigger || !set) return;
    // A set is listed at most once: adding it again changes nothing.
    if (std::find(trigger->actionSets_.begin(), trigger->actionSets_.end(), set) == trigger->actionSets_.end())
        trigger->actionSets_.push_back(set);
}

void ModelWriter::operator()(const change::TriggerActionSetRemoved& c) {
    auto home = model_.home(c.home);
    auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr;
    if (!trigger) return;
    // Matches by identifier within the trigger's own list, so the set need not be found in the
    // home.
    std::erase_if(trigger->actionSets_, [&](const auto& s) { return s->uniqueIdentifier() == c.actionSet; });
}

void ModelWriter::operator()(const change::TriggerEnabled& c) {
    auto home = model_.home(c.home);
    // Only the flag is written; nothing is started or stopped here.
    if (auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr) trigger->enabled_ = c.enabled;
}

void ModelWriter::operator()(const change::HomeTimeZoneSet& c) {
    if (auto home = model_.home(c.home)) home->timeZone_ = c.timeZone;
}

void ModelWriter::operator()(const change::HomeLocationSet& c) {
    if (auto home = model_.home(c.home)) home->location_ = c.location;
}

void ModelWriter::operator()(const change::TriggerFired& c) {
    auto home = model_.home(c.home);
    // The same field that takeFireDate() writes, reached here by identifier.
    if (auto trigger = home ? home->triggerWithIdentifier(c.trigger) : nullptr) trigger->lastFireDate_ = c.date;
}

// The device side's own; nothing of the model.
void ModelWriter::operator()(const change::NearbyStateChanged&) {}

}  // namespace hk
