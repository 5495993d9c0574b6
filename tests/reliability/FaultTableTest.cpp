// Every platform operation that a screen or the bench calls, made to fail (and then to never
// complete) through the platform's fault injection, in the application as it runs: the
// storyboard's screens on the home database file seeded with the demo home. Each case checks
// the exact lines the failure writes, that the screens show what they showed, and that the
// database file holds what it held (or, for the bench's chains, exactly what was confirmed).
#include "Flows.h"
#include "LiveApp.h"

#include "platform/db/Connection.h"

#include "characteristic/CharacteristicCell.h"
#include "characteristic/CharacteristicView.h"
#include "core/SetupSheet.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Error.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Service.h"
#include "platform/hk/Trigger.h"
#include "platform/oslog/LogRing.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace Domivo::reliability {
namespace {

using ui::testing::Driver;

// ---- What a case writes and keeps ----

std::vector<std::string> linesSince(std::uint64_t sequence, oslog::Channel channel) {
    std::vector<std::string> lines;
    for (const auto& message : oslog::LogRing::shared().since(sequence)) {
        if (message.channel != channel) continue;
        // The bench writes on the characteristic screen's channel (category "main"); the
        // platform's own log lines are not what the screens show.
        if (channel == oslog::Channel::log && message.category != "main") continue;
        lines.push_back(message.text);
    }
    return lines;
}

// The bench's lines that tell how each step of its chains went.
std::vector<std::string> benchOutcomes(const std::vector<std::string>& lines) {
    std::vector<std::string> outcomes;
    for (const auto& line : lines)
        if (line.starts_with("Erreur:") || line.starts_with("Fin de") || line.starts_with("Début de completionHandler"))
            outcomes.push_back(line);
    return outcomes;
}

const hk::HomeRecord& demoHome(const hk::Snapshot& snapshot) { return snapshot.homes.at(0); }

std::vector<hk::TriggerRecord> triggersAddedSince(const hk::Snapshot& before, const hk::Snapshot& after) {
    std::set<hk::Uuid> known;
    for (const auto& t : demoHome(before).triggers) known.insert(t.uniqueIdentifier);
    std::vector<hk::TriggerRecord> added;
    for (const auto& t : demoHome(after).triggers)
        if (!known.contains(t.uniqueIdentifier)) added.push_back(t);
    return added;
}

// Takes out the triggers a bench case added, so that the next case starts from the demo's.
void removeTriggersAddedSince(const hk::Snapshot& before) {
    std::set<hk::Uuid> known;
    for (const auto& t : demoHome(before).triggers) known.insert(t.uniqueIdentifier);
    auto home = HomeStore::shared()->homeManager->primaryHome();
    auto triggers = home->triggers();
    for (const auto& trigger : triggers) {
        if (known.contains(trigger->uniqueIdentifier())) continue;
        std::optional<hk::OptionalError> result;
        home->removeTrigger(trigger, [&](hk::OptionalError error) { result = error; });
        LiveApp::shared().ui->settle();
        ASSERT_TRUE(result && !*result) << "cannot remove " << trigger->name();
    }
}

// The records without the device side's own state, which the simulated devices rewrite as
// they please.
hk::Snapshot withoutDeviceState(hk::Snapshot snapshot) {
    for (auto& home : snapshot.homes)
        for (auto& accessory : home.accessories) accessory.deviceState.clear();
    return snapshot;
}

// ---- The table ----

struct Case {
    const char* name;
    hk::Operation operation;
    std::function<void(Flows&)> prepare;  // gets to the screen where the user acts
    std::function<void(Flows&)> act;      // what the user does that calls the operation
    oslog::Channel channel;
    // The lines the failure writes on that channel (for the bench: its outcome lines).
    std::function<std::vector<std::string>(const hk::Error&)> lines;
    // What the database holds afterwards, given what it held; null: the same.
    std::function<void(const hk::Snapshot& before, const hk::Snapshot& after)> stored = nullptr;
    bool showsNewScreen = false;  // the action opens a screen, so what is shown changes
};

std::vector<std::string> repeated(const std::string& line, std::size_t count) {
    return std::vector<std::string>(count, line);
}

std::size_t shownServiceCount(std::string_view property) {
    auto view = std::dynamic_pointer_cast<ServiceView>(LiveApp::shared().ui->secondaryTop());
    if (!view || !view->service()) return 0;
    std::size_t n = 0;
    for (const auto& c : view->service()->characteristics())
        if (c->hasProperty(property)) ++n;
    return n;
}

std::vector<Case> cases() {
    const std::string co2 = hk::CharacteristicType::carbonDioxideLevel;
    auto onHome = [](Flows& f) { f.reset(); };
    auto onAccessory = [](const char* name) {
        return [name](Flows& f) {
            f.reset();
            f.openAccessory(name);
        };
    };
    auto onService = [](const char* name) {
        return [name](Flows& f) {
            f.reset();
            f.openService(name);
        };
    };
    auto onBench = [co2](Flows& f) {
        f.reset();
        f.openCharacteristic("Capteur CO₂ du bureau", co2);
    };
    auto openFirstService = [](Flows& f) {
        auto accessory = std::dynamic_pointer_cast<AccessoryView>(f.ui.secondaryTop());
        ASSERT_TRUE(accessory);
        ASSERT_TRUE(f.ui.tapRow(*accessory, {AccessoryView::interactiveServicesSection, 0}));
    };
    auto tapAutomatism = [](Flows& f) { ASSERT_TRUE(f.ui.tapBarButton("Automatisme")); };
    auto localized = [](const hk::Error& e) { return std::vector<std::string>{e.localizedDescription()}; };
    auto full = [](const hk::Error& e) { return std::vector<std::string>{e.fullDescription()}; };
    auto optional = [](const hk::Error& e) { return "Optional(" + e.debugDescription() + ")"; };

    return {
        // Runs on a home manager of its own with no home (see askForAHome).
        {"add home", hk::Operation::addHome, nullptr, nullptr, oslog::Channel::standardOutput,
         [](const hk::Error& e) { return std::vector<std::string>{"Error adding home: " + e.description()}; }},
        {"accessory set-up", hk::Operation::setupAccessory, onHome,
         [](Flows& f) { ASSERT_TRUE(f.ui.tapBarButton("addAccessory")); }, oslog::Channel::standardOutput, full},
        {"remove accessory", hk::Operation::removeAccessory, onHome,
         [](Flows& f) {
             auto row = f.rowOf("Bouilloire");
             ASSERT_TRUE(row);
             ASSERT_TRUE(f.ui.deleteRow(*f.homeView()->tableView(), *row));
             ASSERT_TRUE(f.ui.answerAlert("Remove"));
         },
         oslog::Channel::standardOutput, full},
        {"rename accessory", hk::Operation::renameAccessory, onAccessory("Lampe du salon"),
         [](Flows& f) { f.rename(*std::dynamic_pointer_cast<AccessoryView>(f.ui.secondaryTop()), "Lampe renommée"); },
         oslog::Channel::standardOutput, full},
        {"rename service", hk::Operation::renameService, onService("Lampe du salon"),
         [](Flows& f) { f.rename(*std::dynamic_pointer_cast<ServiceView>(f.ui.secondaryTop()), "Service renommé"); },
         oslog::Channel::standardOutput, full},
        {"identify", hk::Operation::identify, onAccessory("Lampe du salon"),
         [](Flows& f) { ASSERT_TRUE(f.ui.tapBarButton("Identify")); }, oslog::Channel::standardOutput, localized},
        {"read (service screen)", hk::Operation::read, onAccessory("Lampe du salon"), openFirstService,
         oslog::Channel::standardOutput,
         [](const hk::Error& e) { return repeated(e.localizedDescription(), shownServiceCount(hk::Property::readable)); },
         nullptr, true},
        {"notifications (service screen)", hk::Operation::enableNotification, onAccessory("Lampe du salon"),
         openFirstService, oslog::Channel::standardOutput,
         [](const hk::Error& e) {
             return repeated(e.localizedDescription(), shownServiceCount(hk::Property::supportsEventNotification));
         },
         nullptr, true},
        {"write (slider)", hk::Operation::write, onService("Lampe du salon"),
         [](Flows& f) {
             auto view = std::dynamic_pointer_cast<ServiceView>(f.ui.secondaryTop());
             ASSERT_TRUE(view);
             auto row = f.characteristicRow(*view, hk::CharacteristicType::brightness);
             ASSERT_TRUE(row);
             auto cell = std::dynamic_pointer_cast<CharacteristicCell>(f.ui.cell(*view->tableView(), *row));
             auto slider = cell ? cell->slider.lock() : nullptr;
             ASSERT_TRUE(slider && !slider->isHidden());
             // Lets go afterwards, which reads the value back into the slider.
             ASSERT_TRUE(f.ui.slide(*slider, slider->value() > 0.5f ? 0.1f : 0.9f));
         },
         oslog::Channel::standardOutput, localized},
        {"write (bench On/Off)", hk::Operation::write,
         [](Flows& f) {
             f.reset();
             f.openCharacteristic("Lampe du salon", hk::CharacteristicType::on);
         },
         [](Flows& f) { ASSERT_TRUE(f.ui.tapBarButton("On/Off")); }, oslog::Channel::log,
         [optional](const hk::Error& e) {
             // The bench reads first (that works), then writes the opposite (that fails).
             return std::vector<std::string>{"Début de completionHandler readValue",
                                             "Début de completionHandler writeValue", "Fin de writeValue: " + optional(e)};
         }},
        {"read (bench On/Off)", hk::Operation::read,
         [](Flows& f) {
             f.reset();
             f.openCharacteristic("Lampe du salon", hk::CharacteristicType::on);
         },
         [](Flows& f) { ASSERT_TRUE(f.ui.tapBarButton("On/Off")); }, oslog::Channel::log,
         [optional](const hk::Error& e) {
             return std::vector<std::string>{"Début de completionHandler readValue", "Fin de readValue: " + optional(e)};
         }},
        {"add trigger (bench)", hk::Operation::addTrigger, onBench, tapAutomatism, oslog::Channel::log,
         [](const hk::Error& e) { return repeated("Erreur:Fin de addTrigger: " + e.localizedDescription(), 2); }},
        {"link action set (bench)", hk::Operation::addActionSet, onBench, tapAutomatism, oslog::Channel::log,
         [optional](const hk::Error& e) {
             return std::vector<std::string>{"Début de completionHandler addTrigger", "Début de completionHandler addTrigger",
                                             "Erreur:Fin de addActionSet: " + optional(e),
                                             "Erreur:Fin de addActionSet: " + optional(e)};
         },
         [](const hk::Snapshot& before, const hk::Snapshot& after) {
             // The triggers were added (confirmed), neither linked nor enabled.
             auto added = triggersAddedSince(before, after);
             ASSERT_EQ(added.size(), 2u);
             for (const auto& t : added) {
                 EXPECT_TRUE(t.actionSetIdentifiers.empty()) << t.name;
                 EXPECT_FALSE(t.isEnabled) << t.name;
             }
         }},
        {"enable trigger (bench)", hk::Operation::enableTrigger, onBench, tapAutomatism, oslog::Channel::log,
         [optional](const hk::Error& e) {
             return std::vector<std::string>{"Début de completionHandler addTrigger", "Début de completionHandler addTrigger",
                                             "Fin de addActionSet sans erreur", "Fin de addActionSet sans erreur",
                                             "Erreur:Fin de enable: " + optional(e), "Erreur:Fin de enable: " + optional(e)};
         },
         [](const hk::Snapshot& before, const hk::Snapshot& after) {
             // Added and linked (both confirmed), not enabled.
             auto added = triggersAddedSince(before, after);
             ASSERT_EQ(added.size(), 2u);
             for (const auto& t : added) {
                 EXPECT_EQ(t.actionSetIdentifiers.size(), 1u) << t.name;
                 EXPECT_FALSE(t.isEnabled) << t.name;
             }
         }},
    };
}

// A second platform with an empty database of its own, whose home manager the home screen is
// handed, as when the application starts with no home: it asks for one.
struct EmptyPlatform {
    std::shared_ptr<db::HomeDatabase> database;
    std::shared_ptr<hk::Platform> platform;
    std::shared_ptr<hk::HomeManager> manager;

