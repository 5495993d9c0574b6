/*
 * Tests how a CharacteristicCell picks a control for a characteristic, shows its value and writes
 * back what the user sets. A test builds a characteristic on a fake device, gives it to the cell
 * with setCharacteristic, then calls configure. What configure does at once can be checked
 * straight away; reads and writes finish in settle(), so checks on their results come after it.
 * The device's call log and captured standard output show what was sent and what was reported. The
 * last test repeats the main paths on a cell loaded from the storyboard, with its actions fired as
 * control events.
 */
#include "CharacteristicFixture.h"

#include "characteristic/CharacteristicCell.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Error.h"
#include "core/RegisterClasses.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Label.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

#include <algorithm>

namespace Domivo::testing {
namespace {

using hk::Number;
using hk::Value;
using hk::testing::FakeLink;

// Placeholder text of the value label until a value has been read back. The escapes fix its UTF-8
// bytes whatever encoding the source file is read in.
const std::string dash = "\xE2\x80\x94";

std::vector<std::string> readWrite() { return {hk::Property::readable, hk::Property::writable}; }

// Builds numeric metadata in which an absent bound or step stays unset. The limits become double
// Numbers, while the step keeps the kind the caller chose, so a test can tell an integer 1 from a
// floating 1.0.
hk::Metadata bounds(const char* format, std::optional<double> minimum, std::optional<double> maximum,
                    std::optional<Number> step, std::optional<std::string> units = std::nullopt) {
    hk::Metadata m = metadata(format, std::move(units));
    if (minimum) m.minimumValue = Number::fromDouble(*minimum);
    if (maximum) m.maximumValue = Number::fromDouble(*maximum);
    m.stepValue = step;
    return m;
}

// A cell with its six outlets, as the storyboard's "CharacteristicCell" prototype makes it.
struct CellParts {
    std::shared_ptr<CharacteristicCell> cell = std::make_shared<CharacteristicCell>();
    std::shared_ptr<ui::Label> name = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> type = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> value = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Switch> toggle = std::make_shared<ui::Switch>();
    std::shared_ptr<ui::Slider> slider = std::make_shared<ui::Slider>();
    std::shared_ptr<ui::SegmentedControl> segments = std::make_shared<ui::SegmentedControl>();

    CellParts() {
        cell->setStyle(ui::CellStyle::custom, "CharacteristicCell");
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{name, type, value, toggle, slider, segments}) {
            cell->addSubview(view);
        }
        // The outlets are weak: the storyboard test has to lock() them. The shared pointers in
        // this struct keep the views alive for the tests.
        cell->nameLabel = name;
        cell->typeLabel = type;
        cell->valueLabel = value;
        cell->toggle = toggle;
        cell->slider = slider;
        cell->segmentedControl = segments;
    }
};

class CharacteristicCellTest : public CharacteristicTest {
protected:
    // A characteristic on a device of its own.
    std::shared_ptr<hk::Characteristic> make(std::optional<hk::Metadata> meta, Value value,
                                             std::vector<std::string> properties = readWrite()) {
        // The type is brightness whatever the metadata says, even for the boolean characteristics
        // called power. What differs between the tests is format, range, step and properties, so
        // those drive the choice of control here.
        auto c = addCharacteristic(characteristicRecord(hk::CharacteristicType::brightness, std::move(meta),
                                                        std::move(value), std::move(properties)));
        EXPECT_TRUE(c);
        return c;
    }
    // Dereferences the accessory, so it must not be called for a characteristic that belongs to no
    // service.
    FakeLink& device(const hk::Characteristic& c) { return link(*c.accessory()); }

    // Configures the cell and lets the read it starts finish, so a readable characteristic's value
    // is on screen on return. Tests that look at the state before the read call setCharacteristic
    // and configure themselves.
    void show(const std::shared_ptr<hk::Characteristic>& c) {
        parts.cell->setCharacteristic(c);
        parts.cell->configure();
        settle();
    }

