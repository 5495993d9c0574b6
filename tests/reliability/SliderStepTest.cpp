// One slider step in the application as it runs (the home database file, the simulated
// devices, the storyboard's screens): how many turns of the loop pass from the input to the
// new value on screen and to the write's completion, and how often the value reaches the
// screens on the way. A turn is what was ready to run when it began; what its tasks post
// runs in the next turn, as it would on a device link.
#include "Flows.h"
#include "LiveApp.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Service.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Window.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Domivo::reliability {
namespace {

// Runs the loop one turn at a time until a turn finds nothing to do; calls `afterTurn(n)`
// after the n-th turn (from 1). Returns the number of turns that ran something.
int runTurns(runloop::RunLoop& loop, const std::function<void(int)>& afterTurn) {
    auto& io = loop.context();
    for (int turn = 1;; ++turn) {
        bool markerRan = false;
        std::size_t ran = 0;
        loop.post([&markerRan] { markerRan = true; });
        while (!markerRan) {
            if (io.stopped()) io.restart();
            ran += io.poll_one();
        }
        if (ran == 1) {
            // Nothing hides in a timer that is due already.
            EXPECT_EQ(loop.runUntilIdle(), 0u);
            return turn - 1;
        }
        afterTurn(turn);
    }
}

// Counts the value events that reach the screens for one characteristic.
struct ValueEvents final : AccessoryEventListener {
    std::shared_ptr<hk::Characteristic> characteristic;
    int count = 0;
    unsigned answeredAccessoryEvents() const override { return AccessoryEvent::characteristicValue; }
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>&, const std::shared_ptr<hk::Service>&,
                                         const std::shared_ptr<hk::Characteristic>& c) override {
        if (c == characteristic) ++count;
    }
};

struct SliderStep : Flows {
    std::shared_ptr<ServiceView> view;
    std::shared_ptr<CharacteristicCell> cell;
    std::shared_ptr<ui::Slider> slider;
    std::shared_ptr<ui::Label> label;

    void open() {
        reset();
        view = openService("Lampe du salon");
        ASSERT_TRUE(view);
        auto row = characteristicRow(*view, hk::CharacteristicType::brightness);
        ASSERT_TRUE(row);
        cell = std::dynamic_pointer_cast<CharacteristicCell>(ui.cell(*view->tableView(), *row));
        ASSERT_TRUE(cell && cell->characteristic());
        slider = cell->slider.lock();
        label = cell->valueLabel.lock();
        ASSERT_TRUE(slider && !slider->isHidden() && label);
        ASSERT_TRUE(cell->characteristic()->isNotificationEnabled()) << "the service screen follows its values";
    }

    float elsewhere() const { return slider->value() > 0.5f ? 0.2f : 0.8f; }
};

// From the browser's message (the same entry the web display calls) to the frame: the new
// text is on the label after the first turn, the window changes twice (the slider moved by
// the input, then the label), the screens hear of the value at most once, and everything the
// step set off is over within three turns (the third answers the log's sync, here done on the
// loop). The turn that shows the value writes nothing to the database file; the step costs one
// transaction, after it, for the value and the device's state together.
TEST(SliderStep, TheNewValueReachesTheScreenOnTheFirstTurnAndTheStepEndsOnceItsLogIsSynced) {
    SliderStep f;
    f.open();
    if (::testing::Test::HasFatalFailure()) return;
    ValueEvents events;
    events.characteristic = f.cell->characteristic();
    auto subscription = HomeStore::shared()->subscribe(events);
    const std::uint64_t changesBefore = f.ui.window().changeCount();
    const std::uint64_t committedBefore = f.app.database->transactionsCommitted();

    ASSERT_TRUE(ui::UserInput::slide(f.ui.window(), f.slider->objectId(), f.elsewhere()));
    const std::optional<std::string> before = f.label->text();
    std::optional<int> labelTurn;
    std::optional<std::string> shown;
    std::optional<std::uint64_t> committedByTheLabelTurn;
    const int turns = runTurns(f.app.loop, [&](int turn) {
        if (!labelTurn && f.label->text() != before) {
            labelTurn = turn;
            committedByTheLabelTurn = f.app.database->transactionsCommitted() - committedBefore;
        }
        shown = f.label->text();
    });

    EXPECT_EQ(shown, formattedValue(*f.cell->characteristic()));
    EXPECT_NE(shown, before);
    EXPECT_EQ(labelTurn, 1);
    EXPECT_LE(turns, 3);
    EXPECT_LE(f.ui.window().changeCount() - changesBefore, 2u);
    EXPECT_LE(events.count, 1);
    EXPECT_EQ(committedByTheLabelTurn, 0u);
    EXPECT_EQ(f.app.database->transactionsCommitted() - committedBefore, 1u);
    ASSERT_TRUE(f.ui.slide(*f.slider, f.slider->value()));  // lets go, as a person would
}

