/*
 * Walks the set-up sheet through its steps and checks the answer that comes back. present() shows
 * the sheet for `request`, a test answers each alert through the driver, and the callback appends
 * the outcome to `answers`: a choice, or an empty optional after a cancel. Changes to `request`
 * have to be made before present(). The derived fixture supplies request.pair and keeps its
 * completion until answerPairing() calls it, so a test decides when a pairing ends and how.
 */
#include "core/SetupSheet.h"

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Room.h"
#include "platform/hk/Uuid.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AccessorySetupSheet.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Domivo {
namespace {

// The set-up sheet on the toolkit's alerts, from the request the platform makes to the
// choice it hears back.
class SetupSheetTest : public ::testing::Test {
protected:
    // Two accessories and two rooms, so that a test can pick the second of each and tell a real
    // choice from a default.
    SetupSheetTest() {
        for (const char* name : {"Lamp", "Plug"}) {
            hk::NearbyAccessory nearby;
            nearby.displayName = name;
            nearby.category = hk::AccessoryCategory("test.lightbulb", "Lightbulb");
            nearby.setupCode = "111-22-333";
            nearby.accessory.uniqueIdentifier = hk::Uuid::random();
            request.accessories.push_back(nearby);
        }
        request.rooms = {std::make_shared<hk::Room>("Default Room", hk::Uuid::random()),
                         std::make_shared<hk::Room>("Kitchen", hk::Uuid::random())};
    }

