#pragma once

#include "platform/base/Result.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Responder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class ClassRegistry;
class Storyboard;
class Window;

// The running application: its delegate, its window and its storyboard.
//
// launch() does what a native application main does before the loop runs: makes the
// delegate, loads the storyboard, puts its initial screen as the root of a new window,
// hands the window to the delegate, calls didFinishLaunchingWithOptions, then makes the
// window visible (the screens appear on the loop's next turn). run() runs the main loop.
// Tests launch with a manual-clock loop installed and never call run().
class Application : public Responder {
public:
    struct Configuration {
        std::filesystem::path storyboard;  // empty: resources::path("Main.storyboard.json")
        std::string delegateClassName;     // made by the registry ...
        std::function<std::shared_ptr<ApplicationDelegate>()> delegateFactory;  // ... or by this
        std::shared_ptr<ClassRegistry> registry;  // null: the toolkit's classes only
        double windowWidth = 0;                   // 0: Window::defaultWidth
    };

    // The launched application, or why the launch failed (naming the file, class, scene ...).
    using Launched = base::Result<std::shared_ptr<Application>>;

    // Needs a main loop (runloop::MainLoopScope). The launched application becomes shared().
    static Launched launch(Configuration configuration);
    // The launched application, or nullptr.
    static std::shared_ptr<Application> shared();

    Application() = default;
    ~Application() override;

    std::string_view kind() const override { return "application"; }

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    std::shared_ptr<Window> window() const { return window_; }
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }

    // A new scene: a window of `width` points (0: Window::defaultWidth) with its own copy of
    // the storyboard's initial screen, wired by the delegate (sceneWillConnect) and made
    // visible. The caller owns it: the scene's screens live as long as the window. Null
    // when the storyboard cannot make its initial screen.
    std::shared_ptr<Window> openScene(double width = 0);

    // Runs the main loop until it is stopped. Returns 0.
    int run();

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<Object> delegateObject_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Storyboard> storyboard_;
};

// The process entry's call: makes a real-clock main loop, launches with the delegate
// class registered under `delegateClassName`, calls `beforeRun` (the web display starts
// there), and runs the loop. Returns 0 when the loop stops, 1 when the launch fails (the
// reason goes to standard error).
int applicationMain(int argc, char** argv, std::string delegateClassName,
                    std::function<void(Application&)> beforeRun = {},
                    std::filesystem::path storyboard = {});
// The same with a whole configuration (a delegate factory, a registry ...).
int applicationMain(int argc, char** argv, Application::Configuration configuration,
                    std::function<void(Application&)> beforeRun = {});

}  // namespace ui