    // Returns the logged calls for one operation, in order. The rfind at position 0 is a prefix
    // test, and the added space stops "read" from matching a longer operation name that begins
    // with it.
    std::vector<std::string> calls(const hk::Characteristic& c, const std::string& op) {
        std::vector<std::string> matching;
        for (const auto& call : device(c).calls()) {
            if (call.rfind(op + " ", 0) == 0) matching.push_back(call);
        }
        return matching;
    }

    // GoogleTest builds a new fixture for each test, so a test starts with an unused cell. Within
    // a test the same cell is usually given several characteristics, which also exercises its
    // reuse.
    CellParts parts;
};

// One row of the table below. The rows are filled by position, so a field added or moved here
// needs the same change in each row.
struct ControlCase {
    const char* what;
    std::optional<hk::Metadata> metadata;
    std::vector<std::string> properties;
    bool reachable;
    // What shows after configure.
    bool toggle, segments, slider, valueLabel;
    std::vector<std::string> segmentTitles;
    bool orange;
    bool reads;
};

// In these cases a writable boolean gets the switch, and a number with step 1 and a span of up to
// 5 gets segments. Other writable numbers get the slider. The value label is hidden beside a
// switch or segments and shown otherwise. A span of 5 makes six segments, 0 to 5; a span of 6
// falls back to the slider.
TEST_F(CharacteristicCellTest, ConfigurePicksOneControl) {
    const std::vector<std::string> writeOnly = {hk::Property::writable};
    const std::vector<std::string> readOnly = {hk::Property::readable};
    // The text is orange when the characteristic is reachable, readable and writable, and light
    // gray otherwise. A read is expected when it is reachable and readable, whether or not it is
    // writable.
    const std::vector<ControlCase> cases = {
        {"writable boolean", metadata(hk::Format::boolean), readWrite(), true,  //
         true, false, false, false, {}, true, true},
        {"five whole numbers", bounds(hk::Format::uint8, 0, 4, Number::fromInt(1)), readWrite(), true,  //
         false, true, false, false, {"0", "1", "2", "3", "4"}, true, true},
        {"a span of 6 is too wide for segments", bounds(hk::Format::uint8, 0, 6, Number::fromInt(1)), readWrite(), true,
         false, false, true, true, {}, true, true},
        {"a float step of 1.0 counts as 1", bounds(hk::Format::floating, 0, 5, Number::fromDouble(1.0)), readWrite(), true,
         false, true, false, false, {"0", "1", "2", "3", "4", "5"}, true, true},
        {"segments start at the minimum", bounds(hk::Format::integer, 1, 3, Number::fromInt(1)), readWrite(), true,
         false, true, false, false, {"1", "2", "3"}, true, true},
        {"no step: slider", bounds(hk::Format::uint8, 0, 4, std::nullopt), readWrite(), true,  //
         false, false, true, true, {}, true, true},
        {"step 2: slider", bounds(hk::Format::uint8, 0, 4, Number::fromInt(2)), readWrite(), true,  //
         false, false, true, true, {}, true, true},
        {"maximum below minimum: no segments", bounds(hk::Format::uint8, 4, 0, Number::fromInt(1)), readWrite(), true,
         false, false, true, true, {}, true, true},
        {"read-only number: label alone", bounds(hk::Format::floating, 0, 100, Number::fromInt(1)), readOnly, true,
         false, false, false, true, {}, false, true},
        {"read-only boolean: label alone", metadata(hk::Format::boolean), readOnly, true,  //
         false, false, false, true, {}, false, true},
        {"text: label alone", metadata(hk::Format::string), readWrite(), true,  //
         false, false, false, true, {}, true, true},
        {"unreachable: no control, no read", bounds(hk::Format::uint8, 0, 100, Number::fromInt(1)), readWrite(), false,
         false, false, false, true, {}, false, false},
        {"writable but unreadable: slider, no read", bounds(hk::Format::uint8, 0, 100, Number::fromInt(1)), writeOnly, true,
         false, false, true, true, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CellParts fresh;
        // The copy shares the new cell and its views, so they outlive fresh. Taking a new cell for
        // each case keeps hidden flags, titles and positions of the previous case from passing for
        // results of this one.
        parts = fresh;
        auto characteristic = make(c.metadata, Value(), c.properties);
        if (!c.reachable) {
            device(*characteristic).setReachable(false);
            // Lets the change settle before configure runs, so the case covers a cell configured
            // while the device is unreachable, not one that loses it later.
            settle();
        }
        // Empties the log after the setup, so the reads counted at the end of the case come from
        // configure.
        device(*characteristic).clearCalls();
        parts.cell->setCharacteristic(characteristic);
        parts.cell->configure();

        EXPECT_EQ(!parts.toggle->isHidden(), c.toggle);
        EXPECT_EQ(!parts.segments->isHidden(), c.segments);
        EXPECT_EQ(!parts.slider->isHidden(), c.slider);
        EXPECT_EQ(!parts.value->isHidden(), c.valueLabel);
        if (c.segments) {
            EXPECT_EQ(parts.segments->segmentTitles(), c.segmentTitles);
        }
        EXPECT_EQ(parts.value->textColor(), c.orange ? ui::Color::orange() : ui::Color::lightGray());
        // Until the read-back: the dash, the slider at 0, the switch off.
        EXPECT_EQ(parts.value->text(), dash);
        EXPECT_EQ(parts.slider->value(), 0.0f);
        EXPECT_FALSE(parts.toggle->isOn());
        EXPECT_EQ(parts.type->text(), "8");
        EXPECT_EQ(parts.name->text(), "Brightness");
        // The read finishes here. The checks above must stay before this line, because they look
        // at the placeholder state.
        settle();
        EXPECT_EQ(calls(*characteristic, "read").size(), c.reads ? 1u : 0u);
    }
}

// The control's position is the value measured from the minimum, as an index for segments and as a
// fraction of the span for the slider.
TEST_F(CharacteristicCellTest, ReadBackMovesTheControlAndShowsTheValue) {
    auto mode = make(bounds(hk::Format::uint8, 0, 4, Number::fromInt(1)), Value(Number::fromInt(3)));
    show(mode);
    EXPECT_EQ(parts.segments->selectedSegmentIndex(), 3);
    // The label's text is kept up to date even though segments hide the label.
    EXPECT_EQ(parts.value->text(), "3");

    auto offset = make(bounds(hk::Format::integer, 1, 3, Number::fromInt(1)), Value(Number::fromInt(2)));
    show(offset);
    // Index 1, because the value 2 lies one step above the minimum 1.
    EXPECT_EQ(parts.segments->selectedSegmentIndex(), 1);

    auto brightness = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1), std::string(hk::Units::percentage)),
                           Value(Number::fromInt(25)));
    show(brightness);
    // (25 - 0) / (100 - 0) = 0.25.
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.25f);
    EXPECT_EQ(parts.value->text(), "25%");

    auto thermostat = make(bounds(hk::Format::floating, 10, 38, Number::fromDouble(0.5)), Value(Number::fromDouble(24)));
    show(thermostat);
    // (24 - 10) / (38 - 10) = 14 / 28 = 0.5. Leaving out the minimum would give 24 / 38 instead.
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.5f);

    auto power = make(metadata(hk::Format::boolean), Value(Number::fromBool(true)));
    show(power);
    EXPECT_TRUE(parts.toggle->isOn());
}

