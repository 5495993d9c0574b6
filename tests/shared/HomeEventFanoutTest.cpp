/*
 * Checks how the calls a home manager makes to its single delegate are spread over several
 * screens. Each test subscribes recording screens to the fan-out and holds the returned
 * subscriptions, since resetting one ends the calls to that screen. Reports of the homes arrive
 * only when the environment is run, while events passed straight to the fan-out reach the screens
 * before the call returns.
 */
#include "shared/HomeEventFanout.h"

#include "platform/hk/Error.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Domivo {
namespace {

// A home screen as the fan-out sees it: it counts the homes reports and records, for each
// error, whether it was a repeat of an event another screen heard first.
class Screen : public hk::HomeManagerDelegate, public hk::HomeDelegate {
public:
    // The pointer is not owned; without one, every error is recorded as first-hand.
    explicit Screen(const HomeEventFanout* fanout = nullptr) : fanout_(fanout) {}
    int homesReports = 0;
    int removals = 0;
    std::vector<bool> errorRepeats;

    void homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>&) override { ++homesReports; }
    void didRemoveAccessory(const std::shared_ptr<hk::Home>&, const std::shared_ptr<hk::Accessory>&) override {
        ++removals;
    }
    void didEncounterErrorForAccessory(const std::shared_ptr<hk::Home>&, const hk::Error&,
                                       const std::shared_ptr<hk::Accessory>&) override {
        // The question has to be asked inside the call, because the answer goes back to false once
        // the event has gone round.
        errorRepeats.push_back(fanout_ && fanout_->repeatsEvent());
    }

private:
    const HomeEventFanout* fanout_;
};

class HomeEventFanoutTest : public ::testing::Test {
protected:
    hk::testing::TestPlatform env;
    std::shared_ptr<hk::HomeManager> manager;
    std::shared_ptr<HomeEventFanout> fanout;

    void SetUp() override {
        hk::testing::HomeBuilder home("Maison");
        // The home is put in storage before the manager is created, so the manager cannot start
        // out with an empty store.
        home.installIn(*env.storage);
        manager = std::make_shared<hk::HomeManager>();
        fanout = std::make_shared<HomeEventFanout>(manager);
    }
};

TEST_F(HomeEventFanoutTest, AScreenThatComesAfterTheHomesWereReportedHearsThemOnceOnItsOwn) {
    auto first = std::make_shared<Screen>();
    auto firstSubscription = fanout->subscribe(first);
    EXPECT_EQ(manager->delegate(), std::static_pointer_cast<hk::HomeManagerDelegate>(fanout));
    env.run();
    EXPECT_EQ(first->homesReports, 1);

    auto later = std::make_shared<Screen>();
    auto laterSubscription = fanout->subscribe(later);
    EXPECT_EQ(later->homesReports, 0) << "never from inside the call that subscribed";
    env.run();
    EXPECT_EQ(later->homesReports, 1);
    EXPECT_EQ(first->homesReports, 1) << "the others are not told again";
    EXPECT_EQ(fanout->screenCount(), 2u);

    // A screen that leaves before its report is due hears nothing.
    auto brief = std::make_shared<Screen>();
    auto briefSubscription = fanout->subscribe(brief);
    // The screen itself stays alive, so it is the ended subscription, not a destroyed object, that
    // must stop the report already due.
    briefSubscription.reset();
    env.run();
    EXPECT_EQ(brief->homesReports, 0);
    EXPECT_FALSE(fanout->isSubscribed(*brief));
}

TEST_F(HomeEventFanoutTest, EveryScreenHearsEachEventAndOnlyTheFirstHearsItFirstHand) {
    auto a = std::make_shared<Screen>(fanout.get());
    auto b = std::make_shared<Screen>(fanout.get());
    auto c = std::make_shared<Screen>(fanout.get());
    auto sa = fanout->subscribe(a);
    auto sb = fanout->subscribe(b);
    auto sc = fanout->subscribe(c);
    // Delivers the homes reports first, so that nothing is pending when the events below are sent.
    env.run();

    // Called as the manager would call it; the null home and accessory do no harm because Screen
    // ignores both.
    fanout->didEncounterErrorForAccessory(nullptr, hk::Error::make(hk::ErrorCode::communicationFailure, "Lost"), nullptr);
    EXPECT_EQ(a->errorRepeats, std::vector<bool>{false});
    EXPECT_EQ(b->errorRepeats, std::vector<bool>{true});
    EXPECT_EQ(c->errorRepeats, std::vector<bool>{true});
    EXPECT_FALSE(fanout->repeatsEvent()) << "only while the event goes round";

    // A change one screen made is told to the others, not to itself.
    fanout->tellOthers(static_cast<const hk::HomeDelegate&>(*b),
                       [](hk::HomeDelegate& other) { other.didRemoveAccessory(nullptr, nullptr); });
    EXPECT_EQ(a->removals, 1);
    EXPECT_EQ(b->removals, 0);
    EXPECT_EQ(c->removals, 1);

    sb.reset();
    fanout->didRemoveAccessory(nullptr, nullptr);
    // The count for `a` goes from 1 to 2, which shows the event was delivered, so the 0 for `b`
    // comes from its ended subscription.
    EXPECT_EQ(a->removals, 2);
    EXPECT_EQ(b->removals, 0);
}

}  // namespace
}  // namespace Domivo
