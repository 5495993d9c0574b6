#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

// A row of titled segments, at most one selected. A user's pick sends valueChanged;
// setSelectedSegmentIndex does not.
class SegmentedControl : public Control {
public:
    // The selected index when no segment is selected.
    static constexpr int noSegment = -1;

    SegmentedControl() = default;
    explicit SegmentedControl(std::vector<std::string> items);  // initWithItems

    std::string_view kind() const override { return "segmentedControl"; }

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    // The title of a segment; none for an index out of range.
    std::optional<std::string> titleForSegmentAtIndex(int index) const;
    const std::vector<std::string>& segmentTitles() const { return titles_; }

    // Removes every segment; the selection becomes noSegment.
    void removeAllSegments();
    // Inserts a segment before `index`: an index past the end puts it last, a negative index
    // puts it first. A selected segment at or after the position moves with it.
    void insertSegmentWithTitle(std::string title, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);

    int selectedSegmentIndex() const { return selected_; }
    // noSegment clears the selection; an index out of range is refused with a warning and
    // leaves the selection as it was.
    void setSelectedSegmentIndex(int index);

    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);

private:
    std::vector<std::string> titles_;
    int selected_ = noSegment;
    std::optional<Color> tint_;
};

}  // namespace ui
