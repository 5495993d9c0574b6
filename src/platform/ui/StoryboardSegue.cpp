/*
 * Translates segue kinds to and from their names and carries out a segue. The kind picks the
 * route, and the controllers around the source decide whether it can be taken: showDetail needs a
 * split screen and otherwise becomes a push, and a push without a navigation stack ends in a
 * warning.
 */
#include "platform/ui/StoryboardSegue.h"

#include "platform/ui/Diagnostics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"

namespace ui {

std::string_view segueKindName(SegueKind kind) {
    switch (kind) {
        case SegueKind::push: return "push";
        case SegueKind::showDetail: return "showDetail";
        case SegueKind::present: return "present";
    }
    return "push";
}

// Accepts "show" as a second spelling of push, so turning the result back into a name gives
// "push". An unknown name gives nullopt, not a default kind.
std::optional<SegueKind> segueKindNamed(std::string_view name) {
    if (name == "push" || name == "show") return SegueKind::push;
    if (name == "showDetail") return SegueKind::showDetail;
    if (name == "present") return SegueKind::present;
    return std::nullopt;
}

StoryboardSegue::StoryboardSegue(std::optional<std::string> identifier, SegueKind kind,
                                 std::shared_ptr<ViewController> source, std::shared_ptr<ViewController> destination)
    : identifier_(std::move(identifier)), kind_(kind), source_(std::move(source)), destination_(std::move(destination)) {}

void StoryboardSegue::perform() {
    // A segue missing either end does nothing, and does so without a warning.
    if (!source_ || !destination_) return;
    const std::string name = identifier_.value_or(std::string("(no identifier)"));
    switch (kind_) {
        case SegueKind::showDetail:
            if (auto split = source_->splitViewController()) {
                split->showDetailViewController(destination_, source_);
                return;
            }
            [[fallthrough]];
        case SegueKind::push:
            if (auto stack = source_->navigationController()) {
                // A navigation controller destination shows its screens on the source's stack.
                if (auto nested = std::dynamic_pointer_cast<NavigationController>(destination_)) {
                    // The screens are pushed in the order they are handed over, so the last one
                    // ends on top; the nested controller itself is not pushed.
                    auto screens = nested->releaseViewControllers(0);
                    for (auto& s : screens) stack->pushViewController(s, true);
                } else {
                    stack->pushViewController(destination_, true);
                }
                return;
            }
            warn("segue \"" + name + "\": the source is in no navigation stack; the destination is not shown");
            return;
        case SegueKind::present:
            source_->presentViewController(destination_, true);
            return;
    }
}

}  // namespace ui
