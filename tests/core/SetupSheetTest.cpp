#include "core/SetupSheet.h"

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Room.h"
#include "platform/hk/Uuid.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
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
        SetupSheet sheet([this] { return root; });
        sheet.presentAccessorySetup(request, [this](std::optional<hk::AccessorySetupChoice> choice) {
            answers.push_back(std::move(choice));
        });
        ui.settle();
    }

    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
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
        answers.clear();
        present();
        c.reach();
        ASSERT_TRUE(ui.answerAlert("Cancel")) << c.step;
        ASSERT_EQ(answers.size(), 1u) << c.step;
        EXPECT_FALSE(answers[0].has_value()) << c.step;
        EXPECT_FALSE(ui.alert()) << c.step;
    }
}

TEST_F(SetupSheetTest, WithNoScreenToPresentFromTheAnswerIsCancelled) {
    root = nullptr;
    present();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
}

}  // namespace
}  // namespace Domivo