// Setting the control in code stands for the user's choice, and the handler is then called
// directly. The storyboard test covers the wiring between the two.
TEST_F(CharacteristicCellTest, ControlsWriteWhatTheUserPicks) {
    auto mode = make(bounds(hk::Format::uint8, 0, 4, Number::fromInt(1)), Value(Number::fromInt(3)));
    show(mode);
    parts.segments->setSelectedSegmentIndex(1);
    parts.cell->segDidChange(parts.segments);
    settle();
    EXPECT_EQ(mode->value(), Value(Number::fromInt(1)));

    // Segment i of a range from 1 stands for 1 + i.
    auto offset = make(bounds(hk::Format::integer, 1, 3, Number::fromInt(1)), Value(Number::fromInt(2)));
    show(offset);
    parts.segments->setSelectedSegmentIndex(2);
    parts.cell->segDidChange(parts.segments);
    settle();
    EXPECT_EQ(offset->value(), Value(Number::fromInt(3)));

    auto power = make(metadata(hk::Format::boolean), Value(Number::fromBool(false)));
    show(power);
    parts.toggle->setOn(true);
    parts.cell->toggleDidChange(parts.toggle);
    settle();
    EXPECT_EQ(power->value(), Value(Number::fromBool(true)));
    // Successful reads and writes print nothing; output is kept for failures.
    EXPECT_TRUE(standardOutput().empty());
}

