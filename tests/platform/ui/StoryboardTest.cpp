/*
 * Checks that a storyboard description in JSON becomes connected, working screens, and that a
 * faulty description is refused with a message saying where the fault lies. The working cases load
 * the test storyboard, show its initial split screen in a window and drive it with taps, then read
 * back what the screens recorded. The faulty cases start from the same JSON, change one place in
 * memory and parse the result without showing anything. Both kinds use one class registry, which
 * resolves the class, outlet and action names found in the text.
 */
#include "UiFixture.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using namespace uitest;
using nlohmann::json;
using Lines = std::vector<std::string>;

namespace {

// Parses the file anew on each call, so one case's damage cannot leak into the next. A file that
// cannot be opened gives empty text, on which json::parse throws.
json testStoryboardJson() {
    std::ifstream in(testStoryboardPath());
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

class StoryboardTest : public UiTest {
protected:
    // Loading and parsing both take this registry, so the faulty cases are judged against the same
    // known classes as the working ones.
    std::shared_ptr<ui::ClassRegistry> registry = testRegistry();

    // Shows the storyboard's initial split screen in a window.
    ui::testing::Driver showInitial(double width = ui::Window::defaultWidth) {
        // The storyboard, split and list are kept in the fixture, so a test can look at them after
        // this function has returned the driver.
        storyboard = loadTestStoryboard(registry);
        auto root = storyboard->instantiateInitialViewController();
        split = std::dynamic_pointer_cast<ui::SplitViewController>(root);
        auto driver = ui::testing::Driver::show(root, loop(), width);
        list = driver.visible<ListScreen>();
        // Loading and first appearance write to the log too; clearing it here lets a test compare
        // the log with just what its own actions caused.
        clearLog();
        return driver;
    }

    std::shared_ptr<ui::Storyboard> storyboard;
    std::shared_ptr<ui::SplitViewController> split;
    std::shared_ptr<ListScreen> list;
};

TEST_F(StoryboardTest, ScenesNestAsDescribedAndOutletsAndActionsAreConnected) {
    auto driver = showInitial();
    ASSERT_NE(split, nullptr);
    auto panes = split->viewControllers();
    ASSERT_EQ(panes.size(), 2u);
    auto listStack = std::dynamic_pointer_cast<ui::NavigationController>(panes[0]);
    auto detailStack = std::dynamic_pointer_cast<ui::NavigationController>(panes[1]);
    // Both casts are checked before either stack is used, since a scene of another kind would give
    // a null pointer.
    ASSERT_TRUE(listStack && detailStack);
    EXPECT_EQ(listStack->topViewController(), list);
    EXPECT_FALSE(listStack->isToolbarHidden());
    auto detail = std::dynamic_pointer_cast<DetailScreen>(detailStack->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title(), "Detail");
    EXPECT_EQ(list->className(), "ListScreen");

    // Bar buttons: an action by name, and a toolbar item with an action taking no sender.
    ASSERT_TRUE(driver.tapBarButton("add"));
    EXPECT_EQ(list->adds, 1);
    // The sender must be the bar button object itself, not a copy or its name.
    EXPECT_EQ(list->lastSender, list->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(driver.tapBarButton("Refresh"));
    // The comparison covers the whole log since showInitial(), so it also shows that tapping "add"
    // wrote no line there.
    EXPECT_EQ(log(), (Lines{"List.tapRefresh"}));

    // The prototype's outlets and control actions.
    auto cell = std::dynamic_pointer_cast<ItemCell>(list->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel(), nullptr) << "a custom cell has no standard labels";
    EXPECT_EQ(cell->accessoryType(), ui::CellAccessoryType::disclosureIndicator);
    // Outlets are weak pointers: the cell's view tree owns the label, and an outlet that was never
    // connected would report itself expired.
    ASSERT_FALSE(cell->nameLabel.expired());
    EXPECT_EQ(cell->nameLabel.lock()->text(), "Beta");
    auto badge = ui::testing::Driver::find<ui::Label>(cell, "badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->textColor(), ui::Color::orange());
    EXPECT_EQ(badge->cornerRadius(), 10);
    EXPECT_EQ(badge->role(), "badge");
    ASSERT_TRUE(driver.toggle(*cell->toggle.lock(), true));
    // One slide causes two actions, a value change and a touch-up, which is why three gestures
    // leave four entries below. The value appears as 0.500000 because it is written with six
    // decimals.
    ASSERT_TRUE(driver.slide(*cell->slider.lock(), 0.5f));
    ASSERT_TRUE(driver.pickSegment(*cell->segments.lock(), 2));
    EXPECT_EQ(cell->actions, (Lines{"toggleDidChange:on", "sliderDidChange:0.500000", "sliderTouchUp:", "segDidChange:2"}));
}

TEST_F(StoryboardTest, ARowSegueHandsItsObjectOverBeforeTheDestinationAppears) {
    auto driver = showInitial();
    // Keeping the old pane alive makes the later inequality a true check for replacement, as its
    // address cannot be given to the new one.
    auto oldDetail = split->viewControllers()[1];

    ASSERT_TRUE(driver.tapRow(*list, {0, 1}));
    auto detail = driver.visible<DetailScreen>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->item(), "Beta");
    EXPECT_NE(split->viewControllers()[1], oldDetail) << "showDetail replaces the secondary";
    EXPECT_EQ(list->lastSender, list->tableView()->cellForRowAtIndexPath({0, 1})) << "the sender is the cell";
    // The destination is made, handed its object in prepareForSegue, and only then loads and appears.
    auto at = [&](const std::string& line) { return std::find(log().begin(), log().end(), line) - log().begin(); };
    const auto size = static_cast<long>(log().size());
    // This check has to come first. An absent line yields the log's size, so once viewWillAppear
    // is known to lie below it, the chain of smaller-than checks below also proves that the three
    // earlier lines are present.
    ASSERT_LT(at("Detail.viewWillAppear"), size);
    EXPECT_LT(at("List.prepareForSegue(showDetail)"), at("Detail.setItem(Beta)"));
    EXPECT_LT(at("Detail.setItem(Beta)"), at("Detail.viewDidLoad"));
    EXPECT_LT(at("Detail.viewDidLoad"), at("Detail.viewWillAppear"));
}

TEST_F(StoryboardTest, ABarButtonSeguePushesOntoTheSourceStack) {
    auto driver = showInitial();
    auto detail = driver.visible<DetailScreen>();
    // The button sits in the detail's bar, so the editor must land on the detail's own stack and
    // leave the list side alone.
    ASSERT_TRUE(driver.tapBarButton("Rename"));
    auto editor = driver.visible<EditorScreen>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(detail->navigationController()->topViewController(), editor);
    EXPECT_EQ(detail->lastSegue, "showEditor");
    EXPECT_EQ(detail->lastSender, detail->navigationItem().rightBarButtonItem());

    // The static cell's field is the screen's outlet, connected before viewDidLoad.
    EXPECT_TRUE(editor->fieldConnectedAtLoad);
    auto sections = driver.sections(*editor->tableView());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].header, "Name");
    ASSERT_EQ(sections[0].visibleRows.size(), 1u);
    // The driver is given the control the outlet points to, so the typed text also proves that the
    // outlet names the field on display.
    ASSERT_TRUE(driver.type(*editor->nameField.lock(), "Porch"));
    EXPECT_EQ(editor->nameField.lock()->text(), "Porch");

    ASSERT_TRUE(driver.goBack());
    EXPECT_EQ(detail->navigationController()->topViewController(), detail);
}

TEST_F(StoryboardTest, AnUnknownSegueIdentifierIsReportedAndNothingIsShown) {
    auto driver = showInitial();
    list->performSegueWithIdentifier("showNowhere", nullptr);
    settle();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"showNowhere\""), std::string::npos);
    // The log would also carry a prepareForSegue line, so its being empty shows that the source
    // screen was not asked to prepare.
    EXPECT_TRUE(log().empty());
}

