/*
 * Shows one characteristic in a table row and writes the user's changes back to it. configure()
 * resets the row, picks the control to show and starts a read; when the read succeeds, its
 * completion updates the text, moves the visible control and may add a sparkline point. A
 * control's action turns the control's state into a value and writes it. By the time a write ends
 * the row may have been given another characteristic, so write completions keep the characteristic
 * they wrote to and the window they started in.
 */
#include "characteristic/CharacteristicCell.h"

#include "characteristic/HistoryChart.h"
#include "characteristic/ValueFormatting.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/Service.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "shared/ErrorBanner.h"

#include <string>

namespace Domivo {

namespace {

// A missing view counts as not shown, so callers can pass an expired outlet or a sparkline that
// was never made.
bool isShown(const std::shared_ptr<ui::View>& view) { return view && !view->isHidden(); }

// Accepts null, because an outlet can be gone and sparkline_ stays null until a row first needs
// it.
void hideView(const std::shared_ptr<ui::View>& view) {
    if (view) view->setHidden(true);
}

// The metadata's minimum as a whole number (0 without one): the value of the first segment.
std::int64_t segmentBase(const hk::Characteristic& characteristic) {
    // updateControls subtracts this number from a value to get a segment index, and segDidChange
    // adds it to an index to get a value. Both must agree with the first title that configure
    // inserts.
    const auto& metadata = characteristic.metadata();
    return metadata && metadata->minimumValue ? metadata->minimumValue->integerValue() : 0;
}

// The segment values, minimum to maximum, when the characteristic takes a handful of whole
// numbers that the user may pick; none otherwise.
struct SegmentRange {
    std::int64_t minimum;
    std::int64_t maximum;
};

// When this returns a range, configure shows no slider, so a number gets segments or a slider but
// not both.
std::optional<SegmentRange> segmentRange(const hk::Characteristic& characteristic, bool reachable) {
    if (!isNumericFormat(characteristic) || !isWritable(characteristic)) return std::nullopt;
    // The limit is strict: a span of 5, such as 0 to 5, still gets six segments, while a span of 6
    // is left to the slider.
    if (!(valueSpan(characteristic) < hk::Decimal::fromInt(6))) return std::nullopt;
    const auto& metadata = characteristic.metadata();
    // Neighbouring segments are one apart, so the step has to be exactly 1. A missing step is
    // refused as well.
    if (!metadata || !metadata->stepValue || !(*metadata->stepValue == hk::Number::fromInt(1))) return std::nullopt;
    // Both ends must be present, since they are dereferenced just below and bound the loop in
    // configure.
    if (!reachable || !metadata->minimumValue || !metadata->maximumValue) return std::nullopt;
    SegmentRange range{metadata->minimumValue->integerValue(), metadata->maximumValue->integerValue()};
    // A maximum below the minimum leaves no segment to offer.
    if (range.maximum < range.minimum) return std::nullopt;
    return range;
}

// A failed read or write: its line on standard output, and a banner in the window where
// the cell is (or was, for a write: where the user moved the control).
void reportError(const hk::Error& error, std::string_view verb, const hk::Characteristic& characteristic,
                 const std::weak_ptr<ui::Window>& window) {
    // The printed line does not depend on the window, so a failure leaves a trace even when the
    // window is gone.
    oslog::printLine(error.localizedDescription());
    showErrorBanner(window, "Could not " + std::string(verb) + " " + characteristic.localizedDescription() + ".", error);
}

std::weak_ptr<ui::Window> windowShowing(const ui::Object& cell) { return ui::Window::showing(cell); }

}  // namespace

std::shared_ptr<CharacteristicCell> CharacteristicCell::self() { return sharedAs<CharacteristicCell>(); }

// Follows the characteristic to its service and accessory. A missing link counts as unreachable,
// which keeps the controls hidden and stops refreshValue from reading.
bool CharacteristicCell::isReachable() const {
    if (!characteristic_) return false;
    auto service = characteristic_->service();
    auto accessory = service ? service->accessory() : nullptr;
    return accessory && accessory->isReachable();
}

// Formats the value the characteristic already holds, without starting a read, so it is called
// once a read or write has completed.
void CharacteristicCell::showFormattedValue() {
    if (auto label = valueLabel.lock()) {
        if (characteristic_) label->setText(formattedValue(*characteristic_));
        else label->setText(std::nullopt);
    }
}

void CharacteristicCell::configure() {
    // The outlets are weak, so each of these may be null and is tested before use.
    auto sliderView = slider.lock();
    auto toggleView = toggle.lock();
    auto segments = segmentedControl.lock();
    auto name = nameLabel.lock();
    auto valueText = valueLabel.lock();

    auto service = characteristic_ ? characteristic_->service() : nullptr;
    if (!service || !service->accessory()) {
        if (name) name->setText(std::nullopt);
        if (valueText) valueText->setText(std::nullopt);
        hideView(sliderView);
        hideView(toggleView);
        hideView(sparkline_);
        return;
    }
    const hk::Characteristic& c = *characteristic_;
    const bool reachable = isReachable();
    const bool writable = isWritable(c);

    if (auto type = typeLabel.lock()) type->setText(shortType(c));
    if (name) {
        const auto& metadata = c.metadata();
        if (metadata && metadata->manufacturerDescription) name->setText(*metadata->manufacturerDescription);
        else name->setText(c.localizedDescription());
    }

    // The visibility chosen here and below also steers updateControls, which goes by the control
    // that is shown and not by the format.
    const bool showToggle = reachable && isBoolFormat(c) && writable;
    if (toggleView) {
        toggleView->setHidden(!showToggle);
        // A reused cell would otherwise show the previous row's setting until the read completes.
        toggleView->setOn(false);
    }

    std::optional<SegmentRange> range = segmentRange(c, reachable);
    if (segments) {
        segments->setHidden(!range);
        if (range) {
            // A reused control may still hold another row's segments. For a range of 1 to 4 the
            // loop inserts the titles 1, 2, 3 and 4 at indexes 0, 1, 2 and 3.
            segments->removeAllSegments();
            for (std::int64_t v = range->minimum; v <= range->maximum; ++v) {
                segments->insertSegmentWithTitle(std::to_string(v), static_cast<int>(v - range->minimum));
            }
        }
    }

    // Depends on range, so the segments have to be decided first.
    const bool showSlider = reachable && isNumericFormat(c) && !range && writable;
    if (sliderView) {
        sliderView->setHidden(!showSlider);
        sliderView->setValue(0);
    }

    if (valueText) {
        // A switch or a set of segments already tells the value, so the text makes way for them;
        // beside a slider it stays. In this test range counts as true when it holds a value.
        valueText->setHidden(showToggle || range);
        valueText->setText(std::string(dashText));
        valueText->setTextColor(reachable && isReadWrite(c) ? ui::Color::orange() : ui::Color::lightGray());
    }

    // Visibility and sparkline must be settled before the read starts, because its completion
    // moves only a visible control and adds only to a visible sparkline.
    configureSparkline();
    refreshValue(false);
}

namespace {
using namespace std::chrono_literals;
constexpr auto sparklineSpan = 24h;
// A sparkline has room for about one point per pixel of its width.
constexpr std::size_t sparklinePoints = 96;
// The time one of its points stands for: a live value within that time of the last point
// would not move the line visibly, so it leaves the sparkline (and the frame) alone.
constexpr auto sparklineStep = std::chrono::duration_cast<std::chrono::seconds>(sparklineSpan) / sparklinePoints;
}  // namespace

void CharacteristicCell::configureSparkline() {
    if (!characteristic_ || !isNumericFormat(*characteristic_) || !hasHistoryChart(*characteristic_)) {
        // A reused cell's sparkline of another row goes, points and all (a hidden view still travels).
        if (sparkline_) {
            sparkline_->setHidden(true);
            sparkline_->setPoints({});
        }
        return;
    }
    // Made on first need and then kept, so a reused cell adds the subview once.
    if (!sparkline_) {
        sparkline_ = std::make_shared<ui::ChartView>();
        sparkline_->setCompact(true);
        sparkline_->setIdentifier("sparkline");
        sparkline_->setRole("sparkline");
        addSubview(sparkline_);
    }
    sparkline_->setHidden(false);
    showHistory(*sparkline_, *characteristic_, sparklineSpan, sparklinePoints);
}

void CharacteristicCell::appendSparklineValue() {
    if (!characteristic_ || !isShown(sparkline_)) return;
    const auto& points = sparkline_->points();
    // 24 hours over 96 points makes a step of 900 seconds. A value 10 minutes after the last point
    // is dropped and one 15 minutes after it is added; an empty sparkline takes any value.
    if (!points.empty() && historyNow() - points.back().time < sparklineStep) return;
    appendLiveValue(*sparkline_, *characteristic_);
}

// For a characteristic that is unreadable or unreachable this does nothing, and the row stays as
// it was.
void CharacteristicCell::refreshValue(bool animated) {
    if (!characteristic_ || !isReadable(*characteristic_) || !isReachable()) return;
    // The completion holds the cell, which therefore lives until the read has ended.
    characteristic_->readValue([cell = self(), animated](hk::OptionalError error) {
        if (error) {
            // The characteristic may have been cleared while the read ran, and then there is no
            // name to put in a banner.
            if (cell->characteristic_) reportError(*error, "read", *cell->characteristic_, windowShowing(*cell));
            else oslog::printLine(error->localizedDescription());
            return;
        }
        cell->showFormattedValue();
        cell->updateControls(animated);
        cell->appendSparklineValue();
    });
}

// Tries the slider, the switch and the segments in that order and serves the first one visible. An
// absent value moves none of them.
void CharacteristicCell::updateControls(bool animated) {
    if (!characteristic_ || characteristic_->value().isAbsent()) return;
    const hk::Characteristic& c = *characteristic_;
    if (auto sliderView = slider.lock(); isShown(sliderView)) {
        // A value that is no number, or a range that is empty, leaves the slider where it is.
        if (std::optional<float> position = sliderPosition(c)) sliderView->setValue(*position, animated);
        return;
    }
    if (auto toggleView = toggle.lock(); isShown(toggleView)) {
        const hk::Number* number = c.value().number();
        // A value that cannot be taken as a boolean leaves the switch as it is.
        if (std::optional<bool> on = number ? number->asBoolean() : std::nullopt) toggleView->setOn(*on, animated);
        return;
    }
    if (auto segments = segmentedControl.lock(); isShown(segments)) {
        const hk::Number* number = c.value().number();
        std::optional<std::int64_t> whole = number ? number->asWholeNumber() : std::nullopt;
        if (!whole) return;
        // With a minimum of 1, the value 3 gives index 2, and the value 0 gives -1, which the
        // check below rejects.
        const std::int64_t index = *whole - segmentBase(c);
        // A value outside the segments selects none of them and leaves the selection alone.
        if (index >= 0 && index < segments->numberOfSegments()) segments->setSelectedSegmentIndex(static_cast<int>(index));
    }
}

void CharacteristicCell::sliderDidChange(const std::shared_ptr<ui::Slider>& sender) {
    if (!characteristic_ || !sender) return;
    std::optional<hk::Decimal> wanted = sliderValue(*characteristic_, sender->value());
    // Until a current value is known, or when the slider's position maps to that same value,
    // nothing is written. This keeps movements that change nothing from reaching the accessory.
    std::optional<hk::Decimal> current = valueAsDecimal(*characteristic_);
    if (!wanted || !current || *wanted == *current) return;
    // The cell may get another characteristic or leave its window before the write ends. The
    // copies let an error name what was written and appear where the change was made.
    auto written = characteristic_;
    characteristic_->writeValue(hk::Value(wanted->toNumber()), [cell = self(), written, window = windowShowing(*this)](hk::OptionalError error) {
        if (error) {
            reportError(*error, "set", *written, window);
            return;
        }
        cell->showFormattedValue();
    });
}

// The read's completion calls updateControls, which puts the slider at the position of the value
// that was read.
void CharacteristicCell::sliderTouchUp([[maybe_unused]] const std::shared_ptr<ui::Object>& sender) {
    refreshValue(false);
}

void CharacteristicCell::toggleDidChange(const std::shared_ptr<ui::Switch>& sender) {
    if (!characteristic_ || !sender) return;
    auto written = characteristic_;
    // Unlike the slider's completion, this one does not hold the cell: the value text is hidden
    // while the switch shows, so there is no text to update.
    characteristic_->writeValue(hk::Value(hk::Number::fromBool(sender->isOn())), [written, window = windowShowing(*this)](hk::OptionalError error) {
        if (error) reportError(*error, "set", *written, window);
    });
}

void CharacteristicCell::segDidChange(const std::shared_ptr<ui::SegmentedControl>& sender) {
    if (!characteristic_ || !sender) return;
    const int index = sender->selectedSegmentIndex();
    // Without a selected segment there is no index to turn into a value.
    if (index == ui::SegmentedControl::noSegment) return;
    // The reverse of the step in updateControls: with a minimum of 1, the third segment has index
    // 2 and writes 3.
    const std::int64_t value = segmentBase(*characteristic_) + index;
    auto written = characteristic_;
    characteristic_->writeValue(hk::Value(hk::Number::fromInt(value)), [written, window = windowShowing(*this)](hk::OptionalError error) {
        if (error) reportError(*error, "set", *written, window);
    });
}

}  // namespace Domivo