TEST_F(CharacteristicCellTest, SliderWritesEachDifferingStep) {
    auto brightness = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1), std::string(hk::Units::percentage)),
                           Value(Number::fromInt(50)));
    show(brightness);
    device(*brightness).clearCalls();

    // 0.504 is still 50 whole steps: the current value, nothing to write.
    parts.slider->setValue(0.504f);
    parts.cell->sliderDidChange(parts.slider);
    settle();
    EXPECT_TRUE(calls(*brightness, "write").empty());

    // These positions are 70 and 71 steps of 1, and each differs from the value before it, so two
    // writes are expected. The settle inside the loop lets the write of 70 finish before 71 is
    // compared with the current value.
    for (float position : {0.7f, 0.71f}) {
        parts.slider->setValue(position);
        parts.cell->sliderDidChange(parts.slider);
        settle();
    }
    EXPECT_EQ(calls(*brightness, "write").size(), 2u);
    EXPECT_EQ(brightness->value(), Value(Number::fromInt(71)));
    EXPECT_EQ(parts.value->text(), "71%");

    // Letting go reads the stored value back and moves the slider to it.
    device(*brightness).setValue(brightness->uniqueIdentifier(), Value(Number::fromInt(30)));
    parts.cell->sliderTouchUp(parts.slider);
    settle();
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.3f);
    EXPECT_EQ(parts.value->text(), "30%");
}

TEST_F(CharacteristicCellTest, SliderFromTheMinimumNeverWritesBelowIt) {
    auto thermostat = make(bounds(hk::Format::floating, 10, 38, Number::fromDouble(0.5), std::string(hk::Units::celsius)),
                           Value(Number::fromDouble(20)));
    show(thermostat);
    // Position 0 means no steps above the minimum: 10 + 0 × 0.5 = 10. That differs from the
    // current 20, so it is written.
    parts.slider->setValue(0.0f);
    parts.cell->sliderDidChange(parts.slider);
    settle();
    EXPECT_EQ(thermostat->value(), Value(Number::fromInt(10)));
    // The literal is split because C is a hexadecimal digit: written together, it would be taken
    // as part of the \xB0 escape.
    EXPECT_EQ(parts.value->text(), "10.0\xC2\xB0" "C");
}

// Each case lacks something the slider's arithmetic needs: a current value to compare with, a step
// to divide by, or a span to scale. The first is write-only, so configure does not read a value
// for it either.
TEST_F(CharacteristicCellTest, SliderWritesNothingWithoutAValueOrARange) {
    struct Case {
        const char* what;
        hk::Metadata metadata;
        Value value;
        std::vector<std::string> properties;
    };
    const std::vector<Case> cases = {
        {"no current value", bounds(hk::Format::uint8, 0, 100, Number::fromInt(1)), Value(), {hk::Property::writable}},
        {"zero step", bounds(hk::Format::floating, 0, 10, Number::fromInt(0)), Value(Number::fromInt(5)), readWrite()},
        {"zero span", bounds(hk::Format::floating, 5, 5, Number::fromDouble(0.5)), Value(Number::fromInt(5)), readWrite()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto characteristic = make(c.metadata, c.value, c.properties);
        show(characteristic);
        // The slider is still shown for a zero step or a zero span. Without this check, the
        // missing write could merely mean that the cell had picked no slider.
        ASSERT_FALSE(parts.slider->isHidden());
        device(*characteristic).clearCalls();
        parts.slider->setValue(0.8f);
        parts.cell->sliderDidChange(parts.slider);
        settle();
        EXPECT_TRUE(calls(*characteristic, "write").empty());
        EXPECT_FLOAT_EQ(parts.slider->value(), 0.8f);
    }
    // A zero span has no position for any value: the slider stays where the user left it.
    auto fixed = make(bounds(hk::Format::floating, 5, 5, Number::fromDouble(0.5)), Value(Number::fromInt(5)));
    show(fixed);
    parts.slider->setValue(0.8f);
    // Updates the control directly, without a read. With both limits at 5, the fraction (5 - 5) /
    // (5 - 5) is 0 / 0, which is no usable position.
    parts.cell->updateControls(true);
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.8f);
}

