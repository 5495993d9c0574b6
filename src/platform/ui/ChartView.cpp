/*
 * Stores what a chart shows and asks for a redisplay when that changes. Most setters compare
 * first, after putting the input in order where needed (swapped bounds, clamped decimals, a capped
 * series), so setting an equal value costs nothing. appendPoint() is the exception: it slides the
 * time range along and redisplays each time. niceAxisValues() stands apart from the class and
 * computes round marks for a value axis.
 */
#include "platform/ui/ChartView.h"

#include "platform/ui/Diagnostics.h"

#include <algorithm>
#include <cmath>

namespace ui {

void ChartView::setPoints(std::vector<ChartPoint> points) {
    // Cuts from the front, which keeps the newest points of an oldest-first series: of 650 points
    // the first 50 go.
    if (points.size() > maxPoints) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(maxPoints));
    if (points == points_) return;
    points_ = std::move(points);
    setValueNeedsDisplay();
}

// The range slides without changing its length: with 10:00 to 11:00 shown, a point at 11:05 gives
// 10:05 to 11:05, and leading points before 10:05 are dropped. A point inside the range leaves it
// as it is.
void ChartView::appendPoint(const ChartPoint& point) {
    if (point.time > to_) {
        const auto span = to_ - from_;
        to_ = point.time;
        from_ = to_ - span;
    }
    points_.push_back(point);
    dropPointsBeforeStart();
    // One erase is enough, since setPoints() keeps to the same cap and each call here adds a
    // single point.
    if (points_.size() > maxPoints) points_.erase(points_.begin());
    setValueNeedsDisplay();
}

// Relies on the oldest-first order: it erases only the leading run before from_. When no point
// lies inside, the search ends at end() and the series is emptied.
void ChartView::dropPointsBeforeStart() {
    auto firstInside = std::ranges::find_if(points_, [this](const ChartPoint& p) { return p.time >= from_; });
    points_.erase(points_.begin(), firstInside);
}

// Points before the new start stay stored until appendPoint() next trims the front.
void ChartView::setTimeRange(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    if (from > to) std::swap(from, to);
    if (from == from_ && to == to_) return;
    from_ = from;
    to_ = to;
    setValueNeedsDisplay();
}

void ChartView::setStyle(ChartStyle style) {
    if (style_ == style) return;
    style_ = style;
    setValueNeedsDisplay();
}

void ChartView::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    setValueNeedsDisplay();
}

void ChartView::setValueAxis(double minimum, double maximum, std::vector<ChartAxisLabel> labels) {
    if (minimum > maximum) std::swap(minimum, maximum);
    if (minimum == axisMinimum_ && maximum == axisMaximum_ && labels == axisLabels_) return;
    axisMinimum_ = minimum;
    axisMaximum_ = maximum;
    axisLabels_ = std::move(labels);
    setValueNeedsDisplay();
}

void ChartView::setUnit(std::string unit) {
    if (unit == unit_) return;
    unit_ = std::move(unit);
    setValueNeedsDisplay();
}

void ChartView::setValueDecimals(int decimals) {
    decimals = std::clamp(decimals, 0, 6);
    if (decimals == decimals_) return;
    decimals_ = decimals;
    setValueNeedsDisplay();
}

void ChartView::setRangeTitles(std::vector<std::string> titles) {
    if (titles == rangeTitles_) return;
    rangeTitles_ = std::move(titles);
    // Index 2 survives a change to three titles, but two titles clear it. The cast keeps the
    // comparison signed; against an unsigned size, noRange (-1) would count as a huge index.
    if (selected_ >= static_cast<int>(rangeTitles_.size())) selected_ = noRange;
    setValueNeedsDisplay();
}

void ChartView::setSelectedRange(int index) {
    // noRange passes this test, so it can be used to clear the selection.
    if (index != noRange && (index < 0 || index >= static_cast<int>(rangeTitles_.size()))) {
        warn("chart range " + std::to_string(index) + " does not exist (the chart has " +
             std::to_string(rangeTitles_.size()) + ")");
        return;
    }
    if (index == selected_) return;
    selected_ = index;
    setValueNeedsDisplay();
}

void ChartView::setAccessibilityLabel(std::string label) {
    if (label == accessibilityLabel_) return;
    accessibilityLabel_ = std::move(label);
    setValueNeedsDisplay();
}

void ChartView::setEmptyText(std::string text) {
    if (text == emptyText_) return;
    emptyText_ = std::move(text);
    setValueNeedsDisplay();
}

// From 18.2 to 23.7 with count 4, the rough step is about 1.83 and the power 1, so the step
// becomes 2 and the marks are 18, 20, 22 and 24. The ends round outward, so the number of marks
// can differ from count.
std::vector<double> niceAxisValues(double low, double high, int count) {
    if (!std::isfinite(low) || !std::isfinite(high)) return {0, 1};
    if (low > high) std::swap(low, high);
    // A lone 20 widens to 19 to 21, and 0 to -0.5 to 0.5. Without a real span the logarithm below
    // would be taken of zero or nearly zero.
    if (high - low < 1e-9) {
        // One value: a span around it of a twentieth of its size, at least half a unit.
        const double pad = std::max(std::abs(low) * 0.05, 0.5);
        low -= pad;
        high += pad;
    }
    // At least two marks, since a count of 1 would divide by zero in the next line.
    count = std::max(count, 2);
    const double rough = (high - low) / (count - 1);
    const double power = std::pow(10, std::floor(std::log10(rough)));
    // Starts at the largest candidate, so a step is set even if rounding makes each factor miss.
    double step = power * 10;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    std::vector<double> values;
    // The half step of tolerance keeps the last mark when repeated addition lands slightly above
    // it.
    for (double v = first; v <= last + step / 2; v += step) {
        // Kill the floating residue of repeated sums (0.30000000000000004).
        values.push_back(std::round(v / step) * step);
    }
    return values;
}

}  // namespace ui
