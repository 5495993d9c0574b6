/*
 * Drives the name editor without a storyboard: the fixture wires in a text field and a recording
 * delegate by hand, and the tests call its view and return-key methods directly. Loading the view
 * copies the name into the field, disappearing passes the field's text to the delegate, and the
 * return key pops the editor from its navigation stack. The stack test drains the run loop before
 * it compares the controllers.
 */
#include "inspection/NameEditor.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

namespace Domivo {
namespace {

class RecordingDelegate : public NameEditDelegate {
public:
    void didEditName(const std::string& text) override { received.push_back(text); }
    std::vector<std::string> received;
};

class NameEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor->nameField = field;
        editor->delegate = delegate;
    }

    // Members are destroyed in reverse order, so the loop, declared first, outlives the scope that
    // refers to it and the editor objects built after it.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope mainLoop{loop};
    std::shared_ptr<NameEditor> editor = std::make_shared<NameEditor>();
    std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(NameEditorTest, ShowsTheNameItWasGivenOrAnEmptyField) {
    editor->name = "Lampe";
    editor->loadViewIfNeeded();
    EXPECT_EQ(field->text(), "Lampe");

    auto unnamed = std::make_shared<NameEditor>();
    auto unnamedField = std::make_shared<ui::TextField>();
    // The old text makes the check count: an editor without a name has to overwrite the field, not
    // just leave it alone.
    unnamedField->setText("left over");
    unnamed->nameField = unnamedField;
    unnamed->loadViewIfNeeded();
    EXPECT_EQ(unnamedField->text(), "");
}

TEST_F(NameEditorTest, LeavingHandsTheTextOverExactlyAsItStands) {
    editor->name = "Lampe";
    editor->loadViewIfNeeded();
    editor->viewWillDisappear(true);  // untouched: the unchanged name
    for (const std::string text : {"", "  Lampe du salon  ", "Lampe"}) {
        field->setText(text);
        editor->viewWillDisappear(true);
    }
    // Four departures give four entries: nothing is trimmed, an empty text is sent too, and an
    // unchanged name is not held back.
    EXPECT_EQ(delegate->received, (std::vector<std::string>{"Lampe", "", "  Lampe du salon  ", "Lampe"}));
}

TEST_F(NameEditorTest, NothingIsSentOnceTheDelegateIsGone) {
    editor->loadViewIfNeeded();
    field->setText("Lampe");
    std::weak_ptr<RecordingDelegate> watch = delegate;
    delegate.reset();
    // Resetting the fixture's pointer must destroy the delegate, which shows that the editor does
    // not keep it alive.
    ASSERT_TRUE(watch.expired());
    editor->viewWillDisappear(false);  // nothing to call, nothing fails
    SUCCEED();
}

TEST_F(NameEditorTest, TheReturnKeyLeavesTheEditorOnlyFromTheTopOfItsStack) {
    auto below = std::make_shared<ui::ViewController>();
    auto navigation = ui::NavigationController::withRootViewController(below);
    navigation->pushViewController(editor, false);
    loop.runUntilIdle();

    editor->nameFieldDidReturn(field);
    loop.runUntilIdle();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{below}));

    // A late second return (the editor already left) pops nothing more.
    editor->nameFieldDidReturn(field);
    loop.runUntilIdle();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{below}));
}

}  // namespace
}  // namespace Domivo
