/*
 * Answers lookups on one home and turns requests to change it into change records for the home
 * manager. The request methods do not edit the home's lists themselves: they lock the weak manager
 * pointer, check their arguments, then commit a change and let its completion report the outcome.
 * A request that fails a check is answered through errors::complete and commits nothing.
 * Separately, a lazily built index groups accessories by room, and the joined and leaving hooks
 * keep it in step with the lists.
 */
#include "platform/hk/Home.h"

#include "platform/base/Functional.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/AccessorySetupPresenter.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/FindByIdentifier.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/RecordConversion.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/Text.h"
#include "platform/hk/Trigger.h"

#include <algorithm>
#include <utility>

namespace hk {

namespace {

// Compares pointers, not identifiers, so a different object with the same identifier does not
// count as a member. A null item is never contained, which lets callers skip their own null check.
template <class T>
bool contains(const std::vector<std::shared_ptr<T>>& items, const std::shared_ptr<T>& item) {
    return item && std::find(items.begin(), items.end(), item) != items.end();
}

std::string digitsOf(const std::string& code) {
    std::string digits;
    for (char ch : code) {
        if (ch >= '0' && ch <= '9') digits += ch;
    }
    return digits;
}

// Codes are compared by their digits only, so "12345678" is "123-45-678"; no digits match nothing.
bool setupCodeMatches(const std::string& typed, const std::string& printed) {
    auto digits = digitsOf(typed);
    return !digits.empty() && digits == digitsOf(printed);
}

// The result points into the given vector, so it must not outlive that vector or a change to it.
const NearbyAccessory* offeredAccessory(const std::vector<NearbyAccessory>& offered, const Uuid& accessory) {
    auto it = std::find_if(offered.begin(), offered.end(),
                           [&](const NearbyAccessory& n) { return n.accessory.uniqueIdentifier == accessory; });
    return it == offered.end() ? nullptr : &*it;
}

}  // namespace

Home::Home(std::string name, Uuid identifier) : name_(std::move(name)), uniqueIdentifier_(identifier) {}

// Compares object identity with the manager's primary home. A home whose manager is gone is not
// primary.
bool Home::isPrimary() const {
    auto manager = manager_.lock();
    return manager && manager->primaryHome().get() == this;
}

// Falls back to the room for the entire home when the accessory has no room or its room no longer
// exists. Building, joining and leaving all use this key, so an accessory is looked for under the
// same key it was filed under.
const Room* Home::indexKey(const Accessory& accessory) const {
    if (auto room = accessory.room_.lock()) return room.get();
    return roomForEntireHome_.get();
}

// Rebuilds the index if it is invalid, then looks the room up by address. For accessories A
// (kitchen), B (no room) and C (kitchen), the orders become 0, 1 and 2, the kitchen lists A and C,
// and the room for the entire home lists B. The result is a reference into the index, so callers
// must not hold it across a change to the home.
const std::vector<std::shared_ptr<Accessory>>& Home::accessoriesInRoom(const Room& room) const {
    if (!roomIndexValid_) {
        // Emptied, not dropped: the rooms' lists keep their room for the next build.
        for (auto& [key, members] : roomIndex_) members.clear();
        nextOrder_ = 0;
        for (const auto& accessory : accessories_) {
            accessory->order_ = nextOrder_++;
            roomIndex_[indexKey(*accessory)].push_back(accessory);
        }
        // Lists still empty after the pass are dropped, so the raw pointer of a room that is gone
        // does not stay behind as a key.
        std::erase_if(roomIndex_, [](const auto& entry) { return entry.second.empty(); });
        roomIndexValid_ = true;
    }
    // A static empty list gives the returned reference something lasting to refer to when the room
    // has no entry.
    static const std::vector<std::shared_ptr<Accessory>> none;
    auto found = roomIndex_.find(&room);
    return found == roomIndex_.end() ? none : found->second;
}

// Puts one accessory into its room's list without a rebuild. Its room must already be the new one,
// since the key is taken from it.
void Home::accessoryJoined(const std::shared_ptr<Accessory>& accessory, bool appended) {
    ++groupingVersion_;
    // An invalid index needs no upkeep, because the next build numbers and files every accessory
    // again. The version above still has to grow, as it is read independently of the index.
    if (!roomIndexValid_) return;
    if (appended) accessory->order_ = nextOrder_++;
    auto& members = roomIndex_[indexKey(*accessory)];
    // Room lists are sorted by order_, so a binary search finds the place. An accessory of order 5
    // moving into a room with orders 3 and 7 goes between them, which keeps the home's order.
    auto at = std::lower_bound(members.begin(), members.end(), accessory->order_,
                               [](const auto& member, std::uint64_t order) { return member->order_ < order; });
    members.insert(at, accessory);
}

// Must run before the accessory's room changes. Afterwards indexKey would name the new room, and
// the accessory would stay in the old room's list.
void Home::accessoryLeaving(const std::shared_ptr<Accessory>& accessory) {
    ++groupingVersion_;
    if (!roomIndexValid_) return;
    auto found = roomIndex_.find(indexKey(*accessory));
    if (found == roomIndex_.end()) return;
    std::erase(found->second, accessory);
    // An emptied list is removed with its key, so no pointer to a room without accessories is
    // kept.
    if (found->second.empty()) roomIndex_.erase(found);
}

std::shared_ptr<Accessory> Home::accessoryWithIdentifier(const Uuid& identifier) const {
    return findIn(accessories_, identifier);
}

std::shared_ptr<Room> Home::roomWithIdentifier(const Uuid& identifier) const {
    // The room for the entire home is not in rooms_, so it is checked separately, and only if it
    // has been set.
    if (roomForEntireHome_ && roomForEntireHome_->uniqueIdentifier() == identifier) return roomForEntireHome_;
    return findIn(rooms_, identifier);
}

std::shared_ptr<Trigger> Home::triggerWithIdentifier(const Uuid& identifier) const {
    return findIn(triggers_, identifier);
}

std::shared_ptr<ActionSet> Home::actionSetWithIdentifier(const Uuid& identifier) const {
    return findIn(actionSets_, identifier);
}

std::shared_ptr<Service> Home::serviceWithIdentifier(const Uuid& identifier) const {
    // Services are not indexed by the home, so each accessory is asked in turn and the first match
    // wins.
    for (const auto& a : accessories_) {
        if (auto s = a->serviceWithIdentifier(identifier)) return s;
    }
    return nullptr;
}

std::shared_ptr<Characteristic> Home::characteristicWithIdentifier(const Uuid& identifier) const {
    for (const auto& a : accessories_) {
        if (auto c = a->characteristicWithIdentifier(identifier)) return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Accessories.

void Home::addAndSetupAccessories(Completion done) {
    // Runs in two stages. This call gathers what the sheet may offer and presents it, and the
    // answer handler further down checks the user's choice and commits the accessories.
    auto manager = manager_.lock();
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("home"));
    const auto& platform = manager->platform();
    auto presenter = platform->setupPresenter();
    if (!presenter) return errors::complete(std::move(done), errors::noSetupSheet());
    // When this returns false the method leaves without touching done, so the completion is then
    // the business of passesFaults.
    if (!manager->passesFaults(Operation::setupAccessory, uniqueIdentifier_, done)) return;

    AccessorySetupRequest request;
    request.home = shared_from_this();
    auto provider = platform->linkProvider();
    if (provider) {
        for (auto& nearby : provider->nearbyAccessories()) {
            // Only accessories that belong to no home are offered.
            bool inAHome = false;
            // Looks through all the manager's homes, not just this one, so an accessory already
            // set up in another home is not offered either.
            for (const auto& home : manager->homes()) {
                if (home->accessoryWithIdentifier(nearby.accessory.uniqueIdentifier)) inAHome = true;
            }
            if (!inAHome) request.accessories.push_back(std::move(nearby));
        }
        request.offersAddressEntry = provider->offersAddressEntry();
        request.note = provider->nearbyNote();
    }
    // The room for the entire home comes first, followed by the named rooms in their own order.
    request.rooms.push_back(roomForEntireHome_);
    request.rooms.insert(request.rooms.end(), rooms_.begin(), rooms_.end());

    // What a device that checks its code itself gave when the sheet paired with it: the
    // latest pairing only (one the user went back from is undone).
    auto paired = std::make_shared<std::optional<PairedAccessory>>();
    if (provider) {
        // The done taken here is the sheet's callback for one pairing attempt, not the completion
        // of the whole set-up. The pairing result is kept in the shared slot, where the answer
        // handler picks it up.
        request.pair = [provider, paired](const AccessorySetupChoice& choice, std::function<void(OptionalError)> done) {
            // A typed host takes precedence. Only without one is the target an accessory from the
            // nearby list.
            PairingTarget target;
            if (choice.host) {
                target.host = *choice.host;
                target.port = choice.port;
            } else {
                target.nearby = choice.accessory;
            }
            provider->pairAccessory(target, choice.setupCode,
                                    [provider, paired, done](std::optional<PairedAccessory> made, OptionalError error) {
                                        if (made) {
                                            // The slot holds a single pairing, so the earlier one
                                            // is abandoned before it is overwritten. Otherwise its
                                            // record would be lost and nothing could undo it.
                                            if (*paired) provider->abandonPairing(**paired);
                                            *paired = std::move(made);
                                        }
                                        done(error);
                                    });
        };
    }

    // What was offered, shared by the sheet's code check and its answer.
    auto offered = std::make_shared<const std::vector<NearbyAccessory>>(request.accessories);
    // Checks only codes that can be compared here. Devices that pair with the code, and typed
    // hosts, pass because pairing checks them, and an accessory that was not offered passes
    // because the answer handler rejects it.
    request.checkCode = [offered](const AccessorySetupChoice& choice) -> OptionalError {
        const NearbyAccessory* nearby = offeredAccessory(*offered, choice.accessory);
        if (!nearby || nearby->pairsWithCode || choice.host) return std::nullopt;
        if (!setupCodeMatches(choice.setupCode, nearby->setupCode)) return errors::incorrectSetupCode();
        return std::nullopt;
    };

    auto self = shared_from_this();
    done = base::once(std::move(done));
    // The handler holds the home strongly, so the home stays alive while the sheet is open. It is
    // mutable because done is moved out of its captures.
    presenter->presentAccessorySetup(request, [self, offered, paired, provider, done](std::optional<AccessorySetupChoice> choice) mutable {
        // Undoes a pairing that will not lead to a new accessory. Emptying the slot keeps the same
        // pairing from being abandoned twice, and with an empty slot nothing happens.
        auto abandon = [&] {
            if (*paired && provider) provider->abandonPairing(**paired);
            paired->reset();
        };
        // No choice means the user cancelled, perhaps after a device had already paired, so that
        // pairing is undone first.
        if (!choice) {
            abandon();
            return errors::complete(std::move(done), errors::cancelled());
        }
        AccessoryRecord main;
        std::vector<AccessoryRecord> bridgedRecords;
        const NearbyAccessory* nearby = offeredAccessory(*offered, choice->accessory);
        if (choice->host || (nearby && nearby->pairsWithCode)) {
            // The device checked the code; the sheet went on only once it had paired.
            if (!*paired) return errors::complete(std::move(done), errors::incorrectSetupCode());
            main = (*paired)->accessory;
            bridgedRecords = (*paired)->bridgedAccessories;
        } else {
            if (!nearby) return errors::complete(std::move(done), errors::objectNotFound("accessory"));
            // The code is compared again here, so a sheet that never called checkCode still cannot
            // add an accessory with a wrong code.
            if (!setupCodeMatches(choice->setupCode, nearby->setupCode))
                return errors::complete(std::move(done), errors::incorrectSetupCode());
            main = nearby->accessory;
            bridgedRecords = nearby->bridgedAccessories;
        }
        // The manager is fetched anew because the handler does not keep it alive, and it may have
        // gone while the sheet was open.
        auto manager = self->homeManager();
        if (!manager) {
            abandon();
            return errors::complete(std::move(done), errors::objectNotFound("home"));
        }
        std::optional<Uuid> room;
        if (choice->room) {
            // The chosen room must still be this home's own object. A room removed while the sheet
            // was open fails this test.
            if (self->roomWithIdentifier(choice->room->uniqueIdentifier()) != choice->room) {
                abandon();
                return errors::complete(std::move(done), errors::objectNotFound("room"));
            }
            // The room for the entire home is recorded as no room at all, which matches the
            // fallback in indexKey.
            if (choice->room != self->roomForEntireHome_) room = choice->room->uniqueIdentifier();
        }
        change::AccessoriesAdded change{self->uniqueIdentifier_, {}};
        main.roomIdentifier = room;
        // Fills in the bridge's list only if its record has none. With two bridged records and no
        // list, the bridge gets their two identifiers, while a list it already carries is left
        // alone.
        if (!bridgedRecords.empty() && !main.bridgedAccessoryIdentifiers) {
            main.bridgedAccessoryIdentifiers.emplace();
            for (const auto& b : bridgedRecords) main.bridgedAccessoryIdentifiers->push_back(b.uniqueIdentifier);
        }
        change.accessories.push_back(std::move(main));
        // Bridged accessories start in the same room as their bridge and follow it in the change.
        for (AccessoryRecord bridged : bridgedRecords) {
            bridged.roomIdentifier = room;
            bridged.isBridged = true;
            change.accessories.push_back(std::move(bridged));
        }
        // From here on the pairing belongs to the accessory being added. The slot is emptied so
        // that nothing can abandon it later.
        paired->reset();
        manager->commit(std::move(change), std::move(done), /*announceAdd=*/true);
    });
}

void Home::removeAccessory(std::shared_ptr<Accessory> accessory, Completion done) {
    // The local shared pointer keeps the manager alive for the rest of the call.
    auto manager = manager_.lock();
    if (!manager || !contains(accessories_, accessory))
        return errors::complete(std::move(done), errors::objectNotFound("accessory"));
    // Refused before any change is built, so a bridge is never left listing an accessory that was
    // removed on its own.
    if (accessory->isBridged())
        return errors::complete(std::move(done),
                                errors::invalidParameter("A bridged accessory is removed together with its bridge."));
    change::AccessoriesRemoved change{uniqueIdentifier_, {accessory->uniqueIdentifier()}};
    if (const auto& bridged = accessory->uniqueIdentifiersForBridgedAccessories()) {
        for (const auto& id : *bridged) {
            // Identifiers that the home does not hold are skipped. A bridge listing b1 and b2, of
            // which only b1 is in the home, gives a change with the bridge and b1.
            if (accessoryWithIdentifier(id)) change.accessories.push_back(id);
        }
    }
    manager->commitChange(Operation::removeAccessory, accessory->uniqueIdentifier(), std::move(change), std::move(done));
}

void Home::assignAccessory(std::shared_ptr<Accessory> accessory, std::shared_ptr<Room> room, Completion done) {
    auto manager = manager_.lock();
    if (!manager || !contains(accessories_, accessory))
        return errors::complete(std::move(done), errors::objectNotFound("accessory"));
    // Comparing pointers after the lookup rejects a room of another home and one that has already
    // been removed.
    if (!room || roomWithIdentifier(room->uniqueIdentifier()) != room)
        return errors::complete(std::move(done), errors::objectNotFound("room"));
    std::optional<Uuid> roomId;
    // Moving to the room for the entire home is written as an empty room identifier, and a named
    // room by its own.
    if (room != roomForEntireHome_) roomId = room->uniqueIdentifier();
    manager->commitChange(Operation::assignAccessory, accessory->uniqueIdentifier(),
                          change::AccessoryRoomChanged{uniqueIdentifier_, accessory->uniqueIdentifier(), roomId},
                          std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Rooms.

void Home::addRoom(const std::string& name, std::function<void(std::shared_ptr<Room>, OptionalError)> done) {
    auto manager = manager_.lock();
    // Adapts the two-argument callback to a plain completion that passes a null room. The inner
    // function copies done, because it may run after this call and its parameters are gone.
    auto fail = [&done](Error error) {
        errors::complete([done](OptionalError e) { if (done) done(nullptr, e); }, error);
    };
    if (!manager) return fail(errors::objectNotFound("home"));
    if (text::isBlank(name)) return fail(errors::nameInvalid());
    // The identifier is chosen here, before the commit, so that the completion can find the new
    // room by it.
    RoomRecord record{Uuid::random(), name};
    Uuid id = record.uniqueIdentifier;
    // Held weakly so that a pending commit does not keep the home alive. If the home is gone by
    // then, the callback gets a null room even when there is no error.
    std::weak_ptr<Home> weak = weak_from_this();
    manager->commitChange(Operation::addRoom, uniqueIdentifier_, change::RoomAdded{uniqueIdentifier_, record},
                          [weak, id, done](OptionalError error) {
                              auto self = weak.lock();
                              auto room = (!error && self) ? self->roomWithIdentifier(id) : nullptr;
                              if (done) done(room, error);
                          });
}

void Home::removeRoom(std::shared_ptr<Room> room, Completion done) {
    auto manager = manager_.lock();
    if (!manager || !room || roomWithIdentifier(room->uniqueIdentifier()) != room)
        return errors::complete(std::move(done), errors::objectNotFound("room"));
    // This room is where accessories without a room of their own are filed, so it has to exist as
    // long as the home does.
    if (room == roomForEntireHome_)
        return errors::complete(std::move(done),
                                errors::invalidParameter("The room for the entire home cannot be removed."));
    manager->commitChange(Operation::removeRoom, room->uniqueIdentifier(),
                          change::RoomRemoved{uniqueIdentifier_, room->uniqueIdentifier()}, std::move(done));
}

void Home::renameRoom(std::shared_ptr<Room> room, const std::string& name, Completion done) {
    auto manager = manager_.lock();
    if (!manager || !room || roomWithIdentifier(room->uniqueIdentifier()) != room)
        return errors::complete(std::move(done), errors::objectNotFound("room"));
    // Checked after the room, so a foreign room with a blank name reports objectNotFound.
    if (text::isBlank(name)) return errors::complete(std::move(done), errors::nameInvalid());
    manager->commitChange(Operation::renameRoom, room->uniqueIdentifier(),
                          change::RoomRenamed{uniqueIdentifier_, room->uniqueIdentifier(), name}, std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Triggers and action sets.

void Home::addTrigger(std::shared_ptr<Trigger> trigger, Completion done) {
    // Checks the trigger, turns it into a record and commits that, with the caller's own object
    // stashed at the manager until the commit completes.
    auto manager = manager_.lock();
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("home"));
    if (!trigger) return errors::complete(std::move(done), errors::invalidParameter("No trigger was given."));
    // The first test catches a trigger that already belongs to some home. The second catches a
    // different object that shares an identifier with one of this home's triggers.
    if (trigger->home() || triggerWithIdentifier(trigger->uniqueIdentifier()))
        return errors::complete(std::move(done), errors::objectAlreadyExists("trigger"));
    if (text::isBlank(trigger->name())) return errors::complete(std::move(done), errors::nameInvalid());
    // Every characteristic the trigger watches must belong to this home, or it could not be
    // found again when the home is loaded.
    auto foreign = [this](const std::shared_ptr<Characteristic>& c) {
        // A null characteristic is not foreign, so a predicate without one passes. Otherwise the
        // home must find this very object under its identifier.
        return c && characteristicWithIdentifier(c->uniqueIdentifier()) != c;
    };
    // Other kinds of trigger skip these checks.
    if (auto eventTrigger = std::dynamic_pointer_cast<EventTrigger>(trigger)) {
        bool bad = eventTrigger->predicate() && foreign(eventTrigger->predicate()->characteristic());
        // Start and end events are held to the same rule. A null event, or one of another type,
        // fails both casts and is passed over.
        for (const auto* list : {&eventTrigger->events(), &eventTrigger->endEvents()}) {
            for (const auto& e : *list) {
                if (auto threshold = std::dynamic_pointer_cast<CharacteristicThresholdRangeEvent>(e))
                    bad = bad || foreign(threshold->characteristic());
                if (auto value = std::dynamic_pointer_cast<CharacteristicEvent>(e))
                    bad = bad || foreign(value->characteristic());
            }
        }
        if (bad)
            return errors::complete(std::move(done),
                                    errors::invalidParameter("The trigger refers to a characteristic of another home."));
    }
    TriggerRecord record = records::fromTrigger(*trigger);
    record.actionSetIdentifiers.clear();  // linked only through Trigger::addActionSet
    record.isEnabled = false;             // enabled only through Trigger::enable
    // Comes before the stash, so an injected failure leaves no trigger stashed.
    if (!manager->passesFaults(Operation::addTrigger, uniqueIdentifier_, done)) return;
    // Must come before the commit, so that the manager already holds the caller's object when the
    // change is applied.
    manager->stashTrigger(trigger);
    std::weak_ptr<HomeManager> weak = manager;
    Uuid id = trigger->uniqueIdentifier();
    manager->commit(change::TriggerAdded{uniqueIdentifier_, std::move(record)},
                    [weak, id, done = std::move(done)](OptionalError error) {
                        // The stash is cleared on failure as well as success, and before done
                        // runs, so the caller can try the same trigger again from its completion.
                        if (auto m = weak.lock()) m->unstash(id);
                        if (done) done(error);
                    });
}

void Home::removeTrigger(std::shared_ptr<Trigger> trigger, Completion done) {
    auto manager = manager_.lock();
    // Membership is tested by pointer, so a trigger that was never added, or is already removed,
    // gives objectNotFound.
    if (!manager || !contains(triggers_, trigger))
        return errors::complete(std::move(done), errors::objectNotFound("trigger"));
    manager->commitChange(Operation::removeTrigger, trigger->uniqueIdentifier(),
                          change::TriggerRemoved{uniqueIdentifier_, trigger->uniqueIdentifier()}, std::move(done));
}

void Home::addActionSet(const std::string& name, std::function<void(std::shared_ptr<ActionSet>, OptionalError)> done) {
    auto manager = manager_.lock();
    auto fail = [&done](Error error) {
        errors::complete([done](OptionalError e) { if (done) done(nullptr, e); }, error);
    };
    if (!manager) return fail(errors::objectNotFound("home"));
    if (text::isBlank(name)) return fail(errors::nameInvalid());
    // Names are compared with text::equal rather than ==, and the first clash ends the call before
    // any record is made.
    for (const auto& set : actionSets_) {
        if (text::equal(set->name(), name)) return fail(errors::nameInUse(name));
    }
    ActionSetRecord record{Uuid::random(), name, {}};
    Uuid id = record.uniqueIdentifier;
    std::weak_ptr<Home> weak = weak_from_this();
    manager->commitChange(Operation::createActionSet, uniqueIdentifier_, change::ActionSetAdded{uniqueIdentifier_, record},
                          [weak, id, done](OptionalError error) {
                              auto self = weak.lock();
                              auto set = (!error && self) ? self->actionSetWithIdentifier(id) : nullptr;
                              if (done) done(set, error);
                          });
}

void Home::removeActionSet(std::shared_ptr<ActionSet> actionSet, Completion done) {
    auto manager = manager_.lock();
    if (!manager || !contains(actionSets_, actionSet))
        return errors::complete(std::move(done), errors::objectNotFound("action set"));
    manager->commitChange(Operation::deleteActionSet, actionSet->uniqueIdentifier(),
                          change::ActionSetRemoved{uniqueIdentifier_, actionSet->uniqueIdentifier()}, std::move(done));
}

std::string Home::description() const {
    // The room count covers the named rooms only, so a home without any shows 0 although it has
    // the room for the entire home.
    return "Home(name: " + describe::quoted(name_) + ", primary: " + describe::yesNo(isPrimary()) +
           ", rooms: " + std::to_string(rooms_.size()) + ", accessories: " + std::to_string(accessories_.size()) +
           ", actionSets: " + std::to_string(actionSets_.size()) + ", triggers: " + std::to_string(triggers_.size()) + ")";
}

}  // namespace hk
