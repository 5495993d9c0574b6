/*
 * Keeps the segment titles and the selected index, and moves that index when segments are inserted
 * or removed so that the same segment stays selected. Changes made here mark the control for
 * redrawing but report no control event.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/ui/Diagnostics.h"

#include <algorithm>

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> items) : titles_(std::move(items)) {}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(int index) const {
    if (index < 0 || index >= numberOfSegments()) return std::nullopt;
    return titles_[static_cast<std::size_t>(index)];
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    selected_ = noSegment;
    setValueNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index, [[maybe_unused]] bool animated) {
    // An index out of range is pulled to the nearest end: with three segments, 9 becomes 3 and
    // appends, and -2 becomes 0. Removal ignores such an index instead.
    index = std::clamp(index, 0, numberOfSegments());
    titles_.insert(titles_.begin() + index, std::move(title));
    // With segment 1 selected, inserting at 0 or 1 moves the selection to 2; inserting at 2 leaves
    // it at 1.
    if (selected_ != noSegment && selected_ >= index) ++selected_;
    setValueNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int index, [[maybe_unused]] bool animated) {
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    // Removing the selected segment clears the selection rather than passing it to a neighbour.
    // Removing segment 0 while 2 is selected makes it 1.
    if (selected_ == index) selected_ = noSegment;
    else if (selected_ > index) --selected_;
    setValueNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // noSegment is let through as the way to clear the selection.
    if (index != noSegment && (index < 0 || index >= numberOfSegments())) {
        warn("setSelectedSegmentIndex: index " + std::to_string(index) + " is out of range for " +
             std::to_string(numberOfSegments()) + " segments; the selection is kept");
        return;
    }
    if (selected_ == index) return;
    selected_ = index;
    setValueNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<Color> color) {
    tint_ = std::move(color);
    setValueNeedsDisplay();
}

}  // namespace ui
