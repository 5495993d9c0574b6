/*
 * Drives modal presentation from request to answer: alerts, an action sheet and the accessory
 * set-up sheet are presented over a titled screen in a navigation stack, then typed into and
 * answered by action title. A presentation takes effect on a later turn of the loop, so a test
 * presents, calls driver->settle(), and only then looks at driver->alert() or answers it. Refused
 * requests show up in the fixture's warnings, while the log would reveal the screen below being
 * disturbed.
 */
#include "UiFixture.h"

#include "platform/ui/AccessorySetupSheet.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

using namespace uitest;

namespace {

class AlertTest : public UiTest {
protected:
    // The log is cleared last, after the stack has been shown, so a line found in it later comes
    // from the test body and not from the first appearance of Home.
    AlertTest() {
        screen = std::make_shared<RecordingScreen>();
        screen->setTitle("Home");
        stack = ui::NavigationController::withRootViewController(screen);
        driver = std::make_unique<ui::testing::Driver>(ui::testing::Driver::show(stack, loop()));
        clearLog();
    }
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::unique_ptr<ui::testing::Driver> driver;
};

TEST_F(AlertTest, TheTextTypedReachesTheHandlerAfterTheAlertIsGone) {
    auto alert = ui::AlertController::withTitle("Add a Home", "Create a home to work with.", ui::AlertControllerStyle::alert);
    alert->addTextField([](ui::TextField& field) { field.setPlaceholder("Name"); });
    std::optional<std::string> received;
    bool stillPresented = true;
    // The handler reaches its alert through a weak pointer, because a strong capture would let the
    // alert, its action and the handler keep one another alive. The lock succeeds there since the
    // test's own `alert` still owns the controller.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::withTitle("Create", ui::AlertActionStyle::defaultStyle, [&](ui::AlertAction&) {
        auto a = weakAlert.lock();
        received = a->textFields().front()->text();
        // Sampled inside the handler, as a check made after answerAlert could not tell whether the
        // alert left before or after the handler ran. The flag starts as true, so a handler that
        // never ran fails the test too.
        stillPresented = screen->presentedViewController() != nullptr;
    }));
    bool completed = false;
    screen->presentViewController(alert, true, [&] { completed = true; });
    EXPECT_FALSE(completed) << "the completion runs on a later turn";
    driver->settle();
    EXPECT_TRUE(completed);
    ASSERT_EQ(driver->alert(), alert);
    EXPECT_EQ(alert->textFields().at(0)->placeholder(), "Name");
    EXPECT_EQ(alert->textFields().at(0)->text(), "") << "a field's text starts empty, never absent";
    EXPECT_TRUE(alert->isAppearing());
    EXPECT_TRUE(screen->isAppearing()) << "an alert does not take the screen off";

    ASSERT_TRUE(driver->typeInAlert(0, "Beach House"));
    ASSERT_TRUE(driver->answerAlert("Create"));
    EXPECT_EQ(received, "Beach House");
    EXPECT_FALSE(stillPresented);
    EXPECT_EQ(driver->alert(), nullptr);
    EXPECT_FALSE(alert->isAppearing());
    EXPECT_TRUE(log().empty()) << "the screen below never disappeared";
}

TEST_F(AlertTest, ASecondPresentationIsRefusedWhileOneIsShown) {
    auto first = ui::AlertController::withTitle("First", std::nullopt, ui::AlertControllerStyle::alert);
    first->addAction(ui::AlertAction::withTitle("OK", ui::AlertActionStyle::defaultStyle));
    auto second = ui::AlertController::withTitle("Second", std::nullopt, ui::AlertControllerStyle::alert);
    screen->presentViewController(first, true);
    bool secondCompleted = false;
    // The second request goes through the stack and not the screen, with no settle in between, so
    // the refusal covers the whole hierarchy and not just the controller that presented first.
    stack->presentViewController(second, true, [&] { secondCompleted = true; });
    driver->settle();
    EXPECT_EQ(driver->alert(), first) << "presented from the hierarchy's top, refused while it presents";
    // A refused presentation never runs its completion; the one warning is its only trace, so code
    // must not wait on that completion.
    EXPECT_FALSE(secondCompleted);
    EXPECT_EQ(warnings.size(), 1u);
    // A title that matches no action returns false and leaves the alert up, which the next answer
    // relies on.
    EXPECT_FALSE(driver->answerAlert("Cancel")) << "no such action";
    EXPECT_TRUE(driver->answerAlert("OK"));
    EXPECT_EQ(driver->alert(), nullptr);
}

TEST_F(AlertTest, AnActionSheetHoldsManyActionsAndNoTextFields) {
    auto sheet = ui::AlertController::withTitle("Pick", std::nullopt, ui::AlertControllerStyle::actionSheet);
    // On an action sheet this adds nothing and leaves one warning behind.
    sheet->addTextField();
    EXPECT_TRUE(sheet->textFields().empty());
    EXPECT_EQ(warnings.size(), 1u);
    std::string picked;
    for (int i = 0; i < 40; ++i) {
        auto title = "Accessory " + std::to_string(i);
        // `title` is copied because it dies with each pass of the loop, long before the handler
        // runs; `picked` outlives the sheet's answer and can be held by reference.
        sheet->addAction(ui::AlertAction::withTitle(title, ui::AlertActionStyle::defaultStyle,
                                                    [&picked, title](ui::AlertAction&) { picked = title; }));
    }
    screen->presentViewController(sheet, true);
    driver->settle();
    ASSERT_TRUE(driver->answerAlert("Accessory 37"));
    EXPECT_EQ(picked, "Accessory 37");
}

