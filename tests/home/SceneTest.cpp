// Scenes: each browser tab's own window, made from the storyboard and wired as the launch
// window is, sharing the home store and the home with every other; and the addresses that
// name what a scene shows.

#include "HomeScreenFixture.h"

#include "characteristic/CharacteristicView.h"
#include "core/SceneAddress.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/testing/CharacteristicRecords.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewControllerDelegate.h"

namespace Domivo::testing {
namespace {

using hk::testing::HomeBuilder;
namespace Category = hk::CategoryType;

// Maison: Salon (Lampe with a lightbulb service, Prise), Bureau (Liseuse).
class SceneTest : public HomeScreenFixture {
protected:
    HomeBuilder maison{"Maison"};
    // Kept from the building of the home, because addresses name the accessory, the service and
    // the characteristic by these identifiers.
    hk::Uuid lampId, serviceId, brightnessId;

    // The second scene: a phone's.
    std::shared_ptr<ui::Window> phoneWindow;
    // Optional because a driver needs a window, which exists only once openPhone has run, and so
    // that a test can drop it when the scene goes.
    std::optional<ui::testing::Driver> phone;
    std::shared_ptr<HomeView> phoneHome;

    // The home is shown here already, so each test starts with the desktop listing it and no
    // accessory open.
    void SetUp() override {
        HomeScreenFixture::SetUp();
        auto salon = maison.room("Salon");
        auto bureau = maison.room("Bureau");
        auto lamp = maison.accessory("Lampe", Category::lightbulb, salon);
        auto service = lamp.service(hk::ServiceType::lightbulb, "Ampoule");
        service.add(hk::testing::boolCharacteristic(hk::CharacteristicType::on, true));
        brightnessId = service.add(
            hk::testing::intCharacteristic(hk::CharacteristicType::brightness, hk::Format::integer, 0, 100, 1, 40));
        serviceId = service.id();
        lampId = lamp.id();
        maison.accessory("Prise", Category::outlet, salon);
        maison.accessory("Liseuse", Category::lightbulb, bureau);
        showHome(maison);
    }

    // Opens the phone's scene and shows it the same home, as the home manager tells every
    // home screen.
    void openPhone() {
        // The argument is the scene's width; at 390 the split comes up collapsed, with the list
        // and the accessory on one stack.
        phoneWindow = app->openScene(390);
        ASSERT_TRUE(phoneWindow);
        phone.emplace(phoneWindow, env.loop);
        phone->settle();
        phoneHome = std::dynamic_pointer_cast<HomeView>(phone->primaryTop());
        ASSERT_TRUE(phoneHome);
        phoneHome->homeManagerDidUpdateHomes(manager);
        phone->settle();
    }

    // A flat list of names in the order shown, section by section and without the headers, so that
    // two screens can be compared with one equality check.
    std::vector<std::string> namesIn(ui::testing::Driver& driver, HomeView& screen) const {
        std::vector<std::string> names;
        for (const auto& section : driver.sections(*screen.tableView()))
            for (const auto& row : section.visibleRows) names.push_back(labelText(row.cell, "nameLabel"));
        return names;
    }

    // Works on whichever scene's driver and screen it is given. The first visible row with the
    // name wins, and a name that is not listed gives nullopt.
    static std::optional<ui::IndexPath> rowIn(ui::testing::Driver& driver, HomeView& screen, std::string_view name) {
        for (const auto& section : driver.sections(*screen.tableView()))
            for (const auto& row : section.visibleRows)
                if (labelText(row.cell, "nameLabel") == name) return row.indexPath;
        return std::nullopt;
    }

    // Null when the window's root is not a split view, so callers assert on the result before
    // using it.
    std::shared_ptr<ui::SplitViewController> splitOf(const std::shared_ptr<ui::Window>& window) const {
        return std::dynamic_pointer_cast<ui::SplitViewController>(window->rootViewController());
    }

    // The desktop's split layout and its list button on the detail screen.
    void expectDesktopLayout(const char* when) const {
        // The text in when is added to each message, because a test calls this at several moments
        // and a failure has to tell which one it was.
        EXPECT_FALSE(split->isCollapsed()) << when;
        auto detailStack = std::dynamic_pointer_cast<ui::NavigationController>(split->viewControllers().back());
        ASSERT_TRUE(detailStack) << when;
        EXPECT_EQ(detailStack->topViewController()->navigationItem().leftBarButtonItem(), split->displayModeButtonItem())
            << when;
        // The check above shows that the button is set on the detail screen's item; this one shows
        // that it is also visible in the window.
        auto buttons = ui->visibleBarButtons();
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), split->displayModeButtonItem()), buttons.end()) << when;
    }
};

