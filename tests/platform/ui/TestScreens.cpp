/*
 * Gives the toolkit tests a set of screens, a cell and an application delegate that note what is
 * done to them, and loads the storyboard that uses them. testRegistry ties class, outlet and
 * action names to these types, and loadTestStoryboard hands that registry to the storyboard
 * loader. From then on the toolkit calls in: segues, collapse questions and item changes go to the
 * shared log, while cell actions and plain taps stay in fields of the object. The log lasts as
 * long as the process, so a test that compares it has to start from clearLog.
 */
#include "TestScreens.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace uitest {

// The vector is built on first use and returned by reference, so callers append to and clear the
// one copy. There is no lock around it.
std::vector<std::string>& log() {
    static std::vector<std::string> lines;
    return lines;
}

void clearLog() {
    log().clear();
}

// A null screen is a normal input: leaving a parent is recorded as willMove(null). A screen
// without a title goes by its kind.
std::string nameOf(const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen) return "null";
    return screen->title().value_or(std::string(screen->kind()));
}

void ItemCell::toggleDidChange(std::shared_ptr<ui::Switch> sender) {
    actions.push_back(std::string("toggleDidChange:") + (sender->isOn() ? "on" : "off"));
}

void ItemCell::sliderDidChange(std::shared_ptr<ui::Slider> sender) {
    // std::to_string writes a floating-point value with six decimals, so 0.5 would be recorded as
    // sliderDidChange:0.500000.
    actions.push_back("sliderDidChange:" + std::to_string(sender->value()));
}

void ItemCell::sliderTouchUp(std::shared_ptr<ui::Object>) {
    actions.push_back("sliderTouchUp:");
}

void ItemCell::segDidChange(std::shared_ptr<ui::SegmentedControl> sender) {
    actions.push_back("segDidChange:" + std::to_string(sender->selectedSegmentIndex()));
}

std::shared_ptr<ui::TableViewCell> ListScreen::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    // Counted before the dequeue, so the number covers requests, whatever cell comes back.
    ++cellRequests;
    auto cell = table.dequeueReusableCellWithIdentifier("ItemCell", path);
    // A cell of another class, or one whose label is gone, is returned unfilled. The row must be
    // below items.size(), as the index is not checked.
    if (auto item = std::dynamic_pointer_cast<ItemCell>(cell)) {
        if (auto label = item->nameLabel.lock()) label->setText(items[static_cast<std::size_t>(path.row)]);
    }
    return cell;
}

// Removes the row's item first and reloads after, because the table takes its row count from
// items. Removing row 1 of Alpha, Beta, Gamma leaves Alpha, Gamma. Other editing styles change
// nothing.
void ListScreen::commitEditingStyle(ui::TableView& table, ui::EditingStyle style, ui::IndexPath path) {
    if (style != ui::EditingStyle::remove) return;
    items.erase(items.begin() + path.row);
    table.reloadData();
}

void ListScreen::prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) {
    lastSender = sender;
    // Logged ahead of the early returns, so segues that pass no item on are recorded too.
    log().push_back("List.prepareForSegue(" + segue.identifier().value_or("") + ")");
    // A segue without an identifier also compares unequal and stops here.
    if (segue.identifier() != "showDetail") return;
    auto selected = tableView()->indexPathForSelectedRow();
    // The segue leads to a navigation controller, so the detail screen is looked up as the top of
    // its stack.
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(segue.destinationViewController());
    auto detail = stack ? std::dynamic_pointer_cast<DetailScreen>(stack->topViewController()) : nullptr;
    // Without a selected row the detail screen keeps the item it had, and setItem leaves no line
    // in the log.
    if (!selected || !detail) return;
    detail->setItem(items[static_cast<std::size_t>(selected->row)]);
}

void ListScreen::tapAdd(std::shared_ptr<ui::Object> sender) {
    ++adds;
    lastSender = sender;
}

// Takes no sender, unlike tapAdd, so the registry gets an action of either shape.
void ListScreen::tapRefresh() {
    log().push_back("List.tapRefresh");
}

