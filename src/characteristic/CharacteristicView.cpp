/*
 * Shows one characteristic as a table with its properties, its current value and, when it has a
 * history, a chart. Assigning the characteristic rebuilds two row lists and the chart, and the
 * table methods answer from these. While the screen has a parent, it is subscribed to the home
 * store and a timer queries the history again. The characteristic has to be assigned before the
 * screen gets its parent for that timer to start, because it needs the chart. A value event
 * rebuilds the lists, brings the chart up to date and changes the value text in place.
 */
#include "characteristic/CharacteristicView.h"

#include "characteristic/HistoryChart.h"
#include "characteristic/ValueFormatting.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shared/AppInfo.h"
#include "shared/HomeStore.h"

namespace Domivo {

namespace {

constexpr const char* defaultTitle = "Characteristic";

std::string textOrDash(const std::optional<std::string>& text) {
    return text ? *text : std::string(dashText);
}

}  // namespace

CharacteristicView::CharacteristicView() : logger_(bundleIdentifier, "main") {}

// The assignment comes first because both following calls read characteristic_. Null is accepted
// and leaves the default title, empty lists and no chart.
void CharacteristicView::setCharacteristic(std::shared_ptr<hk::Characteristic> characteristic) {
    characteristic_ = std::move(characteristic);
    refreshCharacteristic();
    setUpHistoryChart();
}

// Drops the old cell and chart before anything else, so a characteristic without a history leaves
// none behind and the table goes back to two sections.
void CharacteristicView::setUpHistoryChart() {
    historyCell_.reset();
    historyChart_.reset();
    if (!characteristic_ || !hasHistoryChart(*characteristic_)) return;
    // One cell for the screen's one chart: it is made here, not taken from a reuse queue.
    historyCell_ = std::make_shared<ui::TableViewCell>(ui::CellStyle::custom, "HistoryChartCell");
    historyCell_->setSelectionStyle(ui::CellSelectionStyle::none);
    historyChart_ = std::make_shared<ui::ChartView>();
    historyChart_->setIdentifier("historyChart");
    historyChart_->setRole("chart");
    std::vector<std::string> titles;
    // The titles keep the order of historyRanges(), which lets showHistoryRange use the chart's
    // selected index directly as an index into that list.
    for (const auto& range : historyRanges()) titles.emplace_back(range.title);
    historyChart_->setRangeTitles(std::move(titles));
    // Has to precede showHistoryRange below, which reads the selection to choose the time span.
    historyChart_->setSelectedRange(defaultHistoryRange);
    // The target is weak because the screen owns the chart; a strong one would form a cycle that
    // keeps both alive.
    historyChart_->addTarget(std::weak_ptr(sharedAs<CharacteristicView>()), &CharacteristicView::historyRangeDidChange,
                             ui::ControlEvent::valueChanged);
    historyCell_->addSubview(historyChart_);
    showHistoryRange();
}

void CharacteristicView::showHistoryRange() {
    if (!historyChart_ || !characteristic_) return;
    // A negative index becomes 0 and so picks the first range. Cast to size_t unchanged, it would
    // turn into a huge index.
    const int selected = std::max(historyChart_->selectedRange(), 0);
    showHistory(*historyChart_, *characteristic_, historyRanges()[static_cast<std::size_t>(selected)].span,
                ui::ChartView::maxPoints);
}

// Merges requests: if three value events arrive before the posted job has run, the first posts it
// and the other two return at the flag, so the history is queried once.
void CharacteristicView::requestHistoryRequery() {
    if (historyRequeryPending_) return;
    historyRequeryPending_ = true;
    runloop::RunLoop::main().post([weak = std::weak_ptr(sharedAs<CharacteristicView>())] {
        auto screen = weak.lock();
        if (!screen) return;
        // Cleared when the job runs, so that a later value event can post the next one.
        screen->historyRequeryPending_ = false;
        screen->showHistoryRange();
    });
}

void CharacteristicView::startHistoryClock() {
    // A running timer is kept, so a second call does not start another.
    if (!historyChart_ || historyTimer_) return;
    using namespace std::chrono_literals;
    // The timer ends itself once the screen is gone (a stack dropped whole never moves it out).
    auto id = std::make_shared<runloop::TimerId>(0);
    // The callback needs the timer's id to cancel itself, but every() returns that id only after
    // the callback has been built. The shared TimerId is filled by this assignment and read when
    // the timer fires; historyTimer_ keeps a copy for stopHistoryClock.
    historyTimer_ = *id = runloop::RunLoop::main().every(1min, [weak = std::weak_ptr(sharedAs<CharacteristicView>()), id] {
        if (auto screen = weak.lock()) screen->showHistoryRange();
        else runloop::RunLoop::main().cancel(*id);
    });
}

void CharacteristicView::stopHistoryClock() {
    if (historyTimer_) runloop::RunLoop::main().cancel(*historyTimer_);
    // Emptied so that startHistoryClock can start a new timer if the screen gets a parent again.
    historyTimer_.reset();
}

// The chart already holds the new selection, and showHistoryRange reads it from there.
void CharacteristicView::historyRangeDidChange([[maybe_unused]] std::shared_ptr<ui::ChartView> sender) {
    showHistoryRange();
}

// Runs on assignment and again on value events for this characteristic, so the lists are cleared
// first; otherwise rows would pile up.
void CharacteristicView::refreshCharacteristic() {
    setTitle(std::string(defaultTitle));
    value_.clear();
    properties_.clear();
    if (!characteristic_) return;
    const hk::Characteristic& c = *characteristic_;
    const auto& metadata = c.metadata();

    if (metadata && metadata->manufacturerDescription) setTitle(*metadata->manufacturerDescription);
    else setTitle(c.localizedDescription());

    // Added even without metadata, so that the Value row keeps its place:
    // didUpdateValueForCharacteristic finds it by the fixed index valueRow. The optional rows come
    // after it for the same reason.
    value_.push_back({"Format", metadata ? textOrDash(metadata->format) : std::string(dashText)});
    value_.push_back({"Value", formattedValue(c)});
    if (metadata) {
        if (metadata->units) value_.push_back({"Units", *metadata->units});
        if (metadata->maximumValue) value_.push_back({"Maximum", metadata->maximumValue->stringValue()});
        if (metadata->minimumValue) value_.push_back({"Minimum", metadata->minimumValue->stringValue()});
        if (metadata->stepValue) value_.push_back({"Step", metadata->stepValue->stringValue()});
    }

    auto has = [&c](const char* property) { return hasProperty(c, property); };
    properties_ = {
        {"Description", metadata ? textOrDash(metadata->manufacturerDescription) : std::string(dashText)},
        {"Identifier", c.uniqueIdentifier().toString()},
        {"Type", c.localizedDescription()},
        {"Type ID", c.characteristicType()},
        {"Readable", yesNoText(has(hk::Property::readable))},
        {"Writable", yesNoText(has(hk::Property::writable))},
        {"Supports Notifications", yesNoText(has(hk::Property::supportsEventNotification))},
        {"Hidden", yesNoText(has(hk::Property::hidden))},
        {"Notifications Enabled", yesNoText(c.isNotificationEnabled())},
    };
}

void CharacteristicView::didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) {
    ui::TableViewController::didMoveToParentViewController(parent);
    // A parent means the screen has been put into a container, and null means it has been taken
    // out, so subscription and timer start and end together.
    if (parent) {
        storeSubscription_ = HomeStore::shared()->subscribe(*this);
        startHistoryClock();
    } else {
        storeSubscription_.reset();
        stopHistoryClock();
    }
}

