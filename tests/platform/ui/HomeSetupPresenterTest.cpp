/*
 * Runs the accessory set-up dialogue in a test window and checks what its completion callback
 * receives. The presenter shows a chain of alerts (device, set-up code, room), and the tests
 * answer them by title through the driver. The callback collects into a vector, so an answer that
 * is missing or given twice shows up in its size.
 */
#include "UiFixture.h"

#include "platform/hk/Room.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/HomeSetupPresenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

using namespace uitest;

namespace {

class HomeSetupPresenterTest : public UiTest {
protected:
    // The two devices share category and code, so just their names and random identifiers tell
    // them apart; the result is therefore checked by identifier.
    HomeSetupPresenterTest() {
        auto screen = std::make_shared<ui::ViewController>();
        driver = std::make_unique<ui::testing::Driver>(
            ui::testing::Driver::show(ui::NavigationController::withRootViewController(screen), loop()));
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
    hk::AccessorySetupRequest request;
    std::unique_ptr<ui::testing::Driver> driver;
};

TEST_F(HomeSetupPresenterTest, TheChoiceReachesThePlatformOnALaterTurn) {
    ui::HomeSetupPresenter presenter(driver->windowPointer());
    std::vector<std::optional<hk::AccessorySetupChoice>> answers;
    presenter.presentAccessorySetup(request, [&](auto choice) { answers.push_back(choice); });
    driver->settle();
    ASSERT_TRUE(driver->answerAlert("Plug"));
    ASSERT_NE(driver->alert(), nullptr);
    EXPECT_NE(driver->alert()->message()->find("Lightbulb, set-up code 111-22-333"), std::string::npos)
        << "the device's label is shown with the code step";
    ASSERT_TRUE(driver->typeInAlert(0, "111-22-333"));
    ASSERT_TRUE(driver->answerAlert("Next"));

    // Rooms are offered in the order of the request, so index 1 is Kitchen.
    auto kitchen = driver->alert()->actions().at(1);
    ASSERT_EQ(kitchen->title(), "Kitchen");
    // The tap goes straight to UserInput because the driver's answerAlert also runs the loop, as
    // the cancelling test relies on; the callback could then no longer be seen to wait for a later
    // turn.
    ASSERT_TRUE(ui::UserInput::answerAlert(driver->window(), kitchen->objectId()));
    EXPECT_TRUE(answers.empty()) << "not inside the tap";
    driver->settle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(answers[0]->accessory, request.accessories[1].accessory.uniqueIdentifier);
    EXPECT_EQ(answers[0]->setupCode, "111-22-333");
    EXPECT_EQ(answers[0]->room, request.rooms[1]);
}

TEST_F(HomeSetupPresenterTest, CancellingAnswersNoChoice) {
    ui::HomeSetupPresenter presenter(driver->windowPointer());
    std::vector<std::optional<hk::AccessorySetupChoice>> answers;
    presenter.presentAccessorySetup(request, [&](auto choice) { answers.push_back(choice); });
    driver->settle();
    ASSERT_TRUE(driver->answerAlert("Cancel"));
    ASSERT_EQ(answers.size(), 1u);
    // Cancelling still calls back exactly once, with an empty optional, so a caller is not left
    // waiting.
    EXPECT_FALSE(answers[0].has_value());
}

}  // namespace
