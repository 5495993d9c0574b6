#pragma once

#include "platform/hk/CharacteristicTraitsPool.h"
#include "platform/hk/ModelWriter.h"
#include "platform/hk/Snapshot.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace hk {

// Makes the live model's objects from records: a whole home when the homes are loaded or a
// home is added, and the parts that later changes add. Each object is tied to its owner (its
// home, accessory or service) as it is made; accessories join the model's index and take the
// current values of their device's link, when the platform has one.
class ModelWriter::ObjectBuilder {
public:
    // `manager`: the manager the homes belong to (Home::homeManager).
    ObjectBuilder(LiveModel& model, std::weak_ptr<HomeManager> manager, Platform& platform);

    std::shared_ptr<Home> buildHome(const HomeRecord& record);

    // A home built in steps, as its accessories come in parts: beginHome() makes the home and
    // its rooms, addAccessories() each part, and finishHome() what refers to their
    // characteristics (action sets, triggers). The record's own accessories are left alone.
    struct HomeInProgress {
        std::shared_ptr<Home> home;
        std::unordered_map<Uuid, std::shared_ptr<Room>> rooms;  // with the room for the entire home
    };
    HomeInProgress beginHome(const HomeRecord& record);
    // `made` (when given): accessories made ahead from these very records by makeAccessory(),
    // one a record in the same order; those are attached instead of being made here.
    void addAccessories(HomeInProgress& home, const std::vector<AccessoryRecord>& records,
                        const std::vector<std::shared_ptr<Accessory>>* made = nullptr);
    void finishHome(HomeInProgress& home, const HomeRecord& record);
    std::shared_ptr<Room> buildRoom(const std::shared_ptr<Home>& home, const RoomRecord& record);
    // rooms: the home's rooms by identifier while a whole home is built (a search per
    // accessory otherwise).
    std::shared_ptr<Accessory> buildAccessory(const std::shared_ptr<Home>& home, const AccessoryRecord& record,
                                              const std::unordered_map<Uuid, std::shared_ptr<Room>>* rooms = nullptr);
    // An accessory with its services and characteristics, made from its record and tied to
    // nothing outside itself: no home, room, index or link. It touches nothing shared but
    // `traits` (whose traits its characteristics take), so it may be made on any one thread
    // that owns that pool, and handed over whole to be attached on the loop.
    static std::shared_ptr<Accessory> makeAccessory(const AccessoryRecord& record, CharacteristicTraitsPool& traits);
    // Ties an accessory made from `record` to its home, its room and the model's index, and
    // gives its characteristics the current values of its link (made here when the platform
    // has none yet).
    void attachAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Accessory>& accessory,
                         const AccessoryRecord& record,
                         const std::unordered_map<Uuid, std::shared_ptr<Room>>* rooms = nullptr);
    // A service (and characteristic) of `reuse` that stays keeps its object, so holders of it
    // stay valid; a kept characteristic keeps its value too.
    std::vector<std::shared_ptr<Service>> buildServices(const std::shared_ptr<Accessory>& accessory,
                                                        const std::vector<ServiceRecord>& records,
                                                        const std::vector<std::shared_ptr<Service>>& reuse);
    std::shared_ptr<ActionSet> buildActionSet(const std::shared_ptr<Home>& home, const ActionSetRecord& record);
    std::shared_ptr<CharacteristicWriteAction> buildAction(const Home& home, const ActionRecord& record);
    std::shared_ptr<Trigger> buildTrigger(const std::shared_ptr<Home>& home, const TriggerRecord& record);
    // Ties a trigger (made here, or by the caller) to its home, its state and those of its
    // action sets that the home has.
    void adoptTrigger(const std::shared_ptr<Home>& home, const std::shared_ptr<Trigger>& trigger,
                      const std::vector<Uuid>& actionSetIds, bool enabled);

private:
    static std::vector<std::shared_ptr<Service>> makeServices(const std::shared_ptr<Accessory>& accessory,
                                                              const std::vector<ServiceRecord>& records,
                                                              const std::vector<std::shared_ptr<Service>>& reuse,
                                                              CharacteristicTraitsPool& traits);

    LiveModel& model_;
    std::weak_ptr<HomeManager> manager_;
    Platform& platform_;
};

}  // namespace hk
