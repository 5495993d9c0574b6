#pragma once

#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/TableViewController.h"
#include "shared/AccessoryEventListener.h"
#include "shared/PropertyRow.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace ui {
class ChartView;
}

namespace Domivo {

// Everything the platform tells about one characteristic: its fixed facts in the section
// "Characteristic Properties" and its current value with the metadata that frames it in
// "Current Value". The service screen hands it the characteristic ("showCharacteristic").
// While in a navigation stack it listens to the home store for value events of its
// characteristic and updates the "Value" row in place.
//
// When the platform keeps a value history, a readable number or boolean also gets a last
// section, "History": a chart of its past values with range buttons (1 h to 1 y, 24 h at
// first), which follows live values while the screen is open and moves its window on with
// the clock once a minute.
//
// It also hosts the automation test bench: two bar buttons, "Automatisme" (tapAutomatism:)
// and "On/Off" (tapOnOff:), whose whole output goes to the screen's log channel. The screen
// knows nothing of the bench: the bench sits above it and binds those two actions to this
// class when the application registers its classes (bench/RegisterBenchActions.h).
class CharacteristicView : public ui::TableViewController, public AccessoryEventListener {
public:
    static constexpr int propertiesSection = 0;
    static constexpr int valueSection = 1;
    static constexpr int valueRow = 1;  // the "Value" row of the "Current Value" section
    static constexpr int historySection = 2;  // only while there is a chart

    CharacteristicView();

    const std::shared_ptr<hk::Characteristic>& characteristic() const { return characteristic_; }
    // Stores the characteristic, then refreshCharacteristic().
    void setCharacteristic(std::shared_ptr<hk::Characteristic> characteristic);

    // Rows of "Current Value": Format, Value, then Units, Maximum, Minimum, Step when present.
    const PropertyList& value() const { return value_; }
    // Rows of "Characteristic Properties": Description, Identifier, Type, Type ID, Readable,
    // Writable, Supports Notifications, Hidden, Notifications Enabled.
    const PropertyList& properties() const { return properties_; }

    // The chart of the "History" section; none when the characteristic has no history chart.
    const std::shared_ptr<ui::ChartView>& historyChart() const { return historyChart_; }
    // A range button was picked: the chart asks the history for that range.
    void historyRangeDidChange(std::shared_ptr<ui::ChartView> sender);

    // The bench's log channel: the bundle identifier as subsystem, category "main".
    const oslog::Logger& logger() const { return logger_; }

    // Rebuilds the title and both lists from the platform; does not reload the table.
    void refreshCharacteristic();

    // Joins the home store's listeners when moved into a parent, leaves them when moved out.
    void didMoveToParentViewController(std::shared_ptr<ui::ViewController> parent) override;

    unsigned answeredAccessoryEvents() const override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                         const std::shared_ptr<hk::Service>& service,
                                         const std::shared_ptr<hk::Characteristic>& characteristic) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    void setUpHistoryChart();
    void showHistoryRange();
    void requestHistoryRequery();
    void startHistoryClock();
    void stopHistoryClock();

    std::shared_ptr<hk::Characteristic> characteristic_;
    PropertyList value_;
    PropertyList properties_;
    oslog::Logger logger_;
    std::shared_ptr<ui::TableViewCell> historyCell_;
    std::shared_ptr<ui::ChartView> historyChart_;
    // A full chart is asked again, once for the values of a turn, rather than grown past its points.
    bool historyRequeryPending_ = false;
    // The minute timer that moves the chart's window on while the screen is in its stack.
    std::optional<std::uint64_t> historyTimer_;
    // Held while the screen follows the home store's accessory events; last, so the screen
    // leaves the store's list first as it goes away.
    base::Subscription storeSubscription_;
};

}  // namespace Domivo
