/*
 * Holds what a screen contributes to the navigation bar and marks the item after changes. Setters
 * that replace held objects (bar buttons, the search field) call setNeedsDisplay, so the window
 * looks again at what it draws. Setters of plain values (titles, flags) call the cheaper
 * setValueNeedsDisplay. A new setter must pick by the same rule, or the window's record of drawn
 * objects goes stale.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TextField.h"

namespace ui {

void NavigationItem::setTitle(std::optional<std::string> title) {
    if (title_ == title) return;
    title_ = std::move(title);
    setValueNeedsDisplay();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    return left_.empty() ? nullptr : left_.front();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    Items items;
    if (item) items.push_back(std::move(item));
    // Replaces the whole list, so further left items set earlier are dropped too.
    setLeftBarButtonItems(std::move(items), animated);
}

void NavigationItem::setLeftBarButtonItems(Items items, [[maybe_unused]] bool animated) {
    // With nulls removed, leftBarButtonItem() returns nullptr only when the list is empty.
    std::erase(items, nullptr);
    left_ = std::move(items);
    setNeedsDisplay();
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    Items items;
    if (item) items.push_back(std::move(item));
    // As on the left, one item replaces all the right items, and nullptr leaves none.
    setRightBarButtonItems(std::move(items), animated);
}

void NavigationItem::setRightBarButtonItems(Items items, [[maybe_unused]] bool animated) {
    std::erase(items, nullptr);
    right_ = std::move(items);
    setNeedsDisplay();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
    if (supplementBack_ == supplement) return;
    supplementBack_ = supplement;
    setValueNeedsDisplay();
}

void NavigationItem::setHidesBackButton(bool hides, [[maybe_unused]] bool animated) {
    if (hidesBack_ == hides) return;
    hidesBack_ = hides;
    setValueNeedsDisplay();
}

void NavigationItem::setBackButtonTitle(std::optional<std::string> title) {
    // Not compared with the old title, so setting the same one again still marks the item.
    backTitle_ = std::move(title);
    setValueNeedsDisplay();
}

void NavigationItem::setSearchField(std::shared_ptr<TextField> field) {
    searchField_ = std::move(field);
    setNeedsDisplay();
}

}  // namespace ui
