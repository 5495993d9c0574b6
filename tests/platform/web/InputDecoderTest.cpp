/*
 * Sends JSON messages through two steps, InputMessage::from and then InputDecoder::apply on a live
 * window, and checks what the screen did with them. The result is an optional reason: empty means
 * the input was taken, a text says why it was dropped. Effects are read from the screen's event
 * log, the controls' values, the navigation stack and the window. Ids come from the live objects,
 * and a row may also be named with the cell and the reload count its sender saw, so those have to
 * be read while they still hold.
 */
#include "ToolkitScene.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/FrameEncoder.h"
#include "platform/web/InputDecoder.h"

#include <gtest/gtest.h>

#include <limits>

using nlohmann::json;
using webtest::SceneScreen;

namespace {

// Members are built from top to bottom, some from the ones above them: the scope from the loop,
// the stack from the screen, the driver from the stack and the loop. Reordering them could use a
// member before it is built.
class InputDecoderTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<SceneScreen> screen = std::make_shared<SceneScreen>(50);
    std::shared_ptr<ui::NavigationController> stack = ui::NavigationController::withRootViewController(screen);
    ui::testing::Driver driver = ui::testing::Driver::show(stack, loop);

    // The message as the server hands it on: decoded once, with a text type.
    std::optional<std::string> apply(const json& message) {
        // A message can be refused here for its shape or by apply() for not fitting the screen.
        // Both come back as the same kind of reason, so a test need not know which step refused
        // it.
        auto decoded = web::InputMessage::from(message);
        if (!decoded) return decoded.error();
        auto result = web::InputDecoder::apply(driver.window(), *decoded);
        driver.settle();
        return result;
    }
    ui::ObjectId table() const { return screen->tableView()->objectId(); }
    ui::ObjectId cellAt(int section, int row) const { return screen->tableView()->cellForRowAtIndexPath({section, row})->objectId(); }
    // The reload count as a browser learns it, from the table in the first pane of a frame. get()
    // throws if the value is missing or is not a number.
    std::uint64_t reloadSeen() {
        web::FrameEncoder encoder;
        return encoder.encode(driver.window())["panes"][0]["screen"]["table"]["reload"].get<std::uint64_t>();
    }
};

TEST_F(InputDecoderTest, EveryKindOfInputReachesTheScreen) {
    auto ok = [&](const json& m) {
        auto reason = apply(m);
        EXPECT_FALSE(reason) << m.dump() << ": " << *reason;
    };
    ok({{"type", "toggle"}, {"control", screen->power->objectId()}, {"on", true}});
    ok({{"type", "slide"}, {"control", screen->level->objectId()}, {"value", 7.5}});
    ok({{"type", "release"}, {"control", screen->level->objectId()}});
    ok({{"type", "pickSegment"}, {"control", screen->mode->objectId()}, {"index", 2}});
    ok({{"type", "typeText"}, {"control", screen->field->objectId()}, {"text", "Desk <b>"}});
    ok({{"type", "endEditing"}, {"control", screen->field->objectId()}});
    ok({{"type", "tapBarItem"}, {"item", screen->add->objectId()}});
    // Comes before the row messages because a tap on a row that is not visible is dropped, and
    // those name rows 20 and 21 of section 1.
    ok({{"type", "viewport"}, {"table", table()}, {"first", 20}, {"count", 10}});
    EXPECT_EQ(screen->tableView()->viewportFirstRow(), 20);
    // The whole log is compared, which also shows that no handler ran twice and that scrolling
    // leaves no event.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"power on", "level 7.500000", "level released", "mode 2",
                                                        "field Desk <b>", "field return", "add"}));
    EXPECT_TRUE(screen->power->isOn());
    EXPECT_EQ(screen->field->text(), "Desk <b>");

    ok({{"type", "deleteRow"}, {"table", table()}, {"section", 1}, {"row", 20}, {"cell", cellAt(1, 20)}});
    EXPECT_EQ(screen->events.back(), "delete 20");

    // The cell id and the reload count are read after the deletion has settled, so they describe
    // the row now at 21 and not the one that was there before.
    ok({{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 21}, {"cell", cellAt(1, 21)}, {"reload", reloadSeen()}});
    ASSERT_EQ(stack->viewControllers().size(), 2u);
    ok({{"type", "back"}, {"stack", stack->objectId()}});
    EXPECT_EQ(stack->viewControllers().size(), 1u);

    ok({{"type", "width"}, {"points", 390}});
    EXPECT_EQ(driver.window().width(), 390);
}