// Each case breaks the test storyboard in one place; the load is refused with a message
// naming what is wrong.
struct BrokenCase {
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits or underscores.
    const char* name;
    // Changes the parsed document in place, before it is turned back into text for the parser.
    std::function<void(json&)> breakIt;
    std::vector<std::string> expected;  // parts of the message
};

// Adds a parameter to the fixture above, which supplies the registry; the storyboard, split and
// list stay null here because nothing is shown.
class StoryboardErrorTest : public StoryboardTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(StoryboardErrorTest, IsRefusedWithAMessageNamingTheFault) {
    json doc = testStoryboardJson();
    GetParam().breakIt(doc);
    // The name passed last is not opened; it serves as the label with which messages begin.
    auto loaded = ui::Storyboard::parse(doc.dump(), registry, "Test.storyboard.json");
    EXPECT_FALSE(loaded);
    // rfind with position 0 finds the text at the very start or not at all, so the message must
    // begin with the file label and not merely contain it.
    EXPECT_EQ(loaded.error().rfind("Test.storyboard.json: ", 0), 0u) << loaded.error();
    for (const auto& part : GetParam().expected) EXPECT_NE(loaded.error().find(part), std::string::npos) << loaded.error();
}

// Returns a reference into the document, so assignments through it change the caller's copy. With
// a mutable json, operator[] creates a missing key instead of failing, so a path that no longer
// fits the storyboard would add a stray entry rather than break a real one.
json& prototype(json& doc) {
    return doc["scenes"]["list"]["table"]["prototypes"][0];
}