// Steps that arrive together (a browser's messages read in one turn) share that one
// transaction (and its sync), and the label ends on the last of them.
TEST(SliderStep, StepsReadInOneTurnShareOneTransaction) {
    SliderStep f;
    f.open();
    if (::testing::Test::HasFatalFailure()) return;
    const std::uint64_t committedBefore = f.app.database->transactionsCommitted();
    for (float position : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        ASSERT_TRUE(ui::UserInput::slide(f.ui.window(), f.slider->objectId(), position));
    }
    EXPECT_LE(runTurns(f.app.loop, [](int) {}), 3);
    EXPECT_EQ(f.app.database->transactionsCommitted() - committedBefore, 1u);
    EXPECT_EQ(f.label->text(), formattedValue(*f.cell->characteristic()));
    EXPECT_EQ(f.label->text(), "90%");
    ASSERT_TRUE(f.ui.slide(*f.slider, f.slider->value()));
}

// Each operation on the characteristic completes after the call that started it has
// returned, and on the turn its last layer answered on: the device answers on the first turn,
// the storage (for a write, which keeps the value) commits on the second and answers once the
// log's sync is over, here (synced on the loop) on the third; neither answer is posted again.
TEST(SliderStep, EachOperationCompletesOnTheTurnItsLastLayerAnsweredOn) {
    SliderStep f;
    f.open();
    if (::testing::Test::HasFatalFailure()) return;
    auto characteristic = f.cell->characteristic();
    const hk::Number* number = characteristic->value().number();
    ASSERT_TRUE(number);
    const hk::Value wanted(hk::Number::fromInt(number->integerValue() == 40 ? 60 : 40));

    using Start = std::function<void(hk::Characteristic&, hk::Completion)>;
    struct Case {
        const char* name;
        Start start;
        int completesOn;
    };
    const Case cases[] = {
        {"write", [&](hk::Characteristic& c, auto done) { c.writeValue(wanted, std::move(done)); }, 3},
        {"read", [](hk::Characteristic& c, auto done) { c.readValue(std::move(done)); }, 1},
        {"notifications", [](hk::Characteristic& c, auto done) { c.enableNotification(true, std::move(done)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int turn = 0;
        std::optional<int> completedOn;
        hk::OptionalError failure;
        c.start(*characteristic, [&](hk::OptionalError error) {
            completedOn = turn + 1;  // `turn` counts the turns that have ended
            failure = error;
        });
        EXPECT_FALSE(completedOn) << "completed inside the call";
        runTurns(f.app.loop, [&](int n) { turn = n; });
        EXPECT_EQ(completedOn, c.completesOn);
        EXPECT_FALSE(failure);
    }
    EXPECT_TRUE(characteristic->value() == wanted);
    EXPECT_TRUE(characteristic->isNotificationEnabled());
}

}  // namespace
}  // namespace Domivo::reliability
