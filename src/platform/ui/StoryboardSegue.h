#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class ViewController;

// How a segue shows its destination:
//  push        onto the source's navigation stack
//  showDetail  into the split screen's detail pane (replacing the secondary); collapsed,
//              onto the list's stack. Without a split screen: like push.
//  present     modally over the source
enum class SegueKind { push, showDetail, present };

std::string_view segueKindName(SegueKind kind);
std::optional<SegueKind> segueKindNamed(std::string_view name);

// One performance of a storyboard segue. The source's prepareForSegue gets it before the
// destination is shown; the destination may be a navigation controller whose
// topViewController is the screen to hand things to.
class StoryboardSegue {
public:
    StoryboardSegue(std::optional<std::string> identifier, SegueKind kind, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination);

    const std::optional<std::string>& identifier() const { return identifier_; }
    SegueKind kind() const { return kind_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }

    // Shows the destination as the kind says.
    void perform();

private:
    std::optional<std::string> identifier_;
    SegueKind kind_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

}  // namespace ui