    EmptyPlatform() {
        auto& app = LiveApp::shared();
        auto path = app.directory / ("empty-" + std::to_string(++count) + ".sqlite");
        auto opened = db::HomeDatabase::open(path.string());
        EXPECT_TRUE(opened) << opened.error().message();
        database = opened.valueOr(nullptr);
        platform = std::make_shared<hk::Platform>(database, app.simulator->value().simulator,
                                                  std::make_shared<SetupSheet>());
        manager = std::make_shared<hk::HomeManager>(platform);
        app.ui->settle();
    }
    hk::Snapshot stored() const {
        hk::Snapshot s;
        EXPECT_FALSE(database->load(s));
        return s;
    }
    static inline int count = 0;
};

// The home screen is handed the empty manager and asks for a home, as at a first start with
// nothing shown yet; a name is typed.
void askForAHome(Flows& f, EmptyPlatform& empty) {
    f.reset();
    f.homeView()->setHome(nullptr);
    f.homeView()->homeManagerDidUpdateHomes(empty.manager);
    f.ui.settle();
    ASSERT_TRUE(f.ui.alert()) << "no home: the home screen asks for one";
    ASSERT_TRUE(f.ui.typeInAlert(0, "Maison d'essai"));
}
// Gives the home screen the application's own home manager back.
void showTheDemoHome(Flows& f) {
    f.reset();
    f.homeView()->homeManagerDidUpdateHomes(HomeStore::shared()->homeManager);
    f.ui.settle();
    ASSERT_TRUE(f.rowOf("Lampe du salon"));
}

hk::Error injected(const Case& c) {
    return hk::Error::make(hk::ErrorCode::communicationFailure, std::string("Injected failure: ") + c.name + ".");
}

TEST(FaultTable, EveryOperationFailsCleanlyOrHangsHarmlessly) {
    Flows f;
    auto& app = f.app;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const hk::Error error = injected(c);
        const bool ownManager = c.operation == hk::Operation::addHome;

        // ---- It fails ----
        std::optional<EmptyPlatform> empty;
        if (ownManager) {
            empty.emplace();
            askForAHome(f, *empty);
        } else {
            c.prepare(f);
        }
        if (::testing::Test::HasFatalFailure()) return;
        auto& faults = ownManager ? empty->platform->faults() : app.platform->faults();
        faults.failWith(c.operation, std::nullopt, error);
        const std::string shownBefore = f.screens();
        const hk::Snapshot storedBefore = app.stored();
        const std::uint64_t mark = oslog::LogRing::shared().lastSequence();
        const std::uint64_t bannerBefore = f.ui.window().bannerSerial();

        if (ownManager) ASSERT_TRUE(f.ui.answerAlert("Create"));
        else c.act(f);
        if (::testing::Test::HasFatalFailure()) return;

        auto written = linesSince(mark, c.channel);
        if (c.channel == oslog::Channel::log) written = benchOutcomes(written);
        EXPECT_EQ(written, c.lines(error));
        // The failure also shows in the window where the user acted: the error's reason in a
        // banner; the bench, whose output is its log, opens the console pane instead.
        const auto& banner = f.ui.banner();
        EXPECT_TRUE(banner && f.ui.window().bannerSerial() > bannerBefore) << "no banner";
        if (banner && c.channel == oslog::Channel::log) {
            EXPECT_TRUE(banner->opensConsole) << banner->text;
        } else if (banner) {
            EXPECT_EQ(banner->style, ui::Banner::Style::error) << banner->text;
            EXPECT_TRUE(banner->text.ends_with(error.localizedDescription())) << banner->text;
        }
        if (!c.showsNewScreen) {
            EXPECT_EQ(f.screens(), shownBefore) << "the screens changed";
        }
        if (c.stored) c.stored(storedBefore, app.stored());
        else EXPECT_TRUE(app.stored() == storedBefore) << "the database changed";
        if (ownManager) {
            EXPECT_TRUE(empty->stored().homes.empty());
            // Still without a home, the home screen asks for one again; left unanswered here.
            auto again = f.ui.alert();
            EXPECT_TRUE(again && again->title() == "Add a Home") << "the failure leaves no way to a home";
            if (again) again->dismissViewControllerAnimated(false);
            f.ui.settle();
        }
        faults.clearAll();
        removeTriggersAddedSince(storedBefore);
        if (ownManager) showTheDemoHome(f);

        // ---- It never completes ----
        std::optional<EmptyPlatform> emptyAgain;
        if (ownManager) {
            emptyAgain.emplace();
            askForAHome(f, *emptyAgain);
        } else {
            c.prepare(f);
        }
        if (::testing::Test::HasFatalFailure()) return;
        auto& hangs = ownManager ? emptyAgain->platform->faults() : app.platform->faults();
        hangs.neverComplete(c.operation, std::nullopt);
        const hk::Snapshot storedBeforeHang = withoutDeviceState(app.stored());
        const std::uint64_t hangMark = oslog::LogRing::shared().lastSequence();
        const std::uint64_t hangBanner = f.ui.window().bannerSerial();
        if (ownManager) ASSERT_TRUE(f.ui.answerAlert("Create"));
        else c.act(f);
        if (::testing::Test::HasFatalFailure()) return;
        for (const auto& line : linesSince(hangMark, oslog::Channel::standardOutput))
            ADD_FAILURE() << "a hung operation wrote: " << line;
        if (const auto& banner = f.ui.banner(); banner && f.ui.window().bannerSerial() > hangBanner) {
            EXPECT_NE(banner->style, ui::Banner::Style::error) << "a hung operation showed: " << banner->text;
        }
        if (ownManager) {
            EXPECT_TRUE(emptyAgain->stored().homes.empty());
            showTheDemoHome(f);
        }
        f.expectUsable();
        // A change that never completed is not in the database (the bench's chains may have
        // confirmed earlier steps: those are checked above).
        if (!c.stored) {
            EXPECT_TRUE(withoutDeviceState(app.stored()) == storedBeforeHang) << "a hung change was kept";
        }
        hangs.clearAll();
        removeTriggersAddedSince(storedBeforeHang);
    }
}