TEST_F(SceneTest, EachSceneIsMadeFromTheStoryboardAndWiredWithItsOwnLayout) {
    openPhone();
    auto phoneSplit = splitOf(phoneWindow);
    ASSERT_TRUE(phoneSplit);
    EXPECT_NE(phoneSplit, split);
    EXPECT_NE(phoneHome, homeView);
    EXPECT_TRUE(phoneSplit->isCollapsed());
    // Both scenes have splits of their own but share the one app delegate, which therefore must
    // not assume there is a single split.
    EXPECT_EQ(phoneSplit->delegate(), std::dynamic_pointer_cast<ui::SplitViewControllerDelegate>(app->delegate()));
    expectDesktopLayout("with the phone open");
    EXPECT_EQ(namesIn(*phone, *phoneHome), namesIn(*ui, *homeView)) << "the same home in both";

    // The phone's width is its own: widening and narrowing it leaves the desktop as it was.
    ASSERT_TRUE(phone->widen());
    EXPECT_FALSE(phoneSplit->isCollapsed());
    ASSERT_TRUE(phone->narrow());
    EXPECT_TRUE(phoneSplit->isCollapsed());
    expectDesktopLayout("after the phone's width changed");
}

TEST_F(SceneTest, EachNavigatesOnItsOwnAndAChangeInOneShowsInTheOther) {
    openPhone();
    auto row = rowIn(*phone, *phoneHome, "Lampe");
    ASSERT_TRUE(row);
    ASSERT_TRUE(phone->tapRow(*phoneHome->tableView(), *row));
    // The phone is collapsed, so the accessory opens at the front of its only stack and not in a
    // second pane.
    auto phoneAccessory = std::dynamic_pointer_cast<AccessoryView>(phone->frontTop());
    ASSERT_TRUE(phoneAccessory);
    EXPECT_EQ(phoneAccessory->accessory(), accessoryNamed("Lampe"));
    EXPECT_EQ(detail()->accessory(), nullptr) << "the desktop's detail pane stays empty";
    expectDesktopLayout("while the phone shows an accessory");

    open("Prise");
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Prise"));
    EXPECT_EQ(phoneAccessory->accessory(), accessoryNamed("Lampe")) << "the phone stays on its accessory";

    // A rename on the phone reaches the desktop's list through the shared home store.
    phoneAccessory->didEditName("Lampe de lecture");
    // Both scenes are settled before the desktop's list is read: the rename starts on the phone
    // and has to arrive in the other window.
    phone->settle();
    ui->settle();
    auto names = namesIn(*ui, *homeView);
    EXPECT_NE(std::find(names.begin(), names.end(), "Lampe de lecture"), names.end());

    // A removal on the desktop leaves the phone's list too (the platform does not echo it).
    auto liseuse = rowOf("Liseuse");
    ASSERT_TRUE(liseuse);
    ASSERT_TRUE(ui->deleteRow(table(), *liseuse));
    ASSERT_TRUE(ui->answerAlert("Remove"));
    phone->settle();
    auto phoneNames = namesIn(*phone, *phoneHome);
    EXPECT_EQ(std::find(phoneNames.begin(), phoneNames.end(), "Liseuse"), phoneNames.end());
    EXPECT_TRUE(printedLines().empty());

    // The phone's scene goes: its screens leave the store, the desktop is as it was.
    std::size_t listening = HomeStore::shared()->listenerCount();
    // The test's own references go one by one: the driver made on the window, the two screens,
    // then the window. One left behind could keep a screen alive and listening, and the count
    // would not fall.
    phone.reset();
    phoneAccessory.reset();
    phoneHome.reset();
    phoneWindow.reset();
    ui->settle();
    EXPECT_LT(HomeStore::shared()->listenerCount(), listening);
    // Only the desktop's home screen is left in the fan-out that both home screens had joined.
    EXPECT_EQ(HomeStore::shared()->homeEvents()->screenCount(), 1u);
    expectDesktopLayout("after the phone left");
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Prise"));
}

