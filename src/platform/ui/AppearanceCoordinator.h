#pragma once

#include "platform/ui/CoalescedTask.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

class ViewController;
class Window;

// Runs the screens' transitions on the main loop, one turn after the change that asked
// for them: brings every visible window's appeared screens in line with what it shows
// (viewDidLoad, will/did disappear and appear, the table's first load), then runs the
// didMoveToParentViewController calls and the completions queued before the turn.
class AppearanceCoordinator {
public:
    static AppearanceCoordinator& shared();

    void schedule(bool animated);
    void queueDidMove(std::shared_ptr<ViewController> child, std::shared_ptr<ViewController> parent);
    void queueCompletion(std::function<void()> completion);

    // Runs the pending transition now.
    void flush();
    // Runs it now if one is pending (the display does before each frame).
    void flushIfPending() { task_.runIfPending(); }

private:
    AppearanceCoordinator();
    bool reconcile(Window& window, bool animated);

    CoalescedTask task_;
    bool animated_ = false;
    std::vector<std::pair<std::shared_ptr<ViewController>, std::shared_ptr<ViewController>>> didMoves_;
    std::vector<std::function<void()>> completions_;
};

}  // namespace ui
