/*
 * Launches a whole application from a configuration and checks what launch hands back: a running
 * application with its delegate and window, or an error text. The delegate is called inside
 * launch, but screens load only when the loop runs, so the tests look at the state once before
 * settle() and again after it.
 */
#include "UiFixture.h"

#include "platform/ui/Application.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

using namespace uitest;

namespace {

class ApplicationTest : public UiTest {
protected:
    // Builds a configuration that launches; the failure cases start from it and spoil a single
    // field each.
    ui::Application::Configuration config(double width = 0) {
        ui::Application::Configuration c;
        c.storyboard = testStoryboardPath();
        c.registry = testRegistry();
        c.delegateClassName = "TestAppDelegate";
        c.windowWidth = width;
        return c;
    }
};

TEST_F(ApplicationTest, LaunchCallsTheDelegateBeforeAnyScreenLoads) {
    auto launched = ui::Application::launch(config());
    // Fatal, because value() below may only be read from a launch that succeeded.
    ASSERT_TRUE(launched) << launched.error();
    auto app = launched.value();
    EXPECT_EQ(ui::Application::shared(), app);
    ASSERT_NE(app->delegate(), nullptr);
    EXPECT_EQ(app->delegate()->window(), app->window());
    EXPECT_TRUE(app->window()->isVisible());
    EXPECT_EQ(log().back(), "AppDelegate.didFinishLaunching") << "nothing has loaded yet";

    settle();
    // Gives the position of a line's first occurrence, or the log's size if it is missing: in a
    // log of 5 lines an absent one yields 5. The comparisons with size() are thus presence checks,
    // and the first comparison needs them, since a missing List.viewDidLoad would satisfy it as
    // well.
    auto at = [&](const std::string& line) { return std::find(log().begin(), log().end(), line) - log().begin(); };
    EXPECT_LT(at("AppDelegate.didFinishLaunching"), at("List.viewDidLoad"));
    EXPECT_LT(at("List.viewDidLoad"), static_cast<long>(log().size()));
    EXPECT_LT(at("Detail.viewWillAppear"), static_cast<long>(log().size()));
}

TEST_F(ApplicationTest, ANarrowLaunchCollapsesOnceTheDelegateIsInPlace) {
    auto launched = ui::Application::launch(config(390));
    ASSERT_TRUE(launched) << launched.error();
    auto delegate = std::dynamic_pointer_cast<TestAppDelegate>(launched.value()->delegate());
    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(launched.value()->window()->rootViewController());
    EXPECT_TRUE(split->isCollapsed());
    // Read before settle(), so both the collapse and the one question to the delegate belong to
    // launch itself.
    EXPECT_EQ(delegate->collapseQuestions, 1);
    settle();
    EXPECT_EQ(std::count(log().begin(), log().end(), "Detail.viewDidLoad"), 0) << "the dropped placeholder never loads";
}

TEST_F(ApplicationTest, ALaunchThatCannotStartSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(ui::Application::Configuration&)> change;
        const char* reason;
    };
    // Each reason is searched for as a part of the error text, so the wording around it may change
    // without breaking the case.
    const std::vector<Case> cases{
        {"unknownDelegate", [](auto& c) { c.delegateClassName = "NoDelegate"; }, "unknown application delegate class \"NoDelegate\""},
        {"delegateOfTheWrongKind", [](auto& c) { c.delegateClassName = "ListScreen"; }, "\"ListScreen\" is no application delegate"},
        {"missingStoryboard", [](auto& c) { c.storyboard = "/nonexistent/Main.storyboard.json"; }, "/nonexistent/Main.storyboard.json"},
        // No process-wide registry stands behind a launch: the classes are those it is given.
        {"noRegistryGiven", [](auto& c) { c.registry = nullptr; }, "unknown application delegate class \"TestAppDelegate\""},
    };
    for (const auto& c : cases) {
        auto cfg = config();
        c.change(cfg);
        auto launched = ui::Application::launch(cfg);
        EXPECT_FALSE(launched) << c.name;
        EXPECT_NE(launched.error().find(c.reason), std::string::npos) << c.name << ": " << launched.error();
    }
}

}  // namespace
