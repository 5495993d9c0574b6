#include "platform/hk/CompositeLinkProvider.h"

#include "platform/hk/testing/FakeLinkProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hk {
namespace {

// Several device sides as one: an accessory's link is asked only of the sides that make its
// kind of device, so the others never hear of it (and never report it as a device missing);
// a kind no side makes goes to the first, which says so as it always has.
TEST(CompositeLinkProvider, AsksOnlyTheSidesThatMakeTheAccessorysKind) {
    auto simulated = std::make_shared<testing::FakeLinkProvider>();
    simulated->makesOnly({"lightbulb", "outlet"});
    auto network = std::make_shared<testing::FakeLinkProvider>();
    network->makesOnly({"network"});
    CompositeLinkProvider both({simulated, network});

    struct Case {
        std::string kind;
        std::shared_ptr<testing::FakeLinkProvider> asked, notAsked;
    };
    const std::vector<Case> cases = {
        {"network", network, simulated},
        {"outlet", simulated, network},
        {"toaster", simulated, network},
    };
    for (const auto& c : cases) {
        AccessoryRecord record;
        record.uniqueIdentifier = Uuid::random();
        record.deviceKind = c.kind;
        auto link = both.makeLink(record);
        EXPECT_TRUE(link) << c.kind;
        EXPECT_EQ(c.asked->asked().back(), record.uniqueIdentifier) << c.kind;
        EXPECT_TRUE(c.notAsked->asked().empty() || c.notAsked->asked().back() != record.uniqueIdentifier) << c.kind;
    }
    EXPECT_EQ(network->asked().size(), 1u);
    EXPECT_EQ(simulated->asked().size(), 2u);
}

// A side that makes the kind but has no such device leaves the accessory without a link.
TEST(CompositeLinkProvider, ASideThatMakesTheKindButHasNoDeviceGivesNoLink) {
    auto simulated = std::make_shared<testing::FakeLinkProvider>();
    simulated->makesOnly({"lightbulb"});
    auto network = std::make_shared<testing::FakeLinkProvider>();
    network->makesOnly({"network"});
    CompositeLinkProvider both({simulated, network});
    AccessoryRecord record;
    record.uniqueIdentifier = Uuid::random();
    record.deviceKind = "network";
    network->withoutDevice(record.uniqueIdentifier);
    EXPECT_FALSE(both.makeLink(record));
    EXPECT_TRUE(simulated->asked().empty());
}

}  // namespace
}  // namespace hk