TEST_F(InputDecoderTest, AnAlertActionRunsItsHandlerWithTheTypedText) {
    auto alert = ui::AlertController::withTitle("Rename", std::nullopt, ui::AlertControllerStyle::alert);
    alert->addTextField();
    // An optional tells a handler that never ran from one that found an empty field.
    std::optional<std::string> saved;
    // The alert holds the action and the action holds its handler, so a strong pointer captured
    // there would keep the alert alive in a cycle.
    std::weak_ptr<ui::AlertController> weak = alert;
    auto save = ui::AlertAction::withTitle("Save", ui::AlertActionStyle::defaultStyle, [&saved, weak](ui::AlertAction&) {
        if (auto a = weak.lock()) saved = a->textFields().front()->text();
    });
    alert->addAction(save);
    screen->presentViewController(alert, true);
    driver.settle();
    ASSERT_FALSE(apply({{"type", "typeText"}, {"control", alert->textFields().front()->objectId()}, {"text", "Hall"}}));
    ASSERT_FALSE(apply({{"type", "alertAction"}, {"action", save->objectId()}}));
    EXPECT_EQ(saved, "Hall");
    EXPECT_EQ(driver.window().presentedViewController(), nullptr);
}

// The decoder finds what a message names once and hands it to the toolkit as it is: the
// visible tree (walked whole by each search) is searched once per message.
TEST_F(InputDecoderTest, WhatAMessageNamesIsFoundOnce) {
    // The tap on the row comes last, as it pushes another screen and the controls named above it
    // would no longer be visible.
    const json messages[] = {
        {{"type", "toggle"}, {"control", screen->power->objectId()}, {"on", true}},
        {{"type", "slide"}, {"control", screen->level->objectId()}, {"value", 7.5}},
        {{"type", "release"}, {"control", screen->level->objectId()}},
        {{"type", "pickSegment"}, {"control", screen->mode->objectId()}, {"index", 2}},
        {{"type", "typeText"}, {"control", screen->field->objectId()}, {"text", "Desk"}},
        {{"type", "endEditing"}, {"control", screen->field->objectId()}},
        {{"type", "tapBarItem"}, {"item", screen->add->objectId()}},
        {{"type", "viewport"}, {"table", table()}, {"first", 20}, {"count", 10}},
        {{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 21}},
    };
    for (const auto& m : messages) {
        auto decoded = web::InputMessage::from(m);
        ASSERT_TRUE(decoded) << m.dump();
        // The counter is read right before apply() and compared before settle(), so searches made
        // while settling do not add to it.
        std::uint64_t before = driver.window().visibleObjectSearches();
        auto reason = web::InputDecoder::apply(driver.window(), *decoded);
        EXPECT_FALSE(reason) << m.dump() << ": " << reason.value_or("");
        EXPECT_EQ(driver.window().visibleObjectSearches() - before, 1u) << m.dump();
        driver.settle();
    }
}

