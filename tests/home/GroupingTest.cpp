/*
 * Checks how the home view sorts a home's accessories into groups, by room or by category, and how
 * those groups follow later changes. A test describes a home with a builder, load() stores it and
 * has a new manager read it back, and reloadGroups() hands the home to the view. groupBy() then
 * switches the grouping, and two helpers reduce groups() to lists of names in their order, so a
 * comparison covers order as well as content. Platform changes report through callbacks, so
 * env.run() must come before their results are checked.
 */
#include "home/HomeView.h"
#include "shared/CategoryName.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Room.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"
#include "platform/ui/SegmentedControl.h"

#include <gtest/gtest.h>

namespace Domivo {
namespace {

using hk::testing::HomeBuilder;
namespace Category = hk::CategoryType;

class GroupingTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last, after the view and the manager made from it.
    hk::testing::TestPlatform env;
    std::shared_ptr<HomeView> view = std::make_shared<HomeView>();

    // The storage is filled before the manager is made, so that the manager finds the home there.
    // This relies on installIn() making the home primary when not told otherwise; without a
    // primary home the result would be null.
    std::shared_ptr<hk::Home> load(HomeBuilder& builder) {
        builder.installIn(*env.storage);
        manager_ = env.makeManager();
        return manager_->primaryHome();
    }
    // changeSeg() gets nothing but the control to tell the choice from, so the segment is selected
    // before the call: index 0 for rooms, 1 for categories.
    void groupBy(GroupKey key) {
        auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Rooms", "Categories"});
        control->setSelectedSegmentIndex(key == GroupKey::room ? 0 : 1);
        view->changeSeg(control);
    }
    std::vector<std::string> groupNames() const {
        std::vector<std::string> names;
        for (const auto& group : view->groups()) names.push_back(group.name());
        return names;
    }
    // at() throws for a group that does not exist, which fails the test instead of reading past
    // the end.
    std::vector<std::string> accessoryNames(std::size_t group) const {
        std::vector<std::string> names;
        for (const auto& accessory : view->groups().at(group).accessories()) names.push_back(accessory->name());
        return names;
    }

private:
    // Keeps the manager of the last load() alive while a test works with the home taken from it.
    std::shared_ptr<hk::HomeManager> manager_;
};

TEST_F(GroupingTest, WithoutAHomeBothGroupingsAreEmpty) {
    HomeBuilder builder("Maison");
    builder.accessory("Lampe", Category::lightbulb);
    auto home = load(builder);
    view->reloadGroups(home);
    // One group here proves that the emptiness checked below comes from the null home, not from a
    // home that never gave a group.
    ASSERT_EQ(view->groups().size(), 1u);

    view->reloadGroups(nullptr);
    EXPECT_TRUE(view->groups().empty());
    // Switching after the home is gone must not bring back categories of the earlier home.
    groupBy(GroupKey::category);
    EXPECT_TRUE(view->groups().empty());
}

// Rooms sort by the scalar values of their names (capitals first, no locale), empty rooms
// are left out, and rooms of equal names keep the candidate order: the whole-home room first.
TEST_F(GroupingTest, RoomsAreSortedByNameLeavingOutEmptyRooms) {
    HomeBuilder builder("Maison");
    // Gives the whole-home room the same name as an ordinary room, so that the sort has a tie to
    // settle.
    builder.record().roomForEntireHome.name = "Salon";
    auto b = builder.room("b");
    auto upperA = builder.room("A");
    auto lowerA = builder.room("a");
    auto salon = builder.room("Salon");
    builder.room("Cave");  // no accessory
    builder.accessory("in b", Category::lightbulb, b);
    builder.accessory("in A", Category::lightbulb, upperA);
    builder.accessory("in a", Category::lightbulb, lowerA);
    builder.accessory("in Salon", Category::outlet, salon);
    builder.accessory("in the whole home", Category::outlet);
    auto home = load(builder);

    view->reloadGroups(home);
    // By character value 'A' is 65, 'S' 83, 'a' 97 and 'b' 98, so both "Salon" rooms stand before
    // "a". "Cave" has no accessory and is missing.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"A", "Salon", "Salon", "a", "b"}));
    // The two "Salon" groups look alike by name, so the room itself and the accessories show which
    // came first.
    EXPECT_EQ(view->groups()[1].room(), home->roomForEntireHome());
    EXPECT_EQ(accessoryNames(1), std::vector<std::string>{"in the whole home"});
    EXPECT_EQ(accessoryNames(2), std::vector<std::string>{"in Salon"});
}

TEST_F(GroupingTest, AHomeWithAccessoriesOnlyInTheWholeHomeRoomHasThatOneGroup) {
    HomeBuilder builder("Maison");
    builder.room("Cuisine");
    builder.accessory("Lampe", Category::lightbulb);
    builder.accessory("Prise", Category::outlet);
    auto home = load(builder);

    view->reloadGroups(home);
    ASSERT_EQ(view->groups().size(), 1u);
    EXPECT_EQ(view->groups()[0].room(), home->roomForEntireHome());
    EXPECT_EQ(accessoryNames(0), (std::vector<std::string>{"Lampe", "Prise"}));
}

TEST_F(GroupingTest, CategoryTextNamesOtherAsAccessoryAndMarksBridgedAccessories) {
    HomeBuilder builder("Maison");
    builder.accessory("Thing", Category::other);
    builder.accessory("Lamp", Category::lightbulb);
    auto bridge = builder.accessory("Bridge", Category::bridge);
    bridge.bridged("Bridged thing", Category::other);
    bridge.bridged("Bridged sensor", Category::sensor);
    auto home = load(builder);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Thing", "Accessory"},
        {"Lamp", "Lightbulb"},
        {"Bridge", "Bridge"},
        {"Bridged thing", "Bridged Accessory"},
        {"Bridged sensor", "Bridged Sensor"},
    };
    for (const auto& entry : expected) {
        const std::string& name = entry.first;
        auto found = std::find_if(home->accessories().begin(), home->accessories().end(),
                                  [&](const auto& a) { return a->name() == name; });
        // Stops the test before the end iterator would be dereferenced in the next check.
        ASSERT_NE(found, home->accessories().end()) << name;
        EXPECT_EQ(categoryName(**found), entry.second) << name;
    }
}