TEST_F(CharacteristicCellTest, FailedWritePrintsOneLineAndLeavesTheControl) {
    auto brightness = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1), std::string(hk::Units::percentage)),
                           Value(Number::fromInt(50)));
    show(brightness);
    const hk::Error refusal = hk::Error::make(hk::ErrorCode::writeFailed, "The accessory refused the value.");
    // Only writes fail, and only from here on, so the read in show has already put 50% in the
    // label.
    device(*brightness).setFailure(FakeLink::Op::write, refusal);

    parts.slider->setValue(0.9f);
    parts.cell->sliderDidChange(parts.slider);
    settle();
    EXPECT_EQ(standardOutput(), std::vector<std::string>{refusal.localizedDescription()});
    // After a refused write the slider stays at 0.9 while the label and the characteristic stay at
    // 50. The cell does not move the slider back by itself.
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.9f);
    EXPECT_EQ(parts.value->text(), "50%");
    EXPECT_EQ(brightness->value(), Value(Number::fromInt(50)));
}

TEST_F(CharacteristicCellTest, FailedReadPrintsOneLineAndChangesNothing) {
    auto brightness = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1)), Value(Number::fromInt(50)));
    const hk::Error failure = hk::Error::make(hk::ErrorCode::readFailed, "The accessory did not answer.");
    // Has to be set before show, because configure starts the read.
    device(*brightness).setFailure(FakeLink::Op::read, failure);
    show(brightness);
    EXPECT_EQ(standardOutput(), std::vector<std::string>{failure.localizedDescription()});
    // The placeholders from configure stay: a failed read neither fills the label nor moves the
    // slider, although the device holds 50.
    EXPECT_EQ(parts.value->text(), dash);
    EXPECT_EQ(parts.slider->value(), 0.0f);
}

// The read's completion shows whatever characteristic the cell holds by then, not the one the read
// was started for. Showing 10% here would put the first characteristic's value in a row that now
// belongs to the second.
TEST_F(CharacteristicCellTest, ReadCompletingAfterReuseShowsTheNewCharacteristic) {
    auto first = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1), std::string(hk::Units::percentage)),
                      Value(Number::fromInt(10)));
    // The cell's new characteristic cannot be read: only the first read completes.
    auto second = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1), std::string(hk::Units::percentage)),
                       Value(Number::fromInt(80)), {hk::Property::writable});
    parts.cell->setCharacteristic(first);
    parts.cell->configure();
    parts.cell->setCharacteristic(second);
    parts.cell->configure();
    EXPECT_EQ(parts.value->text(), dash);
    settle();
    // The 80 is the value the second characteristic already carries, since it cannot be read. It
    // appears when the first one's read completes.
    EXPECT_EQ(parts.value->text(), "80%");
    EXPECT_FLOAT_EQ(parts.slider->value(), 0.8f);
}

