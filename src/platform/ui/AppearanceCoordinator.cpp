/*
 * Compares the view controllers that each window has recorded as appeared with those it should
 * show now, and sends the difference the appearance calls. Requests gather in the shared members
 * until the task runs flush(): one animated request makes the whole transition animated. flush()
 * empties those members first, then reconciles the windows, then delivers the parent moves, and
 * runs the completions last.
 */
#include "platform/ui/AppearanceCoordinator.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

AppearanceCoordinator& AppearanceCoordinator::shared() {
    static AppearanceCoordinator coordinator;
    return coordinator;
}

AppearanceCoordinator::AppearanceCoordinator()
    : task_([this] { flush(); },
            [this] {
                // The loop went away before the transition ran: nothing queued for it is run later.
                didMoves_.clear();
                completions_.clear();
                animated_ = false;
            }) {}

void AppearanceCoordinator::schedule(bool animated) {
    animated_ = animated_ || animated;
    task_.request();
}

void AppearanceCoordinator::queueDidMove(std::shared_ptr<ViewController> child, std::shared_ptr<ViewController> parent) {
    didMoves_.emplace_back(std::move(child), std::move(parent));
    schedule(false);
}

// An empty function is dropped here, because calling it in flush() would throw
// std::bad_function_call.
void AppearanceCoordinator::queueCompletion(std::function<void()> completion) {
    if (!completion) return;
    completions_.push_back(std::move(completion));
    schedule(false);
}

void AppearanceCoordinator::flush() {
    bool animated = animated_;
    // Reset before any screen code runs, so a schedule(true) made inside a callback counts for the
    // next flush and is not wiped by this one.
    animated_ = false;
    // What was queued before this turn runs after this turn's appearance calls; whatever the
    // screens queue from inside their calls waits for the next turn.
    auto moves = std::move(didMoves_);
    didMoves_.clear();
    auto completions = std::move(completions_);
    completions_.clear();

    for (const auto& window : Window::all()) reconcile(*window, animated);
    for (auto& [child, parent] : moves) child->didMoveToParentViewController(parent);
    for (auto& completion : completions) completion();
}

bool AppearanceCoordinator::reconcile(Window& window, bool animated) {
    std::vector<std::shared_ptr<ViewController>> desired;
    // An invisible window wants no screens, so everything it had on show leaves.
    if (window.isVisible()) desired = window.visibleViewControllers();
    const auto current = window.appeared_;
    auto contains = [](const auto& list, const std::shared_ptr<ViewController>& vc) {
        return std::find(list.begin(), list.end(), vc) != list.end();
    };
    // With A and B current and B and C desired, A leaves, C enters and B gets no call. Both lists
    // own their controllers, so one that a callback removes still lives to get its did call.
    std::vector<std::shared_ptr<ViewController>> leaving;
    std::vector<std::shared_ptr<ViewController>> entering;
    for (const auto& vc : current) {
        if (!contains(desired, vc)) leaving.push_back(vc);
    }
    for (const auto& vc : desired) {
        if (!contains(current, vc)) entering.push_back(vc);
    }
    if (leaving.empty() && entering.empty()) return false;
    // Recorded before any callback runs, so a flush started from inside a callback compares
    // against the new state and does not send the same calls again.
    window.appeared_ = desired;

    for (const auto& vc : entering) vc->loadViewIfNeeded();
    for (const auto& vc : leaving) {
        // The flag changes before the will call, so an override that reads it already sees the new
        // state.
        vc->appeared_ = false;
        vc->viewWillDisappear(animated);
    }
    for (const auto& vc : entering) {
        vc->appeared_ = true;
        vc->viewWillAppear(animated);
        // A table is loaded by its first display, also when an override skipped the base call.
        if (auto table = std::dynamic_pointer_cast<TableViewController>(vc)) table->tableView()->loadIfNeeded();
    }
    for (const auto& vc : leaving) vc->viewDidDisappear(animated);
    for (const auto& vc : entering) vc->viewDidAppear(animated);
    return true;
}

}  // namespace ui
