#pragma once

#include <memory>

namespace ui {

class SplitViewController;
class ViewController;

// The split screen's delegate. Every method has a default, so a delegate answers only what
// it needs.
class SplitViewControllerDelegate {
public:
    virtual ~SplitViewControllerDelegate() = default;

    // Asked when the split screen collapses to one pane while it has a secondary screen.
    // true: the delegate dealt with the secondary and the toolkit drops it; false (the
    // default): the toolkit folds the secondary stack onto the primary stack.
    virtual bool collapseSecondaryViewController([[maybe_unused]] SplitViewController& split,
                                                 [[maybe_unused]] std::shared_ptr<ViewController> secondary,
                                                 [[maybe_unused]] std::shared_ptr<ViewController> primary) {
        return false;
    }
};

}  // namespace ui