TEST_F(CharacteristicCellTest, CharacteristicWithoutAccessoryShowsNothing) {
    auto power = make(metadata(hk::Format::boolean), Value(Number::fromBool(true)));
    // Fills the labels and shows the switch first, so the checks below prove that configure clears
    // them, not that they were empty from the start.
    show(power);
    parts.type->setText("T");
    ASSERT_FALSE(parts.toggle->isHidden());

    // A characteristic that belongs to no service.
    parts.cell->setCharacteristic(std::make_shared<hk::Characteristic>(hk::CharacteristicType::on, hk::Uuid::random()));
    parts.cell->configure();
    EXPECT_EQ(parts.name->text(), std::nullopt);
    EXPECT_EQ(parts.value->text(), std::nullopt);
    EXPECT_TRUE(parts.toggle->isHidden());
    EXPECT_TRUE(parts.slider->isHidden());
    // The marker text survives: without an accessory, configure clears the name and the value but
    // leaves the type label alone.
    EXPECT_EQ(parts.type->text(), "T");

    // With no characteristic at all, configuring, a slider event and an update must do nothing and
    // print nothing.
    parts.cell->setCharacteristic(nullptr);
    parts.cell->configure();
    parts.cell->sliderDidChange(parts.slider);
    parts.cell->updateControls(false);
    settle();
    EXPECT_TRUE(standardOutput().empty());
}

TEST_F(CharacteristicCellTest, StoryboardPrototypeWiresTheControls) {
    auto registry = ui::ClassRegistry::make();
    // The registry has to know the classes before the storyboard creates objects from it; the
    // casts below check that the view controller and the cell have the expected classes.
    registerClasses(*registry);
    auto loaded = ui::Storyboard::loadFile(resources::path("Main.storyboard.json"), registry);
    ASSERT_TRUE(loaded) << loaded.error();
    auto service = std::dynamic_pointer_cast<ui::TableViewController>(
        (*loaded)->instantiateViewControllerWithIdentifier("service"));
    ASSERT_TRUE(service);
    auto cell = std::dynamic_pointer_cast<CharacteristicCell>(
        service->tableView()->dequeueReusableCellWithIdentifier("CharacteristicCell", {1, 0}));
    ASSERT_TRUE(cell);
    auto slider = cell->slider.lock();
    auto toggle = cell->toggle.lock();
    auto segments = cell->segmentedControl.lock();
    ASSERT_TRUE(slider && toggle && segments && cell->nameLabel.lock() && cell->valueLabel.lock() && cell->typeLabel.lock());
    // The handlers treat the slider's value as a fraction of the characteristic's span, so its own
    // range has to be 0 to 1.
    EXPECT_EQ(slider->minimumValue(), 0.0f);
    EXPECT_EQ(slider->maximumValue(), 1.0f);
    // A continuous slider reports changes during a drag, not just at its end.
    EXPECT_TRUE(slider->isContinuous());

    // Dragging writes each new step; letting go reads the stored value back.
    auto brightness = make(bounds(hk::Format::integer, 0, 100, Number::fromInt(1)), Value(Number::fromInt(50)));
    cell->setCharacteristic(brightness);
    cell->configure();
    settle();
    slider->setValue(0.2f);
    // Sends the event instead of calling the handler, so a missing or wrong action in the
    // storyboard fails here. 0.2 of the span 0 to 100 is 20, which differs from 50 and is written.
    slider->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    settle();
    EXPECT_EQ(brightness->value(), Value(Number::fromInt(20)));
    device(*brightness).clearCalls();
    slider->sendActionsForControlEvent(ui::ControlEvent::touchUpInside);
    settle();
    EXPECT_EQ(calls(*brightness, "read").size(), 1u);

    // The same cell now takes a boolean and then a short range, so one prototype serves the switch
    // and the segments as well.
    auto power = make(metadata(hk::Format::boolean), Value(Number::fromBool(false)));
    cell->setCharacteristic(power);
    cell->configure();
    settle();
    toggle->setOn(true);
    toggle->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    settle();
    EXPECT_EQ(power->value(), Value(Number::fromBool(true)));

    auto mode = make(bounds(hk::Format::uint8, 0, 3, Number::fromInt(1)), Value(Number::fromInt(0)));
    cell->setCharacteristic(mode);
    cell->configure();
    settle();
    segments->setSelectedSegmentIndex(2);
    segments->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    settle();
    EXPECT_EQ(mode->value(), Value(Number::fromInt(2)));
}

}  // namespace
}  // namespace Domivo::testing
