#pragma once

#include "platform/hk/Forward.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace ui {
class ChartView;
}

namespace Domivo {

// How far back a history chart looks: the range buttons' titles and spans.
struct HistoryRange {
    std::string_view title;        // on the button: "24 h"
    std::string_view description;  // in the text alternative: "last 24 hours"
    std::chrono::seconds span;
};

const std::array<HistoryRange, 5>& historyRanges();
inline constexpr int defaultHistoryRange = 1;  // 24 h

// Whether the characteristic's past values can be charted: it is readable, its format is a
// number or a boolean, and the platform keeps a value history.
bool hasHistoryChart(const hk::Characteristic& characteristic);

// The time charts end at: the platform's wall clock, else the system clock.
std::chrono::system_clock::time_point historyNow();

// Fills `chart` with the characteristic's values of the last `span`, asked of the
// platform's value history (at most `maxPoints`), in the style that suits the
// characteristic (steps for booleans and small sets of whole numbers, a line otherwise),
// with its unit, a value axis of formatted marks and a text alternative. The current value
// ends the chart, at now (in place of a sample of the same second).
void showHistory(ui::ChartView& chart, const hk::Characteristic& characteristic, std::chrono::seconds span,
                 std::size_t maxPoints);

// The characteristic's current value, just learned: added at the end of the chart (or in
// place of a point of the same second), the axis and text alternative following it.
void appendLiveValue(ui::ChartView& chart, const hk::Characteristic& characteristic);

}  // namespace Domivo
