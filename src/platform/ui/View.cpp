/*
 * Holds the display state and subview list shared by views, and requests a redisplay when they
 * change.
 */
#include "platform/ui/View.h"

#include <algorithm>

namespace ui {

View::View() = default;
View::~View() = default;

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    setValueNeedsDisplay();
}

void View::setCornerRadius(double radius) {
    if (cornerRadius_ == radius) return;
    cornerRadius_ = radius;
    setValueNeedsDisplay();
}

void View::setRole(std::string role) {
    role_ = std::move(role);
    setValueNeedsDisplay();
}

void View::addSubview(std::shared_ptr<View> view) {
    // A null, the view itself or a direct child already present is ignored, so the list holds no
    // duplicates.
    if (!view || view.get() == this) return;
    if (std::find(subviews_.begin(), subviews_.end(), view) != subviews_.end()) return;
    subviews_.push_back(std::move(view));
    setNeedsDisplay();
}

void View::removeSubview(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    setNeedsDisplay();
}

// Depth first, starting with this view, so the first match in subview order wins. A match must be
// owned by a shared_ptr for shared_from_this to work.
std::shared_ptr<View> View::viewWithIdentifier(std::string_view identifier) {
    if (identifier_ == identifier) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto& v : subviews_) {
        if (auto found = v->viewWithIdentifier(identifier)) return found;
    }
    return nullptr;
}

}  // namespace ui
