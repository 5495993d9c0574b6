#pragma once

// Screens and cells for the toolkit's tests: each records its life-cycle calls in one
// shared log, so a test can assert the order of calls across screens.

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SplitViewControllerDelegate.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Responder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

// The calls recorded since the last clear, as "name.call(argument)".
std::vector<std::string>& log();
void clearLog();
std::string nameOf(const std::shared_ptr<ui::ViewController>& screen);

// Records every life-cycle call of a screen class under the screen's title.
template <class Base>
class Recording : public Base {
public:
    std::string name() const { return this->title().value_or(std::string(this->kind())); }
    void viewDidLoad() override {
        Base::viewDidLoad();
        log().push_back(name() + ".viewDidLoad");
    }
    void viewWillAppear(bool animated) override {
        Base::viewWillAppear(animated);
        log().push_back(name() + ".viewWillAppear");
    }
    void viewDidAppear(bool animated) override {
        Base::viewDidAppear(animated);
        log().push_back(name() + ".viewDidAppear");
    }
    void viewWillDisappear(bool animated) override {
        Base::viewWillDisappear(animated);
        log().push_back(name() + ".viewWillDisappear");
    }
    void viewDidDisappear(bool animated) override {
        Base::viewDidDisappear(animated);
        log().push_back(name() + ".viewDidDisappear");
    }
    void willMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) override {
        Base::willMoveToParentViewController(parent);
        log().push_back(name() + ".willMove(" + nameOf(parent) + ")");
    }
    void didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) override {
        Base::didMoveToParentViewController(parent);
        log().push_back(name() + ".didMove(" + nameOf(parent) + ")");
    }
};

using RecordingScreen = Recording<ui::ViewController>;
using RecordingStack = Recording<ui::NavigationController>;

// A row of the list: a name, and controls that report to the cell.
class ItemCell : public ui::TableViewCell {
public:
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Switch> toggle;
    std::weak_ptr<ui::Slider> slider;
    std::weak_ptr<ui::SegmentedControl> segments;
    std::vector<std::string> actions;  // "toggleDidChange:on" ...

    void toggleDidChange(std::shared_ptr<ui::Switch> sender);
    void sliderDidChange(std::shared_ptr<ui::Slider> sender);
    void sliderTouchUp(std::shared_ptr<ui::Object> sender);
    void segDidChange(std::shared_ptr<ui::SegmentedControl> sender);
};

// The list pane: one section of named items; a row opens the item in the detail pane.
class ListScreen : public Recording<ui::TableViewController> {
public:
    std::vector<std::string> items{"Alpha", "Beta", "Gamma"};
    int adds = 0;
    int cellRequests = 0;
    std::shared_ptr<ui::Object> lastSender;

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(items.size()); }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int) override { return "Items"; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    void commitEditingStyle(ui::TableView& table, ui::EditingStyle style, ui::IndexPath path) override;
    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

    void tapAdd(std::shared_ptr<ui::Object> sender);
    void tapRefresh();
};

// The detail pane: shows one item (none in the placeholder).
class DetailScreen : public Recording<ui::TableViewController> {
public:
    std::optional<std::string> item() const { return item_; }
    void setItem(std::optional<std::string> item);
    std::shared_ptr<ui::Object> lastSender;
    std::optional<std::string> lastSegue;

    int numberOfRowsInSection(ui::TableView&, int) override { return item_ ? 1 : 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    void prepareForSegue(ui::StoryboardSegue& segue, std::shared_ptr<ui::Object> sender) override;

private:
    std::optional<std::string> item_;
};

// A name editor made of one static cell with a text field.
class EditorScreen : public Recording<ui::TableViewController> {
public:
    std::weak_ptr<ui::TextField> nameField;
    bool fieldConnectedAtLoad = false;
    void viewDidLoad() override;
};

// The application delegate of the tests: wires the split screen as the application does.
class TestAppDelegate : public ui::Responder, public ui::ApplicationDelegate, public ui::SplitViewControllerDelegate {
public:
    bool dropSecondary = true;  // the collapse answer
    int collapseQuestions = 0;
    bool didFinishLaunchingWithOptions(ui::Application& app, const ui::LaunchOptions& options) override;
    bool collapseSecondaryViewController(ui::SplitViewController& split, std::shared_ptr<ui::ViewController> secondary,
                                         std::shared_ptr<ui::ViewController> primary) override;
};

// A registry with the test classes.
std::shared_ptr<ui::ClassRegistry> testRegistry();
// The storyboard of test scenes (tests/platform/ui/TestStoryboard.json).
std::string testStoryboardPath();
std::shared_ptr<ui::Storyboard> loadTestStoryboard(const std::shared_ptr<ui::ClassRegistry>& registry);

}  // namespace uitest
