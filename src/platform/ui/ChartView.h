#pragma once

#include "platform/ui/Control.h"

#include <chrono>
#include <string>
#include <vector>

namespace ui {

// One point of a chart: a sample (minimum == maximum == value) or a bucket that stands for
// several samples (value: their mean; the band between minimum and maximum is drawn).
struct ChartPoint {
    std::chrono::system_clock::time_point time;
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    bool bucket = false;

    static ChartPoint sample(std::chrono::system_clock::time_point time, double value) {
        return {time, value, value, value, false};
    }
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// How the series is drawn: a line (with the minimum–maximum band of buckets) for
// measurements, steps for values that jump between states (on/off, a mode).
enum class ChartStyle { line, steps };

// A value axis mark: where it sits and the text the screen formatted for it.
struct ChartAxisLabel {
    double value = 0;
    std::string text;
    friend bool operator==(const ChartAxisLabel&, const ChartAxisLabel&) = default;
};

// A chart of values over time. The screen gives it everything it shows: the points (oldest
// first), the time range, the value axis with its marks already formatted, the unit, and a
// text alternative for screen readers. The time axis is labelled by the display in the
// viewer's own time zone.
//
// A full chart carries range buttons ("1 h", "24 h" ...): a user's pick selects one and
// sends valueChanged, as a segmented control does; setSelectedRange does not. A compact
// chart (a sparkline beside a row's value) has no buttons, axes or pointer readout.
class ChartView : public Control {
public:
    // What one chart sends at most: more points than a screen is wide draw nothing better.
    static constexpr std::size_t maxPoints = 600;
    static constexpr int noRange = -1;

    ChartView() = default;

    std::string_view kind() const override { return "chart"; }

    const std::vector<ChartPoint>& points() const { return points_; }
    // Keeps at most maxPoints of them (the newest), in the order given.
    void setPoints(std::vector<ChartPoint> points);
    // Adds a point at the end and moves the range's end to it when it lies beyond. Points
    // that the range's start has passed by then are dropped; so is the oldest when the
    // series is full.
    void appendPoint(const ChartPoint& point);

    std::chrono::system_clock::time_point rangeStart() const { return from_; }
    std::chrono::system_clock::time_point rangeEnd() const { return to_; }
    // The span shown; `from` after `to` is taken the other way round.
    void setTimeRange(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to);

    ChartStyle style() const { return style_; }
    void setStyle(ChartStyle style);

    bool isCompact() const { return compact_; }
    void setCompact(bool compact);

    // The value axis: its bounds (the display keeps every point and mark inside them) and
    // the marks with their texts.
    double axisMinimum() const { return axisMinimum_; }
    double axisMaximum() const { return axisMaximum_; }
    const std::vector<ChartAxisLabel>& axisLabels() const { return axisLabels_; }
    void setValueAxis(double minimum, double maximum, std::vector<ChartAxisLabel> labels);

    // The unit shown with the value axis ("°C"); empty for none.
    const std::string& unit() const { return unit_; }
    void setUnit(std::string unit);
    // Decimal places of the value shown under the pointer (where no axis mark has that value).
    int valueDecimals() const { return decimals_; }
    void setValueDecimals(int decimals);

    // The range buttons and the selected one (noRange for none).
    const std::vector<std::string>& rangeTitles() const { return rangeTitles_; }
    void setRangeTitles(std::vector<std::string> titles);
    int selectedRange() const { return selected_; }
    // An index outside the buttons is refused with a warning.
    void setSelectedRange(int index);

    // What a screen reader says for the chart: what it shows, its minimum, maximum, latest.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label);

    // What the chart says while it has no points ("No values recorded yet").
    const std::string& emptyText() const { return emptyText_; }
    void setEmptyText(std::string text);

private:
    void dropPointsBeforeStart();

    std::vector<ChartPoint> points_;
    std::chrono::system_clock::time_point from_{};
    std::chrono::system_clock::time_point to_{};
    ChartStyle style_ = ChartStyle::line;
    bool compact_ = false;
    double axisMinimum_ = 0;
    double axisMaximum_ = 1;
    std::vector<ChartAxisLabel> axisLabels_;
    std::string unit_;
    int decimals_ = 0;
    std::vector<std::string> rangeTitles_;
    int selected_ = noRange;
    std::string accessibilityLabel_;
    std::string emptyText_;
};

// Round marks for a value axis from `low` to `high`: about `count` values, multiples of 1, 2
// or 5 times a power of ten, covering the span (an empty span is widened around its value).
// The first and last mark are the axis bounds to use.
std::vector<double> niceAxisValues(double low, double high, int count = 4);

}  // namespace ui