// Each entry pairs one change with the message parts it must cause, usually the path to the spot
// and the offending name. Most of them replace a name with one that does not exist. Others keep
// the name valid but misplace it, such as a switch put into the outlet for a label. The duplicate
// case appends a copy of the first prototype, so its identifier occurs twice, and the misspelled
// key is added beside the correct one, so unknown keys must be refused and not skipped. The
// closing lambda takes the test names from the entries.
INSTANTIATE_TEST_SUITE_P(
    Storyboard, StoryboardErrorTest,
    ::testing::Values(
        BrokenCase{"unknownSceneClass", [](json& d) { d["scenes"]["list"]["class"] = "LostScreen"; },
                   {"scenes.list", "unknown class \"LostScreen\""}},
        BrokenCase{"unknownCellClass", [](json& d) { prototype(d)["class"] = "LostCell"; },
                   {"prototypes[0]", "unknown class \"LostCell\""}},
        BrokenCase{"cellClassIsAScreen", [](json& d) { prototype(d)["class"] = "ListScreen"; },
                   {"\"ListScreen\" is no table cell"}},
        BrokenCase{"sceneClassIsACell", [](json& d) { d["scenes"]["list"]["class"] = "ItemCell"; },
                   {"\"ItemCell\" is no screen"}},
        BrokenCase{"unknownCellOutlet", [](json& d) { prototype(d)["subviews"][0]["outlet"] = "titleLabel"; },
                   {"subviews[0]", "unknown outlet \"titleLabel\" of class \"ItemCell\""}},
        BrokenCase{"outletOfTheWrongType", [](json& d) { prototype(d)["subviews"][2]["outlet"] = "nameLabel"; },
                   {"the outlet \"nameLabel\" of class \"ItemCell\" cannot hold a switch"}},
        BrokenCase{"unknownBarButtonOutlet",
                   [](json& d) { d["scenes"]["detail"]["navigationItem"]["rightBarButtonItems"][0]["outlet"] = "button"; },
                   {"unknown outlet \"button\" of class \"DetailScreen\""}},
        BrokenCase{"unknownControlAction",
                   [](json& d) { prototype(d)["subviews"][2]["actions"][0]["action"] = "flip:"; },
                   {"unknown action \"flip:\" of class \"ItemCell\""}},
        BrokenCase{"unknownBarButtonAction",
                   [](json& d) { d["scenes"]["list"]["navigationItem"]["rightBarButtonItems"][0]["action"] = "tapPlus:"; },
                   {"unknown action \"tapPlus:\" of class \"ListScreen\""}},
        BrokenCase{"unknownInitialScene", [](json& d) { d["initialScene"] = "start"; }, {"unknown scene \"start\""}},
        BrokenCase{"unknownRootScene", [](json& d) { d["scenes"]["listStack"]["root"] = "lists"; },
                   {"scenes.listStack", "unknown scene \"lists\""}},
        BrokenCase{"unknownSecondaryScene", [](json& d) { d["scenes"]["split"]["secondary"] = "details"; },
                   {"unknown scene \"details\""}},
        BrokenCase{"unknownSegueDestination", [](json& d) { d["scenes"]["list"]["segues"][0]["destination"] = "far"; },
                   {"segues.showDetail", "unknown scene \"far\""}},
        BrokenCase{"unknownSegueSourcePrototype",
                   [](json& d) { d["scenes"]["list"]["segues"][0]["source"]["prototype"] = "RowCell"; },
                   {"unknown cell prototype \"RowCell\""}},
        BrokenCase{"unknownSegueSourceBarButton",
                   [](json& d) { d["scenes"]["detail"]["segues"][0]["source"]["barButton"] = "edit"; },
                   {"unknown bar button \"edit\""}},
        BrokenCase{"unknownSegueKind", [](json& d) { d["scenes"]["list"]["segues"][0]["kind"] = "modal"; },
                   {"unknown segue kind \"modal\""}},
        BrokenCase{"duplicateReuseIdentifier",
                   [](json& d) { d["scenes"]["list"]["table"]["prototypes"].push_back(prototype(d)); },
                   {"the reuse identifier \"ItemCell\" is used twice"}},
        BrokenCase{"misspelledKey",
                   [](json& d) { d["scenes"]["list"]["navigationItem"]["rightBarButtonItem"] = json::array(); },
                   {"scenes.list.navigationItem", "unknown key \"rightBarButtonItem\""}},
        BrokenCase{"unknownColour", [](json& d) { prototype(d)["subviews"][1]["textColor"] = "orang"; },
                   {"unknown colour \"orang\""}},
        BrokenCase{"unknownRole", [](json& d) { prototype(d)["subviews"][0]["role"] = "heading"; },
                   {"unknown role \"heading\""}},
        BrokenCase{"wrongValueType", [](json& d) { d["scenes"]["list"]["title"] = 3; }, {"scenes.list.title", "must be a text"}}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Reading a storyboard makes nothing: what an outlet may hold is answered from the types
// alone, and objects come into being only when a scene is instantiated.
TEST_F(StoryboardTest, ReadingAStoryboardMakesNoObject) {
    const std::string text = testStoryboardJson().dump();
    // Object ids count upwards, so a view made before and one made after enclose the parse. If
    // reading made a single object, the second id would be before + 2 instead of before + 1.
    auto before = std::make_shared<ui::View>()->objectId();
    auto loaded = ui::Storyboard::parse(text, registry, "Test.storyboard.json");
    auto after = std::make_shared<ui::View>()->objectId();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(after, before + 1) << "objects were made while reading";
}

TEST_F(StoryboardTest, TextThatIsNoJsonIsRefused) {
    // The text stops after a key, so it fails as JSON before its contents as a storyboard matter.
    auto loaded = ui::Storyboard::parse("{ \"scenes\": ", registry, "Broken.json");
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("Broken.json: not valid JSON"), std::string::npos) << loaded.error();
    // A file that cannot be read comes back as an error value naming the path, in the same way as
    // a parse error.
    auto missing = ui::Storyboard::loadFile("/nonexistent/Main.storyboard.json", registry);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/Main.storyboard.json"), std::string::npos);
}

}  // namespace