void DetailScreen::setItem(std::optional<std::string> item) {
    item_ = std::move(item);
    // Reads item_ because the parameter has been moved from. An empty item is logged as
    // setItem(none).
    log().push_back(name() + ".setItem(" + item_.value_or("none") + ")");
}

std::shared_ptr<ui::TableViewCell> DetailScreen::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("MoreCell", path);
    // The table has a row only while item_ is set, so the label normally gets a real text here.
    if (auto label = cell->textLabel()) label->setText(item_);
    return cell;
}

void DetailScreen::prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) {
    lastSender = sender;
    // Keeps a missing identifier as an empty optional, whereas the log line below turns it into an
    // empty string.
    lastSegue = segue.identifier();
    log().push_back(name() + ".prepareForSegue(" + segue.identifier().value_or("") + ")");
}

void EditorScreen::viewDidLoad() {
    Recording<ui::TableViewController>::viewDidLoad();
    // Samples the outlet at load time, so a test can tell a field connected before viewDidLoad
    // from one connected later.
    fieldConnectedAtLoad = !nameField.expired();
}

// Puts the split view's display mode button on the last pane's top screen and makes this object
// the split view's delegate. A root that is not a split view, or a last pane without a filled
// navigation stack, is left alone, and the launch still reports success. The window must exist by
// now, and a split view must have at least one pane.
bool TestAppDelegate::didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) {
    log().push_back("AppDelegate.didFinishLaunching");
    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(window()->rootViewController());
    if (!split) return true;
    auto last = split->viewControllers().back();
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(last);
    if (!stack || !stack->topViewController()) return true;
    stack->topViewController()->navigationItem().setLeftBarButtonItem(split->displayModeButtonItem());
    split->setDelegate(std::static_pointer_cast<TestAppDelegate>(shared_from_this()));
    return true;
}

bool TestAppDelegate::collapseSecondaryViewController(ui::SplitViewController&, std::shared_ptr<ui::ViewController> secondary,
                                                      std::shared_ptr<ui::ViewController>) {
    ++collapseQuestions;
    log().push_back("AppDelegate.collapse(" + nameOf(secondary) + ")");
    // The answer is whatever the test put in dropSecondary. It is true unless changed.
    return dropSecondary;
}

// Builds a new registry on each call. The strings are the names the storyboard refers to, so
// renaming one here means renaming it there. Action names keep their trailing colon even where the
// method takes no sender, as with tapRefresh.
std::shared_ptr<ui::ClassRegistry> testRegistry() {
    auto registry = ui::ClassRegistry::make();
    registry->add<ListScreen>("ListScreen").action("tapAdd:", &ListScreen::tapAdd).action("tapRefresh:", &ListScreen::tapRefresh);
    registry->add<DetailScreen>("DetailScreen");
    registry->add<EditorScreen>("EditorScreen").outlet("nameField", &EditorScreen::nameField);
    registry->add<RecordingStack>("RecordingStack");
    registry->add<ItemCell>("ItemCell")
        .outlet("nameLabel", &ItemCell::nameLabel)
        .outlet("toggle", &ItemCell::toggle)
        .outlet("slider", &ItemCell::slider)
        .outlet("segments", &ItemCell::segments)
        .action("toggleDidChange:", &ItemCell::toggleDidChange)
        .action("sliderDidChange:", &ItemCell::sliderDidChange)
        .action("sliderTouchUp:", &ItemCell::sliderTouchUp)
        .action("segDidChange:", &ItemCell::segDidChange);
    registry->add<TestAppDelegate>("TestAppDelegate");
    return registry;
}

std::string testStoryboardPath() {
    // The std::string wrapper is needed because two string literals cannot be joined with +.
    return std::string(DOMIVO_UI_TEST_DIR) + "/TestStoryboard.json";
}

std::shared_ptr<ui::Storyboard> loadTestStoryboard(const std::shared_ptr<ui::ClassRegistry>& registry) {
    auto loaded = ui::Storyboard::loadFile(testStoryboardPath(), registry);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function that returns one. Callers therefore have to handle a null storyboard.
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? *loaded : nullptr;
}

}  // namespace uitest
