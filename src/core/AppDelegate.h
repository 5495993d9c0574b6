#pragma once

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Responder.h"
#include "platform/ui/SplitViewControllerDelegate.h"

#include <memory>

namespace Domivo {

// The application's delegate. At launch it puts the split screen's display-mode button on
// the detail screen and becomes the split screen's delegate; when the split screen
// collapses to one pane it drops an empty detail pane (so the home list shows) and folds
// one that shows an accessory onto the list.
//
// The window (ApplicationDelegate::window) is empty until the toolkit loads the storyboard.
// Every further scene (one per browser tab) gets the same wiring; the delegate keeps no
// state of its own, so one delegate serves the split screens of all of them.
class AppDelegate : public ui::Responder,
                    public ui::ApplicationDelegate,
                    public ui::SplitViewControllerDelegate {
public:
    static constexpr const char* className = "AppDelegate";

    AppDelegate();

    // Wires the split screen (each missing piece ends the wiring quietly); always true.
    bool didFinishLaunchingWithOptions(ui::Application& application, const ui::LaunchOptions& options) override;

    // A browser's own scene: its window is wired as the launch window is.
    void sceneWillConnect(ui::Application& application, const std::shared_ptr<ui::Window>& window) override;

    // True (drop the secondary) only for a navigation stack topped by an accessory screen
    // that shows no accessory.
    bool collapseSecondaryViewController(ui::SplitViewController& split,
                                         std::shared_ptr<ui::ViewController> secondary,
                                         std::shared_ptr<ui::ViewController> primary) override;

private:
    void wireSplitScreen(const std::shared_ptr<ui::Window>& window);
};

}  // namespace Domivo
