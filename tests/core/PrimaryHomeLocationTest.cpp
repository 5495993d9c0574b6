/*
 * Checks that locatePrimaryHome() places the primary home and no other, and that it returns the
 * reason as text when it cannot. An empty optional means success. The first test asks the trigger
 * engine before and after the loop has run and then looks at storage; the second brings about two
 * refusals.
 */
#include "core/PrimaryHomeLocation.h"

#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"

#include <gtest/gtest.h>

namespace Domivo {
namespace {

const hk::TriggerEngine::Location kCapeTown{-33.9249, 18.4241};

TEST(PrimaryHomeLocationTest, TheEngineGetsThePrimaryHomesLocationBeforeTheLoopHasTurned) {
    hk::testing::TestPlatform env;
    hk::testing::HomeBuilder other("Chalet");
    hk::testing::HomeBuilder primary("Maison");
    // The false keeps this home from being the primary one. It is installed first, so it is
    // stored[0] below and the primary home stored[1].
    other.installIn(*env.storage, false);
    primary.installIn(*env.storage);

    // As main() does it: the manager was just made and has not loaded its homes yet.
    auto manager = std::make_shared<hk::HomeManager>();
    EXPECT_EQ(locatePrimaryHome(*manager, kCapeTown), std::nullopt);
    ASSERT_NE(manager->triggerEngine(), nullptr);
    EXPECT_EQ(manager->triggerEngine()->location(primary.id()), kCapeTown);
    EXPECT_EQ(manager->triggerEngine()->location(other.id()), std::nullopt) << "only the primary home is placed";
    env.run();
    EXPECT_EQ(manager->triggerEngine()->location(primary.id()), kCapeTown) << "kept once the loop has turned";
    const auto& stored = env.storage->snapshot().homes;
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].location, kCapeTown) << "stored with the primary home";
    EXPECT_EQ(stored[0].location, std::nullopt);
}

TEST(PrimaryHomeLocationTest, SaysWhyTheLocationIsNotUsed) {
    {
        hk::testing::TestPlatform env;  // no home at all
        auto manager = env.makeManager();
        auto problem = locatePrimaryHome(*manager, kCapeTown);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("there is no primary home"), std::string::npos) << *problem;
    }
    {
        hk::testing::TestPlatform env;
        hk::testing::HomeBuilder("Maison").installIn(*env.storage);
        // Made first and kept alive while the second manager on the same platform asks; the second
        // is then told that the triggers do not run here.
        auto runsTheTriggers = env.makeManager();
        auto second = env.makeManager();
        auto problem = locatePrimaryHome(*second, kCapeTown);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find("do not run here"), std::string::npos) << *problem;
    }
}

}  // namespace
}  // namespace Domivo