TEST_F(InputDecoderTest, InputThatDoesNotFitTheCurrentScreenIsDroppedAndChangesNothing) {
    auto power = screen->power->objectId();
    auto level = screen->level->objectId();
    // A real object with an id of its own that was never put on a screen, which sets this case
    // apart from an id that names nothing.
    auto hiddenSwitch = std::make_shared<ui::Switch>();
    // Some values lie just outside what is accepted elsewhere, such as segment 3 where 2 is taken.
    // The slide with 1e300 is wrong in two ways: it names a switch, and the value is beyond the
    // range of a float.
    struct Case {
        const char* what;
        json message;
    } cases[] = {
        {"not an object", json::array({1, 2})},
        {"no type", {{"control", power}}},
        {"a type that is no text", {{"type", 3}}},
        {"an unknown type", {{"type", "explode"}}},
        {"a missing field", {{"type", "toggle"}, {"control", power}}},
        {"an id as text", {{"type", "toggle"}, {"control", std::to_string(power)}, {"on", true}}},
        {"a fractional id", {{"type", "toggle"}, {"control", 1.5}, {"on", true}}},
        {"a negative id", {{"type", "toggle"}, {"control", -4}, {"on", true}}},
        {"a flag as a number", {{"type", "toggle"}, {"control", power}, {"on", 1}}},
        {"an unknown id", {{"type", "toggle"}, {"control", 987654321}, {"on", true}}},
        {"an object that is not on screen", {{"type", "toggle"}, {"control", hiddenSwitch->objectId()}, {"on", true}}},
        {"the wrong kind", {{"type", "toggle"}, {"control", level}, {"on", true}}},
        {"a value out of range", {{"type", "slide"}, {"control", level}, {"value", 11}}},
        {"a value that is no number", {{"type", "slide"}, {"control", level}, {"value", "loud"}}},
        {"a slide on a switch, beyond a float", {{"type", "slide"}, {"control", power}, {"value", 1e300}}},
        {"a segment out of range", {{"type", "pickSegment"}, {"control", screen->mode->objectId()}, {"index", 3}}},
        {"a text too long", {{"type", "typeText"}, {"control", screen->field->objectId()}, {"text", std::string(5000, 'a')}}},
        {"a disabled bar button", {{"type", "tapBarItem"}, {"item", screen->edit->objectId()}}},
        {"a row that is not visible", {{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 45}}},
        {"a row that does not exist", {{"type", "tapRow"}, {"table", table()}, {"section", 7}, {"row", 0}}},
        {"a table id naming a switch", {{"type", "tapRow"}, {"table", power}, {"section", 0}, {"row", 0}}},
        {"a row shown by another cell", {{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 2}, {"cell", cellAt(1, 3)}}},
        {"a viewport too large", {{"type", "viewport"}, {"table", table()}, {"first", 0}, {"count", 100000}}},
        {"a width of zero", {{"type", "width"}, {"points", 0}}},
        {"back on a stack with nothing to pop", {{"type", "back"}, {"stack", stack->objectId()}}},
        {"an alert action without an alert", {{"type", "alertAction"}, {"action", power}}},
    };
    for (auto& c : cases) {
        auto reason = apply(c.message);
        EXPECT_TRUE(reason) << c.what;
        if (reason) {
            EXPECT_FALSE(reason->empty()) << c.what;
            // Searches for 4000 letters although 5000 were sent, so a reason that repeats a
            // shortened text is caught too, down to that length.
            EXPECT_EQ(reason->find(std::string(4000, 'a')), std::string::npos) << "a reason repeats the text it was sent";
        }
    }
    // The state is checked once, after all the cases, against the values the screen starts with.
    // The call to front() is evaluated only when the check fails, and then there is an event to
    // show.
    EXPECT_TRUE(screen->events.empty()) << screen->events.front();
    EXPECT_FALSE(screen->power->isOn());
    EXPECT_EQ(screen->level->value(), 2);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_EQ(driver.window().width(), ui::Window::defaultWidth);
}

// Rows asked for past the table's end (up to the largest int, where first + count would
// overflow): the window is moved back to end at the last row, so the table keeps its rows.
TEST_F(InputDecoderTest, AViewportPastTheEndEndsAtTheLastRow) {
    auto& tableView = *screen->tableView();
    const int rows = tableView.totalNumberOfRows();
    constexpr int largest = std::numeric_limits<int>::max();
    // With 200 rows asked for, more than the table has, the window starts at 0; with none asked
    // for it rests behind the last row. A start at rows - 3 with 10 rows would run 7 past the end
    // and is moved to rows - 10, while rows - 12 ends at rows - 2, fits and stays.
    struct Case {
        std::int64_t first;
        int count;
        int expectedFirst;
    } cases[] = {
        {largest - 100, 200, 0},
        {largest, 10, rows - 10},
        {largest, 0, rows},
        {rows + 5, 10, rows - 10},
        {rows - 3, 10, rows - 10},
        {rows - 12, 10, rows - 12},
    };
    for (const auto& c : cases) {
        json message{{"type", "viewport"}, {"table", table()}, {"first", c.first}, {"count", c.count}};
        auto reason = apply(message);
        ASSERT_FALSE(reason) << message.dump() << ": " << *reason;
        EXPECT_EQ(tableView.viewportFirstRow(), c.expectedFirst) << message.dump();
        // The count stays as asked even when it exceeds the table; only the start is moved.
        EXPECT_EQ(tableView.viewportRowCount(), c.count) << message.dump();
        EXPECT_EQ(tableView.indexPathsForVisibleRows().size(),
                  static_cast<std::size_t>(std::min(c.count, rows - c.expectedFirst)))
            << message.dump();
    }
    // The cast comes before the addition because adding 1 to the largest int would overflow. Such
    // a start is refused, not moved back like those above.
    EXPECT_TRUE(apply({{"type", "viewport"}, {"table", table()}, {"first", std::int64_t(largest) + 1}, {"count", 10}}))
        << "a first row beyond an int is out of range";
}

