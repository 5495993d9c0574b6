/*
 * Holds the process's home manager and passes accessory events on to the screens that follow them.
 * Each delegate method pairs its event with one bit of AccessoryEvent and hands both to forward(),
 * which picks the listeners by their masks. Home and manager events take a separate path, through
 * the HomeEventFanout made here.
 */
#include "shared/HomeStore.h"

#include "platform/hk/HomeManager.h"

namespace Domivo {

const std::shared_ptr<HomeStore>& HomeStore::shared() {
    // A function-local static: made once, safely even when first reached from two threads.
    static const std::shared_ptr<HomeStore> store =
        std::make_shared<HomeStore>(std::make_shared<hk::HomeManager>());
    return store;
}

// Members are initialized in the order the class declares them, homeManager before homeEvents_, so
// the fanout is built from a manager that is already set. The fanout keeps only a weak pointer to
// it.
HomeStore::HomeStore(std::shared_ptr<hk::HomeManager> manager)
    : homeManager(std::move(manager)), homeEvents_(std::make_shared<HomeEventFanout>(homeManager)) {}

base::Subscription HomeStore::subscribe(AccessoryEventListener& listener) { return listeners_.subscribe(listener); }

bool HomeStore::isSubscribed(const AccessoryEventListener& listener) const { return listeners_.contains(listener); }

std::size_t HomeStore::listenerCount() const { return listeners_.size(); }

template <class Call>
void HomeStore::forward(unsigned event, Call&& call) {
    listeners_.notify([&](AccessoryEventListener& listener) {
        // A listener that answers serviceName and characteristicValue has the mask 8 | 16 = 24: a
        // service rename gives 24 & 8 = 8 and is passed on, an accessory rename gives 24 & 1 = 0
        // and is not.
        if ((listener.answeredAccessoryEvents() & event) != 0) call(listener);
    });
}

void HomeStore::accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::name, [&](AccessoryEventListener& listener) { listener.accessoryDidUpdateName(accessory); });
}

void HomeStore::accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::reachability,
            [&](AccessoryEventListener& listener) { listener.accessoryDidUpdateReachability(accessory); });
}

void HomeStore::accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>& accessory) {
    forward(AccessoryEvent::services,
            [&](AccessoryEventListener& listener) { listener.accessoryDidUpdateServices(accessory); });
}

void HomeStore::didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                        const std::shared_ptr<hk::Service>& service) {
    forward(AccessoryEvent::serviceName,
            [&](AccessoryEventListener& listener) { listener.didUpdateNameForService(accessory, service); });
}

// The mask selects kinds of event, not accessories: a listener also gets values of accessories it
// doesn't show and has to compare the arguments itself.
void HomeStore::didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                                const std::shared_ptr<hk::Service>& service,
                                                const std::shared_ptr<hk::Characteristic>& characteristic) {
    forward(AccessoryEvent::characteristicValue, [&](AccessoryEventListener& listener) {
        listener.didUpdateValueForCharacteristic(accessory, service, characteristic);
    });
}

}  // namespace Domivo
