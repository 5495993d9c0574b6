#include "core/HomeStore.h"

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
    for (const auto& [name, mask] : cases) {
        listeners.push_back(std::make_shared<RecordingListener>(mask));
        store.accessoryDelegates.insert(listeners.back());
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

TEST_F(HomeStoreTest, AListenerInsertedTwiceIsAMemberOnceAndHearsEachEventOnce) {
    auto listener = std::make_shared<RecordingListener>(AccessoryEvent::all);
    store.accessoryDelegates.insert(listener);
    store.accessoryDelegates.insert(listener);
    EXPECT_EQ(store.accessoryDelegates.size(), 1u);

    sendAllFive();
    EXPECT_EQ(listener->total(), 5);

    store.accessoryDelegates.erase(listener);
    store.accessoryDelegates.erase(listener);  // not a member: no change
    sendAllFive();                             // an empty set drops the events
    EXPECT_EQ(listener->total(), 5);
}

// A listener that replaces the set while an event is delivered: the event still reaches
// every member present when it arrived, and none added during the walk; the change counts
// from the next event on.
TEST_F(HomeStoreTest, ChangesToTheSetDuringAnEventTakeEffectFromTheNextEvent) {
    auto changer = std::make_shared<RecordingListener>(AccessoryEvent::name);
    auto removed = std::make_shared<RecordingListener>(AccessoryEvent::name);
    auto added = std::make_shared<RecordingListener>(AccessoryEvent::name);
    store.accessoryDelegates = {changer, removed};
    changer->onNextEvent = [&] { store.accessoryDelegates = {changer, added}; };

    store.accessoryDidUpdateName(accessory);
    EXPECT_EQ(changer->count(AccessoryEvent::name), 1);
    EXPECT_EQ(removed->count(AccessoryEvent::name), 1);
    EXPECT_EQ(added->count(AccessoryEvent::name), 0);

    store.accessoryDidUpdateName(accessory);
    EXPECT_EQ(changer->count(AccessoryEvent::name), 2);
    EXPECT_EQ(removed->count(AccessoryEvent::name), 1);
    EXPECT_EQ(added->count(AccessoryEvent::name), 1);
}

// The walk keeps the members it calls alive, so a listener that drops itself (the last
// strong reference) from inside its handler is not destroyed under the walk.
TEST_F(HomeStoreTest, AListenerThatRemovesItselfDuringAnEventSurvivesTheWalk) {
    std::weak_ptr<RecordingListener> watch;
    {
        auto listener = std::make_shared<RecordingListener>(AccessoryEvent::services);
        watch = listener;
        listener->onNextEvent = [&] { store.accessoryDelegates.clear(); };
        store.accessoryDelegates.insert(listener);
    }
    EXPECT_FALSE(watch.expired()) << "the set holds its members strongly";
    store.accessoryDidUpdateServices(accessory);
    EXPECT_TRUE(watch.expired()) << "released once the walk is over";
}

}  // namespace
}  // namespace Domivo