// Categories stand in the order their first accessory comes, each with its accessories in
// the home's order; a bridged and a plain accessory of one kind fall into two categories.
TEST_F(GroupingTest, CategoriesKeepFirstSeenOrder) {
    HomeBuilder builder("Maison");
    builder.accessory("Lamp 1", Category::lightbulb);
    builder.accessory("Sensor", Category::sensor);
    // Comes after the sensor on purpose: a grouping that only joined neighbours would give two
    // "Lightbulb" groups.
    builder.accessory("Lamp 2", Category::lightbulb);
    builder.accessory("Thing", Category::other);
    auto bridge = builder.accessory("Hub", Category::bridge);
    bridge.bridged("Bridged lamp", Category::lightbulb);
    auto home = load(builder);

    view->reloadGroups(home);
    // The view starts out grouped by room, and no rebuild follows the switch, so the categories
    // must already be at hand or be made on demand.
    groupBy(GroupKey::category);
    EXPECT_EQ(groupNames(),
              (std::vector<std::string>{"Lightbulb", "Sensor", "Accessory", "Bridge", "Bridged Lightbulb"}));
    EXPECT_EQ(accessoryNames(0), (std::vector<std::string>{"Lamp 1", "Lamp 2"}));

    groupBy(GroupKey::room);
    EXPECT_EQ(groupNames().size(), 1u) << "switching the grouping only changes what groups() gives";
}

// Room groups read the room live: a rename shows at once but the order is the one of the
// last rebuild, and a room emptied since then stays as a group without rows.
TEST_F(GroupingTest, RoomGroupsFollowThePlatformUntilTheNextRebuild) {
    HomeBuilder builder("Maison");
    auto bureau = builder.room("Bureau");
    auto cuisine = builder.room("Cuisine");
    builder.accessory("Lampe", Category::lightbulb, bureau);
    builder.accessory("Four", Category::outlet, cuisine);
    auto home = load(builder);
    view->reloadGroups(home);
    ASSERT_EQ(groupNames(), (std::vector<std::string>{"Bureau", "Cuisine"}));

    // The outer optional stays empty until the callback runs, and the inner one is empty on
    // success, so the checks below tell "never answered" from "failed".
    std::optional<hk::OptionalError> renamed;
    home->roomWithIdentifier(bureau)->updateName("Zen", [&](hk::OptionalError e) { renamed = e; });
    std::optional<hk::OptionalError> moved;
    // The accessory at index 1 is "Four", the second one added; moving it leaves "Cuisine" empty.
    home->assignAccessory(home->accessories()[1], home->roomWithIdentifier(bureau),
                          [&](hk::OptionalError e) { moved = e; });
    env.run();
    ASSERT_TRUE(renamed && !*renamed);
    ASSERT_TRUE(moved && !*moved);

    // "Zen" would sort after "Cuisine", but keeps the first place until the groups are rebuilt.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Zen", "Cuisine"}));
    EXPECT_EQ(accessoryNames(0), (std::vector<std::string>{"Lampe", "Four"}));
    EXPECT_TRUE(accessoryNames(1).empty());

    view->reloadGroups(home);
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Zen"});
}

// The groups are kept between rebuilds while nothing they follow from has changed; a rename
// alone, with every accessory where it was, must still reorder the rooms.
TEST_F(GroupingTest, ARoomRenameAloneReordersTheRoomsAtTheNextRebuild) {
    HomeBuilder builder("Maison");
    auto bureau = builder.room("Bureau");
    auto cuisine = builder.room("Cuisine");
    builder.accessory("Lampe", Category::lightbulb, bureau);
    builder.accessory("Four", Category::outlet, cuisine);
    auto home = load(builder);
    view->reloadGroups(home);
    // With nothing changed since the first call, this one lets the view keep its groups, so the
    // rename below is tested against kept groups.
    view->reloadGroups(home);
    ASSERT_EQ(groupNames(), (std::vector<std::string>{"Bureau", "Cuisine"}));

    std::optional<hk::OptionalError> renamed;
    home->roomWithIdentifier(bureau)->updateName("Zen", [&](hk::OptionalError e) { renamed = e; });
    env.run();
    ASSERT_TRUE(renamed && !*renamed);
    view->reloadGroups(home);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Cuisine", "Zen"}));
}

}  // namespace
}  // namespace Domivo
