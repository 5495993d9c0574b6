#pragma once

#include <map>
#include <memory>
#include <string>

namespace ui {

class Application;
class Window;

// Launch options (none are defined yet; the map stays empty).
using LaunchOptions = std::map<std::string, std::string>;

// The application's delegate. The class that implements it also derives from ui::Responder
// (so the registry can make it by name) and may adopt SplitViewControllerDelegate.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // After the storyboard's initial screen was put in the window; the window is made
    // visible right after. A false result is reported (a warning) and the launch goes on.
    virtual bool didFinishLaunchingWithOptions([[maybe_unused]] Application& application, [[maybe_unused]] const LaunchOptions& options) {
        return true;
    }

    // A further scene: `window` holds a new copy of the storyboard's initial screen and is
    // made visible right after. The application wires it as it wired its launch window.
    virtual void sceneWillConnect([[maybe_unused]] Application& application,
                                  [[maybe_unused]] const std::shared_ptr<Window>& window) {}

    // The delegate's window; the toolkit sets it when it loads the storyboard.
    virtual std::shared_ptr<Window> window() const { return window_; }
    virtual void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

private:
    std::shared_ptr<Window> window_;
};

}  // namespace ui
