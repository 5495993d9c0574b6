#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class ViewController;
class View;

// The standard buttons a bar offers. `displayMode` is the split screen's button that shows
// or hides the list pane.
enum class BarButtonSystemItem {
    none, done, cancel, edit, save, add, flexibleSpace, fixedSpace, compose, reply, action,
    organize, bookmarks, search, refresh, stop, camera, trash, play, pause, rewind,
    fastForward, undo, redo, displayMode
};

enum class BarButtonItemStyle { plain, done };

// "add", "flexibleSpace" ... and back.
std::string_view barButtonSystemItemName(BarButtonSystemItem item);
std::optional<BarButtonSystemItem> barButtonSystemItemNamed(std::string_view name);

// A button of a navigation bar or a toolbar: a title, a standard button, or a custom view
// (such as a segmented control). A tap runs its action or performs its segue.
class BarButtonItem : public Object {
public:
    BarButtonItem() = default;
    explicit BarButtonItem(std::string title, BarButtonItemStyle style = BarButtonItemStyle::plain);
    explicit BarButtonItem(BarButtonSystemItem item);
    explicit BarButtonItem(std::shared_ptr<View> customView);  // initWithCustomView

    std::string_view kind() const override { return "barButtonItem"; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);

    BarButtonSystemItem systemItem() const { return systemItem_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    const std::shared_ptr<View>& customView() const { return customView_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The item's name in its storyboard scene ("id", or its outlet name), for segues,
    // tests and the display.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) {
        identifier_ = std::move(identifier);
        setValueNeedsDisplay();
    }

    // What a tap does: the named action of the target's registered class ...
    void setTarget(std::weak_ptr<Object> target, std::string action);
    // ... or a plain action ...
    void setAction(Action action);
    // ... or performing the segue with this identifier from `source` (set by the storyboard).
    void setSegue(std::string identifier, std::weak_ptr<ViewController> source);

    const std::string& actionName() const { return actionName_; }
    const std::string& segueIdentifier() const { return segue_; }
    std::shared_ptr<Object> target() const { return target_.lock(); }

    // Whether a tap would do anything (an action, a target, a segue, or a custom view's own).
    bool hasAction() const;

    // Runs what a tap does, this item as sender. The toolkit calls it for the user's tap
    // (UserInput); a disabled item does nothing.
    void performTap();

private:
    std::optional<std::string> title_;
    BarButtonSystemItem systemItem_ = BarButtonSystemItem::none;
    BarButtonItemStyle style_ = BarButtonItemStyle::plain;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::string identifier_;
    std::weak_ptr<Object> target_;
    std::string actionName_;
    Action action_;
    std::string segue_;
    std::weak_ptr<ViewController> segueSource_;
};

}  // namespace ui
