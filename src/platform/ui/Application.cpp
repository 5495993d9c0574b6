/*
 * Assembles the application in steps, publishes it through one static pointer and hands over to
 * the main loop. applicationMain() installs the loop before it calls launch(), which refuses to
 * work without one. Failures in loading come back as text before the application is published, so
 * a failed launch leaves the shared pointer as it was. Later scenes are built from the storyboard
 * that launch() stored.
 */
#include "platform/ui/Application.h"

#include "platform/resources/Resources.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cstdio>

namespace ui {

namespace {
// Owns the application: launch() writes it and shared() reads it. It is null until the first
// successful launch, and a later launch replaces the value.
std::shared_ptr<Application>& current() {
    static std::shared_ptr<Application> app;
    return app;
}
}  // namespace

Application::~Application() = default;

std::shared_ptr<Application> Application::shared() {
    return current();
}

Application::Launched Application::launch(Configuration config) {
    if (!runloop::RunLoop::mainIfAny()) return base::failure("no main loop is installed");
    // The same registry finds the delegate class and is handed to the storyboard, so a custom
    // class registered there is known to both.
    auto registry = config.registry ? config.registry : ClassRegistry::make();
    auto app = std::make_shared<Application>();

    // The delegate first, as a native application main makes it before loading anything.
    if (config.delegateFactory) {
        // A factory wins when a class name is given too. Its delegate need not be an Object, in
        // which case delegateObject_ stays null; a factory that returns null lets the launch go on
        // without a delegate.
        app->delegate_ = config.delegateFactory();
        app->delegateObject_ = std::dynamic_pointer_cast<Object>(app->delegate_);
    } else if (!config.delegateClassName.empty()) {
        auto info = registry->find(config.delegateClassName);
        if (!info) return base::failure("unknown application delegate class \"" + config.delegateClassName + "\"");
        app->delegateObject_ = info->make();
        // ApplicationDelegate does not derive from Object, so this is a cast across to another
        // base of the same instance. Both members then share ownership of that one instance.
        app->delegate_ = std::dynamic_pointer_cast<ApplicationDelegate>(app->delegateObject_);
        if (!app->delegate_) {
            return base::failure("the class \"" + config.delegateClassName + "\" is no application delegate");
        }
    }

    auto path = config.storyboard.empty() ? resources::path("Main.storyboard.json") : config.storyboard;
    auto loaded = Storyboard::loadFile(path, registry);
    if (!loaded) return base::failure(loaded.error());
    app->storyboard_ = *loaded;
    auto root = app->storyboard_->instantiateInitialViewController();
    if (!root) return base::failure(path.string() + ": the initial scene could not be made");

    app->window_ = Window::make();
    app->window_->setWidth(config.windowWidth > 0 ? config.windowWidth : Window::defaultWidth);
    app->window_->setRootViewController(root);
    // Published before the delegate is called, so Application::shared() already answers inside
    // setWindow() and didFinishLaunchingWithOptions().
    current() = app;
    if (app->delegate_) {
        app->delegate_->setWindow(app->window_);
        if (!app->delegate_->didFinishLaunchingWithOptions(*app, LaunchOptions{})) {
            warn("didFinishLaunchingWithOptions answered false; the launch goes on");
        }
    }
    app->window_->makeKeyAndVisible();
    return app;
}

// The new window is not stored: window_ goes on naming the one made at launch. Zero and negative
// widths both fall back to the default width.
std::shared_ptr<Window> Application::openScene(double width) {
    if (!storyboard_) return nullptr;
    auto root = storyboard_->instantiateInitialViewController();
    if (!root) return nullptr;
    auto window = Window::make();
    window->setWidth(width > 0 ? width : Window::defaultWidth);
    window->setRootViewController(root);
    if (delegate_) delegate_->sceneWillConnect(*this, window);
    window->makeKeyAndVisible();
    return window;
}

int Application::run() {
    runloop::RunLoop::main().run();
    return 0;
}

int applicationMain(int argc, char** argv, std::string delegateClassName, std::function<void(Application&)> beforeRun,
                    std::filesystem::path storyboard) {
    // The registry stays null here, so launch() looks the delegate class up in a registry from
    // ClassRegistry::make().
    Application::Configuration config;
    config.storyboard = std::move(storyboard);
    config.delegateClassName = std::move(delegateClassName);
    return applicationMain(argc, argv, std::move(config), std::move(beforeRun));
}

int applicationMain([[maybe_unused]] int argc, [[maybe_unused]] char** argv, Application::Configuration config, std::function<void(Application&)> beforeRun) {
    runloop::RunLoop loop(runloop::ClockMode::real);
    // Declared after the loop and so destroyed before it: the loop outlives its role as the main
    // loop.
    runloop::MainLoopScope scope(loop);
    auto launched = Application::launch(std::move(config));
    if (!launched) {
        std::fprintf(stderr, "domivo: cannot start: %s\n", launched.error().c_str());
        return 1;
    }
    // Runs when the window has already been made visible but the loop has not started to turn.
    if (beforeRun) beforeRun(*launched.value());
    return launched.value()->run();
}

}  // namespace ui
