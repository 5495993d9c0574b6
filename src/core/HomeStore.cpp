/*
 * Fans accessory events out to the registered listeners. An event method names its bit from
 * AccessoryEvent, membersAnswering picks the listeners whose mask has that bit, and the copy it
 * returns is then walked. The events whose one argument is the accessory share forward, while the
 * service name and characteristic value events carry more arguments and run their own loops.
 */
#include "core/HomeStore.h"

#include "platform/hk/HomeManager.h"

namespace Domivo {

const std::shared_ptr<HomeStore>& HomeStore::shared() {
    // A function-local static: made once, safely even when first reached from two threads.
    static const std::shared_ptr<HomeStore> store =
        std::make_shared<HomeStore>(std::make_shared<hk::HomeManager>());
    return store;
}

HomeStore::HomeStore(std::shared_ptr<hk::HomeManager> manager) : homeManager(std::move(manager)) {}

// Copies strong pointers for two reasons: a handler that inserts into or erases from
// accessoryDelegates cannot disturb the walk, and a listener erased midway stays alive and still
// gets this event. Null members are skipped. The set orders by pointer, so no listener can count
// on being called before another.
std::vector<std::shared_ptr<AccessoryEventListener>> HomeStore::membersAnswering(unsigned event) const {
    std::vector<std::shared_ptr<AccessoryEventListener>> members;
    members.reserve(accessoryDelegates.size());
    for (const auto& member : accessoryDelegates) {
        if (member && (member->answeredAccessoryEvents() & event) != 0) members.push_back(member);
    }
    return members;
}

void HomeStore::forward(unsigned event,
                        void (hk::AccessoryDelegate::*method)(const std::shared_ptr<hk::Accessory>&),
                        const std::shared_ptr<hk::Accessory>& accessory) {
    // The pointer names a virtual method of the base class, so the call reaches the listener's own
    // override.
    for (const auto& member : membersAnswering(event)) ((*member).*method)(accessory);
}

void HomeStore::accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::name, &hk::AccessoryDelegate::accessoryDidUpdateName, accessory);
}

void HomeStore::accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::reachability, &hk::AccessoryDelegate::accessoryDidUpdateReachability, accessory);
}

void HomeStore::accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::services, &hk::AccessoryDelegate::accessoryDidUpdateServices, accessory);
}

void HomeStore::didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                        const std::shared_ptr<hk::Service>& service) {
    for (const auto& member : membersAnswering(AccessoryEvent::serviceName)) {
        member->didUpdateNameForService(accessory, service);
    }
}

void HomeStore::didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                                const std::shared_ptr<hk::Service>& service,
                                                const std::shared_ptr<hk::Characteristic>& characteristic) {
    for (const auto& member : membersAnswering(AccessoryEvent::characteristicValue)) {
        member->didUpdateValueForCharacteristic(accessory, service, characteristic);
    }
}

}  // namespace Domivo