TEST_F(InputDecoderTest, HiddenAndDisabledControlsAreNotChanged) {
    screen->power->setHidden(true);
    screen->level->setEnabled(false);
    driver.settle();
    EXPECT_TRUE(apply({{"type", "toggle"}, {"control", screen->power->objectId()}, {"on", true}}));
    // The value 5 lies within the slider's range, so the refusal has to come from its disabled
    // state.
    EXPECT_TRUE(apply({{"type", "slide"}, {"control", screen->level->objectId()}, {"value", 5}}));
    EXPECT_FALSE(screen->power->isOn());
    EXPECT_EQ(screen->level->value(), 2);
    EXPECT_TRUE(screen->events.empty());
}

TEST_F(InputDecoderTest, ATapOnARowFromBeforeAReloadIsStale) {
    std::uint64_t seen = reloadSeen();
    [[maybe_unused]] auto cell = cellAt(1, 4);
    screen->tableView()->reloadData();
    driver.settle();
    // No cell is sent, so the old reload count alone has to give the tap away.
    EXPECT_TRUE(apply({{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 4}, {"reload", seen}}));
    EXPECT_TRUE(screen->events.empty());
    // A row reload (a value changing) does not make the row another one.
    seen = reloadSeen();
    screen->tableView()->reloadRowsAtIndexPaths({{1, 4}}, ui::RowAnimation::fade);
    driver.settle();
    // Taken because a row reload leaves the table's reload count as it was. The cell id is read
    // after that reload, so it names the cell now showing the row.
    EXPECT_FALSE(apply({{"type", "tapRow"}, {"table", table()}, {"section", 1}, {"row", 4}, {"cell", cellAt(1, 4)}, {"reload", seen}}));
    EXPECT_EQ(screen->events, std::vector<std::string>{"select 1.4"});
}

}  // namespace

namespace {

// A console command reaches the handler as typed, only when it is one line of printable
// text and the message holds nothing else; anything else is dropped with a reason that
// does not repeat the text.
TEST_F(InputDecoderTest, AConsoleCommandReachesTheHandlerOnlyWhenItIsOneLineOfText) {
    std::vector<std::string> received;
    web::InputDecoder::CommandHandler handler = [&](const std::string& text) { received.push_back(text); };
    // Calls the decoder directly, since the fixture's apply() passes no command handler. The
    // result of from() is dereferenced unchecked: each message below has a text type, and faults
    // in the other fields are reported by apply().
    auto command = [&](const json& m) { return web::InputDecoder::apply(driver.window(), *web::InputMessage::from(m), handler); };

    for (const std::string text : {"help", "sim unreachable \"Lampe du salon\"", "sim fail write \u201CChevet de L\u00E9a\u201D"}) {
        received.clear();
        EXPECT_EQ(command({{"type", "command"}, {"text", text}}), std::nullopt);
        EXPECT_EQ(received, std::vector<std::string>{text});
    }

    struct Case {
        const char* what;
        json message;
        const char* reason;
    };
    // The reasons are compared word for word. Spaces alone and an empty text share one reason, and
    // a good text beside another field is still refused.
    const Case cases[] = {
        {"no text", {{"type", "command"}}, "command: no \"text\""},
        {"a number", {{"type", "command"}, {"text", 3}}, "command: \"text\" is not a text"},
        {"a line feed", {{"type", "command"}, {"text", "help\nsim reset"}}, "command: \"text\" holds a control character"},
        {"a tab", {{"type", "command"}, {"text", "sim\treset"}}, "command: \"text\" holds a control character"},
        {"a delete", {{"type", "command"}, {"text", "help\x7F"}}, "command: \"text\" holds a control character"},
        {"blank", {{"type", "command"}, {"text", "   "}}, "command: \"text\" is blank"},
        {"empty", {{"type", "command"}, {"text", ""}}, "command: \"text\" is blank"},
        {"too long", {{"type", "command"}, {"text", std::string(web::InputDecoder::maxCommandBytes + 1, 'a')}},
         "command: \"text\" is too long"},
        {"another field", {{"type", "command"}, {"text", "help"}, {"control", 1}}, "command: unexpected field"},
    };
    // Removes the last accepted command, so that the check for emptiness below speaks for the
    // refused ones alone.
    received.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(command(c.message), std::optional<std::string>(c.reason));
    }
    EXPECT_TRUE(received.empty());
    // A text of exactly the limit is taken, where one byte more was too long above. This comes
    // after the check for emptiness because it does reach the handler.
    EXPECT_EQ(command({{"type", "command"}, {"text", std::string(web::InputDecoder::maxCommandBytes, 'a')}}), std::nullopt);

    // Where no one takes commands, they are dropped.
    EXPECT_EQ(web::InputDecoder::apply(driver.window(), *web::InputMessage::from({{"type", "command"}, {"text", "help"}})),
              std::optional<std::string>("command: console commands are not taken here"));
}

}  // namespace
