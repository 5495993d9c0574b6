#include "shared/HomeStore.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Domivo {
namespace {

// A listener that answers the events of its mask and counts what it receives.
class RecordingListener : public AccessoryEventListener {
public:
    explicit RecordingListener(unsigned mask) : mask_(mask) {}

    unsigned answeredAccessoryEvents() const override { return mask_; }
    void accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>&) override { record(AccessoryEvent::name); }
    void accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>&) override {
        record(AccessoryEvent::reachability);
    }
    void accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>&) override { record(AccessoryEvent::services); }
    void didUpdateNameForService(const std::shared_ptr<hk::Accessory>&, const std::shared_ptr<hk::Service>&) override {
        record(AccessoryEvent::serviceName);
    }
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>&, const std::shared_ptr<hk::Service>&,
                                         const std::shared_ptr<hk::Characteristic>&) override {
        record(AccessoryEvent::characteristicValue);
    }

    int count(unsigned event) const { return received_.count(event) ? received_.at(event) : 0; }
    int total() const {
        int n = 0;
        for (const auto& [event, times] : received_) n += times;
        return n;
    }
    // Runs once, inside the next event this listener receives.
    std::function<void()> onNextEvent;

private:
    void record(unsigned event) {
        ++received_[event];
        if (auto action = std::move(onNextEvent)) {
            onNextEvent = nullptr;
            action();
        }
    }
    unsigned mask_;
    std::map<unsigned, int> received_;
};

class HomeStoreTest : public ::testing::Test {
protected:
    HomeStore store{nullptr};
    std::shared_ptr<hk::Accessory> accessory =
        std::make_shared<hk::Accessory>("Lampe", hk::Uuid::parse("11111111-2222-3333-4444-555555555555").value());

    void sendAllFive() {
        store.accessoryDidUpdateName(accessory);
        store.accessoryDidUpdateReachability(accessory);
        store.accessoryDidUpdateServices(accessory);
        store.didUpdateNameForService(accessory, nullptr);
        store.didUpdateValueForCharacteristic(accessory, nullptr, nullptr);
    }
};

// Each of the screens' masks, plus a listener that answers nothing: every listener receives
// exactly the events it answers, once each.
TEST_F(HomeStoreTest, EachListenerReceivesExactlyTheEventsItAnswers) {
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"home screen", AccessoryEvent::name | AccessoryEvent::reachability},
        {"accessory screen", AccessoryEvent::name | AccessoryEvent::reachability | AccessoryEvent::services |
                                 AccessoryEvent::serviceName},
        {"service screen", AccessoryEvent::serviceName | AccessoryEvent::characteristicValue},
        {"characteristic screen", AccessoryEvent::characteristicValue},
        {"answers nothing", 0},
    };
    std::vector<std::shared_ptr<RecordingListener>> listeners;
    std::vector<base::Subscription> subscriptions;
    for (const auto& [name, mask] : cases) {
        listeners.push_back(std::make_shared<RecordingListener>(mask));
        subscriptions.push_back(store.subscribe(*listeners.back()));
    }

    sendAllFive();

    const unsigned events[] = {AccessoryEvent::name, AccessoryEvent::reachability, AccessoryEvent::services,
                               AccessoryEvent::serviceName, AccessoryEvent::characteristicValue};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (unsigned event : events) {
            EXPECT_EQ(listeners[i]->count(event), (cases[i].second & event) ? 1 : 0)
                << cases[i].first << ", event bit " << event;
        }
    }
}

// A screen keeps its subscription as a member: replacing it (joining again) keeps one entry,
// and resetting it or letting it go ends the calls.
TEST_F(HomeStoreTest, AListenerHearsEachEventOnceWhileItsSubscriptionLasts) {
    auto listener = std::make_shared<RecordingListener>(AccessoryEvent::all);
    base::Subscription subscription = store.subscribe(*listener);
    subscription = store.subscribe(*listener);
    EXPECT_EQ(store.listenerCount(), 1u);
    EXPECT_TRUE(store.isSubscribed(*listener));

    sendAllFive();
    EXPECT_EQ(listener->total(), 5);

    subscription.reset();
    subscription.reset();  // no longer subscribed: no change
    EXPECT_FALSE(store.isSubscribed(*listener));
    sendAllFive();  // no listener: the events are dropped
    EXPECT_EQ(listener->total(), 5);

    {
        auto scoped = store.subscribe(*listener);
        store.accessoryDidUpdateName(accessory);
    }
    store.accessoryDidUpdateName(accessory);
    EXPECT_EQ(listener->count(AccessoryEvent::name), 2);
    EXPECT_EQ(store.listenerCount(), 0u);
}

// A listener that changes the list while an event is delivered: one it unsubscribes is not
// called any more, not even for that event; one it subscribes is first called at the next
// event; the others are called once each, in the order they subscribed.
TEST_F(HomeStoreTest, ChangesToTheListDuringAnEventTakeEffectAsTheyAreMade) {
    auto changer = std::make_shared<RecordingListener>(AccessoryEvent::name);
    auto removed = std::make_shared<RecordingListener>(AccessoryEvent::name);
    auto kept = std::make_shared<RecordingListener>(AccessoryEvent::name);
    auto added = std::make_shared<RecordingListener>(AccessoryEvent::name);
    base::Subscription changerSubscription = store.subscribe(*changer);
    base::Subscription removedSubscription = store.subscribe(*removed);
    base::Subscription keptSubscription = store.subscribe(*kept);
    base::Subscription addedSubscription;
    changer->onNextEvent = [&] {
        removedSubscription.reset();
        addedSubscription = store.subscribe(*added);
    };

    store.accessoryDidUpdateName(accessory);
    EXPECT_EQ(changer->count(AccessoryEvent::name), 1);
    EXPECT_EQ(removed->count(AccessoryEvent::name), 0);
    EXPECT_EQ(kept->count(AccessoryEvent::name), 1);
    EXPECT_EQ(added->count(AccessoryEvent::name), 0);

    store.accessoryDidUpdateName(accessory);
    EXPECT_EQ(changer->count(AccessoryEvent::name), 2);
    EXPECT_EQ(removed->count(AccessoryEvent::name), 0);
    EXPECT_EQ(kept->count(AccessoryEvent::name), 2);
    EXPECT_EQ(added->count(AccessoryEvent::name), 1);
}

// The store holds no listener: a listener that goes away during an event (its subscription
// going with it) is never called afterwards, and the others still are.
TEST_F(HomeStoreTest, AListenerDestroyedDuringAnEventIsNotCalledAfterwards) {
    struct Owned {
        std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>(AccessoryEvent::services);
        base::Subscription subscription;
    };
    auto first = std::make_shared<RecordingListener>(AccessoryEvent::services);
    auto second = std::make_unique<Owned>();
    std::weak_ptr<RecordingListener> watch = second->listener;
    auto third = std::make_shared<RecordingListener>(AccessoryEvent::services);
    base::Subscription firstSubscription = store.subscribe(*first);
    second->subscription = store.subscribe(*second->listener);
    base::Subscription thirdSubscription = store.subscribe(*third);
    first->onNextEvent = [&] { second.reset(); };

    store.accessoryDidUpdateServices(accessory);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(third->count(AccessoryEvent::services), 1);
    EXPECT_EQ(store.listenerCount(), 2u);
}

}  // namespace
}  // namespace Domivo
