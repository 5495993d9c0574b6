/*
 * Checks who is told, and in what order, when base::ObserverList notifies its observers. Each
 * Recorder writes its name to a shared log and may then run an action that changes the list, so a
 * test compares the log with the names it expects. Observers stay in the list as long as their
 * Subscription does, which the tests end by scope, by reset or by destroying the list.
 */
#include "platform/base/ObserverList.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// An observer that records its calls and may run an action when it is told.
struct Recorder {
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> onCall;
    void told() {
        log->push_back(name);
        // Runs after the name is logged, so an observer that removes itself or destroys the list
        // is still on record as told.
        if (onCall) onCall();
    }
};

TEST(ObserverList, ObserversAreToldInOrderUntilTheirSubscriptionEnds) {
    std::vector<std::string> log;
    base::ObserverList<Recorder> list;
    Recorder a{"a", &log, {}}, b{"b", &log, {}};
    auto subA = list.subscribe(a);
    {
        // Lives only in this block; leaving it removes b without any explicit call.
        auto subB = list.subscribe(b);
        list.notify([](Recorder& r) { r.told(); });
        EXPECT_EQ(list.size(), 2u);
        EXPECT_TRUE(list.contains(b));
    }
    EXPECT_FALSE(list.contains(b));
    EXPECT_TRUE(list.contains(a));
    list.notify([](Recorder& r) { r.told(); });
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));

    // A moved subscription keeps the observer; reset removes it once.
    base::Subscription moved = std::move(subA);
    // Reads the moved-from object on purpose: the move must leave it inactive, or the observer
    // would have two owners.
    EXPECT_FALSE(subA.active());
    EXPECT_TRUE(moved.active());
    moved.reset();
    moved.reset();
    EXPECT_TRUE(list.empty());
}

// Changes made by an observer while the list is being told, and what each observer hears.
TEST(ObserverList, ChangesDuringANotificationTakeEffectAsTheyAreMade) {
    struct Case {
        const char* what;
        // Receives the list, the subscriptions and the recorders, and gives one recorder the
        // action it runs when told.
        std::function<void(base::ObserverList<Recorder>&, std::vector<std::optional<base::Subscription>>&,
                           std::vector<Recorder>&)>
            arrange;
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {"an observer removes a later one: that one is not told, not even now",
         [](auto&, auto& subs, auto& rs) { rs[0].onCall = [&subs] { subs[1].reset(); }; },
         {"a", "c"}, {"a", "c"}},
        {"an observer removes itself: the others are still told",
         [](auto&, auto& subs, auto& rs) { rs[1].onCall = [&subs] { subs[1].reset(); }; },
         {"a", "b", "c"}, {"a", "c"}},
        {"an observer removes an earlier one: it was told once",
         [](auto&, auto& subs, auto& rs) { rs[2].onCall = [&subs] { subs[0].reset(); }; },
         {"a", "b", "c"}, {"b", "c"}},
        {"an observer adds one: it is told from the next notification on",
         [](auto& list, auto& subs, auto& rs) {
             rs[0].onCall = [&list, &subs, &rs] {
                 // The action runs in both notifications, so the check keeps d from being
                 // subscribed a second time.
                 if (!subs[3]) subs[3].emplace(list.subscribe(rs[3]));
             };
         },
         {"a", "b", "c"}, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        base::ObserverList<Recorder> list;
        // All four are created at once because the list and the actions refer to these elements;
        // growing the vector later could move them.
        std::vector<Recorder> rs{{"a", &log, {}}, {"b", &log, {}}, {"c", &log, {}}, {"d", &log, {}}};
        // The fourth slot stays empty for d, which only the last case subscribes.
        std::vector<std::optional<base::Subscription>> subs(4);
        for (int i = 0; i < 3; ++i) subs[i].emplace(list.subscribe(rs[i]));
        c.arrange(list, subs, rs);
        // In the first case a logs its name and ends b's subscription, so b is skipped and c
        // follows: "a", "c". In the second round a resets a subscription that has already ended,
        // which changes nothing.
        list.notify([](Recorder& r) { r.told(); });
        EXPECT_EQ(log, c.first);
        log.clear();
        list.notify([](Recorder& r) { r.told(); });
        EXPECT_EQ(log, c.second);
    }
}

TEST(ObserverList, ASubscriptionMayOutliveItsListAndANotificationMayEndTheList) {
    std::vector<std::string> log;
    Recorder a{"a", &log, {}}, b{"b", &log, {}};
    base::Subscription subA, subB;
    {
        auto list = std::make_unique<base::ObserverList<Recorder>>();
        subA = list->subscribe(a);
        subB = list->subscribe(b);
        // Destroys the list from inside its own notification. The subscription of b is still
        // active, so b is told even so and the log reads "a", "b".
        a.onCall = [&list] { list.reset(); };
        list->notify([](Recorder& r) { r.told(); });
        EXPECT_FALSE(list);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    subA.reset();  // the list is gone: nothing happens
    EXPECT_FALSE(subA.active());
}

}  // namespace
