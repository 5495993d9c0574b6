#include "characteristic/HistoryChart.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Number.h"
#include "platform/hk/Platform.h"
#include "platform/hk/ValueHistory.h"
#include "platform/ui/ChartView.h"
#include "shared/PropertyRow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace Domivo {

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Whole numbers of a set this small (a mode, a state) are drawn as steps, each labelled.
constexpr double largestStepSet = 10;

bool isWholeNumberFormat(const hk::Characteristic& c) { return isIntFormat(c) || isUnsignedFormat(c); }

std::optional<double> currentNumber(const hk::Characteristic& c) {
    const hk::Number* number = c.value().number();
    if (!number) return std::nullopt;
    const double value = number->doubleValue();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The metadata's bounds when it has both, the lower first.
std::optional<std::pair<double, double>> metadataBounds(const hk::Characteristic& c) {
    const auto& metadata = c.metadata();
    if (!metadata || !metadata->minimumValue || !metadata->maximumValue) return std::nullopt;
    double low = metadata->minimumValue->doubleValue(), high = metadata->maximumValue->doubleValue();
    if (!std::isfinite(low) || !std::isfinite(high) || high < low) return std::nullopt;
    return std::pair{low, high};
}

bool drawsSteps(const hk::Characteristic& c) {
    if (isBoolFormat(c)) return true;
    if (!isWholeNumberFormat(c)) return false;
    auto bounds = metadataBounds(c);
    return bounds && bounds->second - bounds->first <= largestStepSet;
}

int valueDecimals(const hk::Characteristic& c) { return isFloatFormat(c) ? 1 : 0; }

std::string fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return std::string(dashText);
    std::string text(buffer.data(), end);
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);  // no "-0.0"
    return text;
}

// A value as the characteristic's own texts show it: YES/NO for a boolean, a whole number or
// `decimals` places, followed by the unit suffix.
std::string valueText(const hk::Characteristic& c, double value, int decimals) {
    if (isBoolFormat(c)) return yesNoText(value >= 0.5);
    return fixed(value, decimals) + unitSuffix(c);
}

// The places a mark `step` apart needs, at least the characteristic's own.
int markDecimals(const hk::Characteristic& c, double step) {
    int decimals = valueDecimals(c);
    // The fewest places that write the step exactly (0.25 needs two).
    while (decimals < 6) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) break;
        ++decimals;
    }
    return decimals;
}

std::string chartName(const hk::Characteristic& c) {
    const auto& metadata = c.metadata();
    return metadata && metadata->manufacturerDescription ? *metadata->manufacturerDescription : c.localizedDescription();
}

const HistoryRange& rangeOfSpan(Clock::duration span) {
    for (const auto& range : historyRanges()) {
        if (range.span == span) return range;
    }
    return historyRanges()[defaultHistoryRange];
}

// The value axis, style, unit and text alternative for the points the chart holds now.
void describe(ui::ChartView& chart, const hk::Characteristic& c) {
    const auto& points = chart.points();
    chart.setStyle(drawsSteps(c) ? ui::ChartStyle::steps : ui::ChartStyle::line);
    chart.setUnit(unitSuffix(c));
    chart.setValueDecimals(valueDecimals(c));

    std::optional<double> low, high;
    for (const auto& p : points) {
        low = std::min(low.value_or(p.minimum), p.minimum);
        high = std::max(high.value_or(p.maximum), p.maximum);
    }

    std::vector<ui::ChartAxisLabel> labels;
    if (drawsSteps(c)) {
        // Every state has its mark: NO and YES, or each whole number of the set.
        auto bounds = isBoolFormat(c) ? std::pair{0.0, 1.0} : *metadataBounds(c);
        double from = std::min(bounds.first, low.value_or(bounds.first));
        double to = std::max(bounds.second, high.value_or(bounds.second));
        if (to - from > largestStepSet) {
            from = bounds.first;
            to = bounds.second;
        }
        for (double v = std::ceil(from); v <= to; v += 1) labels.push_back({v, valueText(c, v, 0)});
        chart.setValueAxis(from, to, std::move(labels));
    } else {
        if (!low) {
            auto bounds = metadataBounds(c);
            low = bounds ? bounds->first : 0;
            high = bounds ? bounds->second : 1;
        }
        auto marks = ui::niceAxisValues(*low, *high, 4);
        const int decimals = markDecimals(c, marks.size() > 1 ? marks[1] - marks[0] : 1);
        for (double v : marks) labels.push_back({v, valueText(c, v, decimals)});
        chart.setValueAxis(marks.front(), marks.back(), std::move(labels));
    }

    const auto& range = rangeOfSpan(chart.rangeEnd() - chart.rangeStart());
    std::string text = chartName(c) + ", " + std::string(range.description);
    if (points.empty()) {
        text += ": no values recorded";
    } else {
        const int decimals = valueDecimals(c);
        std::optional<double> latest = currentNumber(c);
        if (!latest) latest = points.back().value;
        text += ": minimum " + valueText(c, *low, decimals) + ", maximum " + valueText(c, *high, decimals) +
                ", latest " + valueText(c, *latest, decimals);
    }
    chart.setAccessibilityLabel(std::move(text));
    chart.setEmptyText("No values recorded yet");
}

}  // namespace

const std::array<HistoryRange, 5>& historyRanges() {
    static const std::array<HistoryRange, 5> ranges{{
        {"1 h", "last hour", 1h},
        {"24 h", "last 24 hours", 24h},
        {"7 d", "last 7 days", 7 * 24h},
        {"30 d", "last 30 days", 30 * 24h},
        {"1 y", "last year", 365 * 24h},
    }};
    return ranges;
}

bool hasHistoryChart(const hk::Characteristic& characteristic) {
    if (!isReadable(characteristic)) return false;
    if (!isNumericFormat(characteristic) && !isBoolFormat(characteristic)) return false;
    return hk::Platform::current()->valueHistory() != nullptr;
}

Clock::time_point historyNow() {
    if (const auto& clock = hk::Platform::current()->wallClock()) return clock();
    return Clock::now();
}

void showHistory(ui::ChartView& chart, const hk::Characteristic& characteristic, std::chrono::seconds span,
                 std::size_t maxPoints) {
    const auto now = historyNow();
    std::vector<ui::ChartPoint> points;
    if (const auto& history = hk::Platform::current()->valueHistory()) {
        auto recorded = history->points({characteristic.uniqueIdentifier(), now - span, now, maxPoints});
        points.reserve(recorded.size() + 1);
        for (const auto& p : recorded) points.push_back({p.time, p.value, p.minimum, p.maximum, p.bucket});
    }
    chart.setTimeRange(now - span, now);
    chart.setPoints(std::move(points));
    // The value known now ends the chart (the history may not hold it yet, or hold it as
    // part of a bucket): the line reaches the present, and with nothing recorded it starts there.
    appendLiveValue(chart, characteristic);
}

void appendLiveValue(ui::ChartView& chart, const hk::Characteristic& characteristic) {
    if (auto value = currentNumber(characteristic)) {
        const auto now = historyNow();
        const auto second = std::chrono::floor<std::chrono::seconds>(now);
        auto points = chart.points();
        if (!points.empty() && !points.back().bucket && std::chrono::floor<std::chrono::seconds>(points.back().time) == second) {
            // A second value in the same second takes the place of the first.
            points.back().value = points.back().minimum = points.back().maximum = *value;
            chart.setPoints(std::move(points));
        } else {
            chart.appendPoint(ui::ChartPoint::sample(now, *value));
        }
    }
    describe(chart, characteristic);
}

}  // namespace Domivo