// Another program (the sqlite3 shell inside BEGIN EXCLUSIVE) holds the database file's write
// lock: a rename and a slider's write fail at once, each writing the line its screen writes for
// a failed change, saying the file is locked, and the screens stay usable. The device took the
// slider's value: its held state stores it once the lock is gone.
TEST(FaultTable, ALockedDatabaseFailsChangesAtOnceSayingWhy) {
    Flows f;
    auto& app = f.app;
    const hk::Error locked = hk::Error::make(
        hk::ErrorCode::storageFailure, "The home database could not save the change: it is locked by another program.");
    db::Connection other = db::Connection::open(app.databasePath.string(), db::Connection::Mode::readWrite);
    other.exec("BEGIN EXCLUSIVE");

    f.reset();
    auto accessory = f.openAccessory("Lampe du salon");
    ASSERT_TRUE(accessory);
    std::uint64_t mark = oslog::LogRing::shared().lastSequence();
    f.rename(*accessory, "Lampe verrouillée");
    EXPECT_EQ(linesSince(mark, oslog::Channel::standardOutput), std::vector<std::string>{locked.fullDescription()});
    EXPECT_EQ(accessory->accessory()->name(), "Lampe du salon");

    f.reset();
    auto service = f.openService("Lampe du salon");
    ASSERT_TRUE(service);
    auto row = f.characteristicRow(*service, hk::CharacteristicType::brightness);
    ASSERT_TRUE(row);
    auto cell = std::dynamic_pointer_cast<CharacteristicCell>(f.ui.cell(*service->tableView(), *row));
    auto slider = cell ? cell->slider.lock() : nullptr;
    ASSERT_TRUE(slider);
    auto brightness = cell->characteristic();
    mark = oslog::LogRing::shared().lastSequence();
    ASSERT_TRUE(f.ui.slide(*slider, slider->value() > 0.5f ? 0.1f : 0.9f));
    EXPECT_EQ(linesSince(mark, oslog::Channel::standardOutput), std::vector<std::string>{locked.localizedDescription()});
    const hk::Value taken = brightness->value();

    other.exec("COMMIT");
    app.loop.advance(db::HomeDatabase::stateRetryLimit);
    const hk::Snapshot snapshot = app.stored();
    hk::Value stored;
    for (const auto& a : demoHome(snapshot).accessories)
        for (const auto& s : a.services)
            for (const auto& c : s.characteristics)
                if (c.uniqueIdentifier == brightness->uniqueIdentifier()) stored = c.value;
    EXPECT_EQ(stored, taken) << "the value the device took was not kept";
    f.reset();
    f.expectUsable();
}

}  // namespace
}  // namespace Domivo::reliability