    // Shows the sheet for `request` from the driver's root screen.
    void present() {
        // The sheet object is gone when present() returns, while its alerts are still up, so the
        // later steps must not depend on it. The lambda reads `root` when it is called, which lets
        // a test set it to null beforehand.
        SetupSheet sheet([this] { return root; });
        sheet.presentAccessorySetup(request, [this](std::optional<hk::AccessorySetupChoice> choice) {
            // Appended and not overwritten, so that a second answer would show up as a size of 2.
            answers.push_back(std::move(choice));
        });
        ui.settle();
    }

    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    // Comes after `loop` and `root` because its initialiser uses both. The member has the name of
    // the namespace, but a name before :: is looked up only among namespaces and types, so
    // ui::testing still works.
    ui::testing::Driver ui = ui::testing::Driver::show(ui::NavigationController::withRootViewController(root), loop);
    hk::AccessorySetupRequest request;
    std::vector<std::optional<hk::AccessorySetupChoice>> answers;
};

TEST_F(SetupSheetTest, TheChosenAccessoryCodeAndRoomReachThePlatform) {
    present();
    ASSERT_TRUE(ui.answerAlert("Plug"));
    ASSERT_TRUE(ui.alert());
    EXPECT_NE(ui.alert()->message().value_or("").find("Lightbulb, set-up code 111-22-333"), std::string::npos)
        << "the device's label is shown with the code step";
    ASSERT_TRUE(ui.typeInAlert(0, "111-22-333"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    ASSERT_TRUE(ui.answerAlert("Kitchen"));

    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(answers[0]->accessory, request.accessories[1].accessory.uniqueIdentifier);
    EXPECT_EQ(answers[0]->setupCode, "111-22-333");
    EXPECT_EQ(answers[0]->room, request.rooms[1]);
    EXPECT_FALSE(ui.alert());
}

// Cancelling at any step answers once, with no choice.
TEST_F(SetupSheetTest, CancellingAtAnyStepAnswersNoChoice) {
    struct Case {
        // `reach` takes the sheet from its first step to the one named in `step`; for the first
        // step there is nothing to do.
        std::string step;
        std::function<void()> reach;
    };
    const std::vector<Case> cases = {
        {"the accessory", [] {}},
        {"the code", [this] { ASSERT_TRUE(ui.answerAlert("Lamp")); }},
        {"the room",
         [this] {
             ASSERT_TRUE(ui.answerAlert("Lamp"));
             ASSERT_TRUE(ui.typeInAlert(0, "111-22-333"));
             ASSERT_TRUE(ui.answerAlert("Next"));
         }},
    };
    for (const auto& c : cases) {
        // The cases share one fixture object, so the answer of the case before has to go first.
        answers.clear();
        present();
        c.reach();
        ASSERT_TRUE(ui.answerAlert("Cancel")) << c.step;
        ASSERT_EQ(answers.size(), 1u) << c.step;
        EXPECT_FALSE(answers[0].has_value()) << c.step;
        EXPECT_FALSE(ui.alert()) << c.step;
    }
}

// A code the platform can check itself is checked before the room: a wrong one brings the
// code step back with what went wrong, and only the right one goes on.
TEST_F(SetupSheetTest, AWrongCodeKeepsTheSheetAtTheCodeStep) {
    // Keeps each code handed to the check, to show at the end that it ran once for each code
    // typed, in that order.
    std::vector<std::string> checked;
    request.checkCode = [&](const hk::AccessorySetupChoice& choice) -> hk::OptionalError {
        checked.push_back(choice.setupCode);
        // An empty result accepts the code and lets the sheet go on to the room.
        if (choice.setupCode == "111-22-333") return std::nullopt;
        return hk::Error::make(hk::ErrorCode::incorrectSetupCode, "wrong");
    };
    present();
    ASSERT_TRUE(ui.answerAlert("Lamp"));
    // One digit away from the accepted 111-22-333.
    ASSERT_TRUE(ui.typeInAlert(0, "111-22-334"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title().value_or(""), "Set-up Code");
    auto message = ui.alert()->message().value_or("");
    EXPECT_TRUE(message.starts_with(ui::AccessorySetupSheet::wrongCodeMessage)) << message;
    EXPECT_NE(message.find("\xE2\x80\x9CLamp\xE2\x80\x9D"), std::string::npos) << "still the same accessory: " << message;
    // The same text also appears as a banner on the window, apart from the alert.
    ASSERT_TRUE(ui.window().banner());
    EXPECT_EQ(ui.window().banner()->text, ui::AccessorySetupSheet::wrongCodeMessage);
    EXPECT_TRUE(answers.empty()) << "the sheet stays open";

    ASSERT_TRUE(ui.typeInAlert(0, "111-22-333"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    ASSERT_TRUE(ui.answerAlert("Kitchen"));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->setupCode, "111-22-333");
    EXPECT_EQ(answers[0]->accessory, request.accessories[0].accessory.uniqueIdentifier);
    EXPECT_EQ(checked, (std::vector<std::string>{"111-22-334", "111-22-333"}));
}

TEST_F(SetupSheetTest, WithNoScreenToPresentFromTheAnswerIsCancelled) {
    // present() hands this null to the sheet, which must then answer at once instead of leaving
    // the request open.
    root = nullptr;
    present();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
}


// A device that checks the code itself: the sheet waits for it, shows what went wrong in the
// code step, and asks for the room only once the device took the code.
class DeviceCheckedSetupSheetTest : public SetupSheetTest {
protected:
    DeviceCheckedSetupSheetTest() {
        // Only the first accessory, "Lamp", is changed. Its code is cleared, so the code step has
        // none to show and names the model instead.
        request.accessories[0].pairsWithCode = true;
        request.accessories[0].setupCode.clear();
        request.accessories[0].accessory.model = "TL-1";
        request.offersAddressEntry = true;
        // Nothing is answered here, so the sheet stays at "Pairing" until a test calls
        // answerPairing().
        request.pair = [this](const hk::AccessorySetupChoice& choice, std::function<void(hk::OptionalError)> done) {
            tried.push_back(choice);
            pending = std::move(done);
        };
    }
    void answerPairing(hk::OptionalError error) {
        ASSERT_TRUE(pending);
        // Taken out and cleared before the call, because the callback may lead to a new attempt
        // that sets `pending` again; clearing it afterwards would lose that one. A second answer
        // without a new attempt stops at the assertion above.
        auto done = std::move(pending);
        pending = nullptr;
        done(std::move(error));
        // Gives the sheet time to replace the pairing alert with the next step, which the tests
        // look at right away.
        ui.settle();
    }
    std::string message() const { return ui.alert() ? ui.alert()->message().value_or("") : std::string(); }
    std::string title() const { return ui.alert() ? ui.alert()->title().value_or("") : std::string(); }

    std::vector<hk::AccessorySetupChoice> tried;
    std::function<void(hk::OptionalError)> pending;
};

TEST_F(DeviceCheckedSetupSheetTest, AWrongCodeComesBackToTheCodeStepWithItsTextAndTheRightOneGoesOn) {
    present();
    ASSERT_TRUE(ui.answerAlert("Lamp"));
    EXPECT_NE(message().find("Lightbulb, model TL-1"), std::string::npos) << message();
    EXPECT_EQ(message().find(", set-up code"), std::string::npos) << "no code to show for such a device";
    ASSERT_TRUE(ui.typeInAlert(0, "111-22-334"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    EXPECT_EQ(title(), "Pairing");
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].setupCode, "111-22-334");
    EXPECT_EQ(tried[0].accessory, request.accessories[0].accessory.uniqueIdentifier);
    answerPairing(hk::Error::make(hk::ErrorCode::incorrectSetupCode, "The set-up code is not right."));
    EXPECT_EQ(title(), "Set-up Code");
    // The text of the error opens the message of the code step, ahead of the usual wording.
    EXPECT_TRUE(message().starts_with("The set-up code is not right. ")) << message();
    EXPECT_TRUE(answers.empty()) << "the sheet stays open";

    ASSERT_TRUE(ui.typeInAlert(0, "111-22-333"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    // No error means that the device took the code; only now is the room asked for.
    answerPairing(std::nullopt);
    ASSERT_TRUE(ui.answerAlert("Kitchen"));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->setupCode, "111-22-333");
    EXPECT_EQ(answers[0]->room, request.rooms[1]);
}

TEST_F(DeviceCheckedSetupSheetTest, AnAddressIsCheckedAsTypedAndReachesThePlatform) {
    struct Case {
        std::string host, port, problem;
    };
    // 0 and 65536 lie just outside the range from 1 to 65535. "80a" begins with a number but is
    // refused as a whole, and the empty host comes with a valid port, so its message can only be
    // about the host.
    const std::vector<Case> refused = {
        {"", "51826", "Type the accessory's host name or IP address."},
        {"10.0.0.7", "", "The port is a number from 1 to 65535."},
        {"10.0.0.7", "0", "The port is a number from 1 to 65535."},
        {"10.0.0.7", "65536", "The port is a number from 1 to 65535."},
        {"10.0.0.7", "80a", "The port is a number from 1 to 65535."},
    };
    present();
    ASSERT_TRUE(ui.answerAlert("Add by Address"));
    for (const auto& c : refused) {
        // Each refusal has to bring the address step back, or the next round would type into the
        // wrong alert.
        ASSERT_EQ(title(), "Accessory Address");
        ASSERT_TRUE(ui.typeInAlert(0, c.host));
        ASSERT_TRUE(ui.typeInAlert(1, c.port));
        ASSERT_TRUE(ui.answerAlert("Next"));
        EXPECT_EQ(message(), c.problem) << c.host << " " << c.port;
    }
    ASSERT_TRUE(ui.typeInAlert(0, " 10.0.0.7 "));
    ASSERT_TRUE(ui.typeInAlert(1, "51826"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    EXPECT_NE(message().find("the accessory at 10.0.0.7:51826"), std::string::npos) << message();
    ASSERT_TRUE(ui.typeInAlert(0, "031-45-154"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    // Exactly one attempt, so none of the five refused addresses was passed on for pairing.
    ASSERT_EQ(tried.size(), 1u);
    EXPECT_EQ(tried[0].host, "10.0.0.7");
    EXPECT_EQ(tried[0].port, 51826);
    answerPairing(std::nullopt);
    ASSERT_TRUE(ui.answerAlert("Default Room"));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->host, "10.0.0.7");
    EXPECT_EQ(answers[0]->port, 51826);
}

TEST_F(DeviceCheckedSetupSheetTest, CancellingWhilePairingAnswersOnceAndALateAnswerChangesNothing) {
    present();
    ASSERT_TRUE(ui.answerAlert("Lamp"));
    ASSERT_TRUE(ui.typeInAlert(0, "111-22-333"));
    ASSERT_TRUE(ui.answerAlert("Next"));
    // Cancelling answers the platform at once but leaves the completion in `pending`, as the
    // device has not replied yet.
    ASSERT_TRUE(ui.answerAlert("Cancel"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    // The late success must neither bring up the room step nor add a second answer.
    answerPairing(std::nullopt);
    EXPECT_FALSE(ui.alert());
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(DeviceCheckedSetupSheetTest, ANoteOnTheNetworkIsAddedToTheFirstStep) {
    // The note has to follow the usual text of the first step, with nothing else in between or
    // after it.
    request.note = "Accessories on the network cannot be found: The Avahi daemon is not running. Add them by address.";
    present();
    EXPECT_EQ(message(), std::string("Choose an accessory nearby. ") + *request.note);
}

}  // namespace
}  // namespace Domivo