// The accessory set-up sheet, answered step by step.
struct SetupCase {
    // Becomes the suffix of the generated test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    std::vector<std::string> rooms;
    std::vector<std::pair<std::string, std::string>> steps;  // {alert title, action}; "type:..." types into the field
    // Empty when the sheet is cancelled, at whichever step that happens.
    std::optional<ui::AccessorySetupSheet::Choice> expected;
};

// The parameter interface is added separately because AlertTest already brings in the test base
// class; TestWithParam would bring in a second one.
class SetupSheetTest : public AlertTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupSheetTest, HandsTheChoiceBackOnce) {
    const auto& c = GetParam();
    // A list and not a single optional, so a callback that runs twice, or not at all, fails the
    // size check below.
    std::vector<std::optional<ui::AccessorySetupSheet::Choice>> results;
    ui::AccessorySetupSheet::present(screen, {{"Lamp", "Lightbulb, code 111-22-333"}, {"Plug", "Outlet, code 031-45-154"}},
                                     c.rooms, [&](auto choice) { results.push_back(choice); });
    driver->settle();
    // Nothing settles the loop here between steps, so the next alert has to be up by the time the
    // driver's call returns.
    for (const auto& [title, action] : c.steps) {
        ASSERT_NE(driver->alert(), nullptr) << "waiting for " << title;
        EXPECT_EQ(driver->alert()->title(), title);
        // rfind at position 0 is a prefix test: "type:031-45-154" types "031-45-154". Typing
        // leaves the alert in place, which is why the case everyStep names "Set-up Code" twice,
        // once to type and once to press Next.
        if (action.rfind("type:", 0) == 0) {
            ASSERT_TRUE(driver->typeInAlert(0, action.substr(5)));
        } else {
            ASSERT_TRUE(driver->answerAlert(action)) << action;
        }
    }
    EXPECT_EQ(driver->alert(), nullptr);
    ASSERT_EQ(results.size(), 1u);
    // Presence is compared first, and fatally, so the fields below are read only when both sides
    // hold a choice.
    ASSERT_EQ(results[0].has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(results[0]->candidate, c.expected->candidate);
        EXPECT_EQ(results[0]->setupCode, c.expected->setupCode);
        EXPECT_EQ(results[0]->room, c.expected->room);
    }
}

// A choice holds positions counted from 0. In everyStep, Plug is the second candidate and Kitchen
// the second room, giving 1 and 1. In noRoomsOffered the room question is skipped, so the steps
// end at Next and the room stays absent.
INSTANTIATE_TEST_SUITE_P(
    Setup, SetupSheetTest,
    ::testing::Values(
        SetupCase{"everyStep",
                  {"Default Room", "Kitchen"},
                  {{"Add Accessory", "Plug"}, {"Set-up Code", "type:031-45-154"}, {"Set-up Code", "Next"},
                   {"Choose a Room", "Kitchen"}},
                  ui::AccessorySetupSheet::Choice{1, "031-45-154", 1}},
        SetupCase{"noRoomsOffered", {}, {{"Add Accessory", "Lamp"}, {"Set-up Code", "Next"}},
                  ui::AccessorySetupSheet::Choice{0, "", std::nullopt}},
        SetupCase{"cancelledAtTheStart", {"Kitchen"}, {{"Add Accessory", "Cancel"}}, std::nullopt},
        SetupCase{"cancelledAtTheCode", {"Kitchen"}, {{"Add Accessory", "Lamp"}, {"Set-up Code", "Cancel"}}, std::nullopt},
        SetupCase{"cancelledAtTheRoom",
                  {"Kitchen"},
                  {{"Add Accessory", "Lamp"}, {"Set-up Code", "Next"}, {"Choose a Room", "Cancel"}},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

// The screen is already presenting, so the set-up sheet cannot appear. The caller still gets
// exactly one answer, an empty choice just like a cancel, and the alert that was in the way stays
// up.
TEST_F(AlertTest, TheSetupSheetAnswersCancelledLaterWhenItCannotBeShown) {
    auto busy = ui::AlertController::withTitle("Busy", std::nullopt, ui::AlertControllerStyle::alert);
    screen->presentViewController(busy, false);
    driver->settle();
    int calls = 0;
    bool cancelled = false;
    ui::AccessorySetupSheet::present(screen, {{"Lamp", ""}}, {}, [&](auto choice) {
        ++calls;
        cancelled = !choice;
    });
    EXPECT_EQ(calls, 0) << "never inside the call";
    driver->settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(driver->alert(), busy);
}

}  // namespace
