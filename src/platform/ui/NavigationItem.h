#pragma once

#include "platform/ui/Object.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class BarButtonItem;
class TextField;

// What a screen shows in its navigation controller's bar: a title (the screen's title
// unless set here), left and right buttons, and whether the back button shows beside the
// left buttons. A screen may also put a search field under the bar, at the top of its content.
class NavigationItem : public Object {
public:
    using Items = std::vector<std::shared_ptr<BarButtonItem>>;

    std::string_view kind() const override { return "navigationItem"; }

    // The title the bar shows (the screen's setTitle sets it too); none means the screen's title.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);

    // The first left item, or nullptr. Setting nullptr removes the left items.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const Items& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(Items items, bool animated = false);

    // The first right item (the rightmost), or nullptr. Right items are listed from the right edge inward.
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const Items& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(Items items, bool animated = false);

    // With left items, the back button shows only when this is true. Default false.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool supplement);

    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false);

    // The title of the back button that leads back to this screen; none means the screen's
    // title (or "Back" when it has none).
    const std::optional<std::string>& backButtonTitle() const { return backTitle_; }
    void setBackButtonTitle(std::optional<std::string> title);

    // The search field shown under the bar while this screen is on top (none by default).
    const std::shared_ptr<TextField>& searchField() const { return searchField_; }
    void setSearchField(std::shared_ptr<TextField> field);

private:
    std::optional<std::string> title_;
    Items left_;
    Items right_;
    bool supplementBack_ = false;
    bool hidesBack_ = false;
    std::optional<std::string> backTitle_;
    std::shared_ptr<TextField> searchField_;
};

}  // namespace ui
