#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/StorageChange.h"

#include <functional>
#include <memory>

namespace hk {

struct LiveModel;

// The one writer of the live model, and the model classes' only friend. Applies a committed
// change to a home manager's objects by the platform's rules (hk::applyChange on records, and
// db::ChangeApplier on the tables, apply the same changes to what is kept), one handler per
// kind of change, and posts the delegate events a change made elsewhere brings. A change that
// names objects the model does not have changes nothing.
//
// `local`: the change was made through this manager, whose callers hear of it through their
// completions, so no delegate events are posted (except the set-up flow's didAddAccessory when
// `announceAdd` is set); a local change also adopts the caller's own trigger or action objects
// set aside in the model.
class ModelWriter {
public:
    // Makes the model's objects from records (ObjectBuilder.h).
    class ObjectBuilder;

    ModelWriter(LiveModel& model, std::shared_ptr<HomeManager> manager, bool local, bool announceAdd = false);

    void apply(const StorageChange& change);

    void operator()(const change::HomeAdded& c);
    void operator()(const change::HomeRemoved& c);
    void operator()(const change::HomeRenamed& c);
    void operator()(const change::PrimaryHomeSet& c);
    void operator()(const change::RoomAdded& c);
    void operator()(const change::RoomRenamed& c);
    void operator()(const change::RoomRemoved& c);
    void operator()(const change::AccessoriesAdded& c);
    void operator()(const change::AccessoriesRemoved& c);
    void operator()(const change::AccessoryRenamed& c);
    void operator()(const change::AccessoryRoomChanged& c);
    void operator()(const change::AccessoryStateChanged& c);
    void operator()(const change::AccessoryServicesChanged& c);
    void operator()(const change::ServiceRenamed& c);
    void operator()(const change::CharacteristicValueChanged& c);
    void operator()(const change::ActionSetAdded& c);
    void operator()(const change::ActionSetRemoved& c);
    void operator()(const change::ActionSetRenamed& c);
    void operator()(const change::ActionAdded& c);
    void operator()(const change::TriggerAdded& c);
    void operator()(const change::TriggerRemoved& c);
    void operator()(const change::TriggerActionSetAdded& c);
    void operator()(const change::TriggerActionSetRemoved& c);
    void operator()(const change::TriggerEnabled& c);
    void operator()(const change::HomeTimeZoneSet& c);
    void operator()(const change::HomeLocationSet& c);
    void operator()(const change::TriggerFired& c);
    void operator()(const change::NearbyStateChanged& c);

    // What a device reports, kept in the model (no delegate events: the manager posts them).
    static void takeValue(Characteristic& characteristic, const Value& value);
    // False when the accessory's reachability was that already.
    static bool takeReachability(Accessory& accessory, bool reachable);
    // When the trigger engine last fired a trigger.
    static void takeFireDate(Trigger& trigger, const Date& date);

private:
    using HomeCall = std::function<void(HomeDelegate&, const std::shared_ptr<Home>&)>;
    using AccessoryCall = std::function<void(AccessoryDelegate&, const std::shared_ptr<Accessory>&)>;

    // Delegate events, posted to the loop, of a change made elsewhere.
    void homeEvent(const std::shared_ptr<Home>& home, HomeCall call);
    void accessoryEvent(const std::shared_ptr<Accessory>& accessory, AccessoryCall call);
    void managerEvent(void (HomeManagerDelegate::*method)(const std::shared_ptr<HomeManager>&));
    // The accessory of a home of the model; none when either is unknown.
    std::shared_ptr<Accessory> accessoryOf(const Uuid& home, const Uuid& accessory) const;
    // Takes the accessories out of the model: no home, unreachable, out of the index.
    void detach(const std::shared_ptr<Accessory>& accessory);

    LiveModel& model_;
    std::shared_ptr<HomeManager> manager_;
    Platform& platform_;
    bool local_;
    bool announceAdd_;
};

}  // namespace hk