TEST_F(SceneTest, AnAddressNamesTheChainShownAndOpensItOrTheNearestScreenThere) {
    // Each address extends the one before it: the accessory, then /s/ and the service, then /c/
    // and the characteristic.
    const std::string lamp = "/a/" + lampId.toString();
    const std::string service = lamp + "/s/" + serviceId.toString();
    const std::string brightness = service + "/c/" + brightnessId.toString();
    auto& window = *app->window();
    EXPECT_EQ(SceneAddress::of(window), "");

    // open is the address asked for and shown the one read back afterwards. They differ when the
    // chain breaks off: a known service followed by an unknown characteristic reads back as the
    // service alone.
    struct Case {
        std::string open;
        std::string shown;
        const char* why;
    } cases[] = {
        {brightness, brightness, "from the home list, row by row to the characteristic"},
        {service, service, "back one screen"},
        {brightness, brightness, "forward again"},
        {"", "", "back to the home list: the detail pane empties"},
        {service + "/c/00000000-0000-0000-0000-000000000000", service, "a characteristic that is gone"},
        {"/a/00000000-0000-0000-0000-000000000000/s/" + serviceId.toString(), "", "an accessory that is gone"},
        {lamp + "/c/" + brightnessId.toString(), lamp, "a characteristic straight under an accessory"},
        {lamp + "/x/junk", lamp, "a malformed rest"},
    };
    // The cases run in order on one window, each starting from the screen the last one left. That
    // is why asking for the service right after the characteristic means going back one screen,
    // and reordering them would change what they cover. The unknown accessory gives an empty
    // address although the service after it exists, because the chain is followed from the
    // accessory down.
    for (const auto& c : cases) {
        SceneAddress::open(window, c.open);
        ui->settle();
        EXPECT_EQ(SceneAddress::of(window), c.shown) << c.why;
    }

    // The last case ended at the lamp, so this goes down two more screens and checks the screen
    // itself, not just the address.
    SceneAddress::open(window, brightness);
    ui->settle();
    auto shown = std::dynamic_pointer_cast<CharacteristicView>(ui->secondaryTop());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->characteristic()->uniqueIdentifier(), brightnessId);

    // On a phone the same address opens the same chain on the one stack.
    openPhone();
    SceneAddress::open(*phoneWindow, brightness);
    phone->settle();
    EXPECT_EQ(SceneAddress::of(*phoneWindow), brightness);
    EXPECT_TRUE(std::dynamic_pointer_cast<CharacteristicView>(phone->frontTop()));
    // Going back one screen reads as the service's address, which shows that the whole chain was
    // put on the stack and not only its last screen.
    ASSERT_TRUE(phone->goBack());
    EXPECT_EQ(SceneAddress::of(*phoneWindow), service);
}

TEST_F(SceneTest, AnAddressOpensOnceANewSceneShowsItsHome) {
    const std::string service = "/a/" + lampId.toString() + "/s/" + serviceId.toString();
    // Opened directly and not through openPhone, which would hand the scene its home at once; here
    // the time without a home is what matters.
    auto window = app->openScene(1280);
    ASSERT_TRUE(window);
    // The address is given before the scene has a home. It must neither open now nor be lost, and
    // the two checks below cover both sides of homeManagerDidUpdateHomes.
    SceneAddress::openWhenReady(window, service);
    ui::testing::Driver driver(window, env.loop);
    driver.settle();
    EXPECT_EQ(SceneAddress::of(*window), "") << "no home yet";
    auto screen = std::dynamic_pointer_cast<HomeView>(driver.primaryTop());
    ASSERT_TRUE(screen);
    screen->homeManagerDidUpdateHomes(manager);
    driver.settle();
    // Moves the loop's clock on by 100 ms, so that the waiting address has had time to open before
    // it is read back.
    env.loop.advance(std::chrono::milliseconds(100));
    driver.settle();
    EXPECT_EQ(SceneAddress::of(*window), service);
}

}  // namespace
}  // namespace Domivo::testing

namespace Domivo::testing {
namespace {

// A fixture of its own, because SceneTest shows a home in SetUp and this test needs a manager
// without one.
class SceneWithoutHomeTest : public HomeScreenFixture {};

TEST_F(SceneWithoutHomeTest, AHomeCreatedInOneSceneAnswersTheOthersQuestionToo) {
    manager = env.makeManager();
    // With no home to show, the screen asks for one to be added. The phone is given the same
    // manager below, so both questions are open at once.
    homeView->homeManagerDidUpdateHomes(manager);
    ui->settle();
    auto phoneWindow = app->openScene(390);
    ui::testing::Driver phone(phoneWindow, env.loop);
    phone.settle();
    auto phoneHome = std::dynamic_pointer_cast<HomeView>(phone.primaryTop());
    ASSERT_TRUE(phoneHome);
    phoneHome->homeManagerDidUpdateHomes(manager);
    phone.settle();
    ASSERT_TRUE(ui->alert());
    ASSERT_TRUE(phone.alert());
    EXPECT_EQ(phone.alert()->title(), "Add a Home");

    // Only the desktop's question is answered; the phone's alert must close without being touched.
    ASSERT_TRUE(ui->typeInAlert(0, "Villa"));
    ASSERT_TRUE(ui->answerAlert("Create"));
    phone.settle();
    EXPECT_FALSE(ui->alert());
    EXPECT_FALSE(phone.alert()) << "the phone's question is answered";
    ASSERT_TRUE(phoneHome->home());
    // Both screens hold the same home, so the phone has taken up the one made on the desktop and
    // not made a second.
    EXPECT_EQ(phoneHome->home(), homeView->home());
    EXPECT_TRUE(printedLines().empty());
}

}  // namespace
}  // namespace Domivo::testing