unsigned CharacteristicView::answeredAccessoryEvents() const { return AccessoryEvent::characteristicValue; }

void CharacteristicView::didUpdateValueForCharacteristic([[maybe_unused]] const std::shared_ptr<hk::Accessory>& accessory,
                                                         [[maybe_unused]] const std::shared_ptr<hk::Service>& service,
                                                         const std::shared_ptr<hk::Characteristic>& characteristic) {
    // Compares pointers, so events of other characteristics are ignored. The null test matters
    // too: with no characteristic, a null argument would match and value_ would be indexed while
    // empty.
    if (!characteristic_ || characteristic != characteristic_) return;
    refreshCharacteristic();
    if (historyChart_) {
        // A chart that has reached maxPoints takes no further point; its range is queried again
        // instead. Below that limit the new value is simply appended.
        if (historyChart_->points().size() >= ui::ChartView::maxPoints) requestHistoryRequery();
        else appendLiveValue(*historyChart_, *characteristic_);
    }
    // No cell comes back when the row is not on screen. Nothing is lost, since the row is filled
    // from value_ when the table next asks for it.
    auto cell = tableView()->cellForRowAtIndexPath({valueSection, valueRow});
    if (!cell) return;
    if (auto detail = cell->detailTextLabel()) detail->setText(value_[valueRow].value);
}

int CharacteristicView::numberOfSectionsInTableView([[maybe_unused]] ui::TableView& tableView) {
    return historyChart_ ? 3 : 2;
}

int CharacteristicView::numberOfRowsInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return static_cast<int>(properties_.size());
    if (section == valueSection) return static_cast<int>(value_.size());
    if (section == historySection && historyChart_) return 1;
    // Also the answer for the history section when there is no chart.
    return 0;
}

std::optional<std::string> CharacteristicView::titleForHeaderInSection([[maybe_unused]] ui::TableView& tableView, int section) {
    if (section == propertiesSection) return "Characteristic Properties";
    if (section == valueSection) return "Current Value";
    if (section == historySection && historyChart_) return "History";
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> CharacteristicView::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                             ui::IndexPath indexPath) {
    // The same cell is returned on every request, so the chart keeps its points and selected range
    // while the table scrolls.
    if (indexPath.section == historySection && indexPath.row == 0 && historyCell_) return historyCell_;
    const PropertyList* list = indexPath.section == propertiesSection ? &properties_
                               : indexPath.section == valueSection    ? &value_
                                                                      : nullptr;
    if (!list || indexPath.row < 0 || indexPath.row >= static_cast<int>(list->size())) {
        // An index outside the lists gets an empty cell instead of reading past the end, for
        // example when value_ has become shorter since the table last counted its rows.
        return std::make_shared<ui::TableViewCell>();
    }
    // Every row of both lists comes from "PropertyCell", the first row too.
    return propertyCell(tableView, indexPath, *list, propertyCellIdentifier);
}

}  // namespace Domivo
