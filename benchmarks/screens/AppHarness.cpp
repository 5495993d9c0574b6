/*
 * Runs the application's screens in this process, with simulated devices and a copy of a home
 * database, and lets benchmarks tap, scroll and change the home. The constructor builds in order
 * of need: database and simulator, the platform over both, the application, then the driver that
 * taps its window. Changes reach the screens in two ways: a device sets a value in the simulator,
 * or the home is asked to add, remove or rename and the loop is run until its completion has been
 * called. A frame source and a change counter are attached to the same window. Most methods expect
 * the home screen to be on top of the primary side.
 */
#include "screens/AppHarness.h"

#include "characteristic/CharacteristicView.h"
#include "core/AppDelegate.h"
#include "core/RegisterClasses.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "inspection/ServiceView.h"
#include "platform/db/HomeDatabase.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/AccessorySetupPresenter.h"
#include "platform/hk/Home.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/oslog/Logger.h"
#include "platform/sim/Records.h"
#include "platform/sim/Simulator.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/ToolkitFrameSource.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fixtures {

namespace {

// Counts the window's change reports, as the web display's frame source hears them.
class ChangeCounter : public ui::DisplayObserver {
public:
    // The count is shared and not referred to, because a counter outlives the harness that made it
    // and must still have somewhere to write.
    explicit ChangeCounter(std::shared_ptr<std::uint64_t> count) : count_(std::move(count)) {}
    void windowDidChange(ui::Window&) override { ++*count_; }

private:
    std::shared_ptr<std::uint64_t> count_;
};

// Runs the loop until `done` is set; false when the loop ran dry first.
bool runUntil(runloop::RunLoop& loop, const bool& done) {
    // done is a reference to the caller's flag, set by a completion that the loop runs, so it is
    // read again on each pass. A flag already set returns at once without running anything.
    while (!done && loop.runUntilIdle() > 0) {
    }
    return done;
}

std::string temporaryCopy(const std::string& path) {
    std::string pattern = (std::filesystem::temp_directory_path() / "domivo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    // The copy gets a folder of its own, so that files the database puts beside it are removed
    // along with it. Only the named file is copied, not any next to it.
    std::filesystem::path copy = std::filesystem::path(pattern) / "home.db";
    std::filesystem::copy_file(path, copy);
    return copy.string();
}

}  // namespace

// The set-up sheet without a screen: it picks the one accessory the harness put nearby, with
// its code, in the room asked for.
class SetupAnswerer : public hk::AccessorySetupPresenter {
public:
    // Answers in place of a user. With no accessory of the wanted name the choice stays empty and
    // is still passed on, so the set-up gets an answer either way; with several, the last one
    // wins.
    void presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) override {
        std::optional<hk::AccessorySetupChoice> choice;
        for (const auto& nearby : request.accessories) {
            if (nearby.displayName != wanted) continue;
            choice = hk::AccessorySetupChoice{nearby.accessory.uniqueIdentifier, nearby.setupCode, room};
        }
        // Posted to the loop and not called here, so the completion runs after this function has
        // returned to the code that asked.
        runloop::RunLoop::main().post([done = std::move(done), choice]() { done(choice); });
    }
    std::string wanted;
    std::shared_ptr<hk::Room> room;
};

AppHarness::AppHarness(const std::string& databasePath) {
    oslog::setJournalEnabled(false);
    copyPath_ = temporaryCopy(databasePath);
    auto opened = db::HomeDatabase::open(copyPath_);
    if (!opened) throw std::runtime_error(opened.error().message());
    database_ = opened.valueOr(nullptr);

    auto setup = sim::SimulatorSetup::load(loop_);
    if (!setup) throw std::runtime_error(setup.error());
    simulator_ = setup.value().simulator;
    // Devices stay still: the benchmarks make every change themselves.
    simulator_->setBehavioursEnabled(false);
    // setup_ is assigned inside the call so that the harness and the platform hold the same
    // presenter; addAccessory later tells it which name and room to choose.
    platform_ = std::make_shared<hk::Platform>(database_, simulator_, setup_ = std::make_shared<SetupAnswerer>());
    platformScope_ = std::make_unique<hk::PlatformScope>(platform_);

    auto registry = ui::ClassRegistry::make();

    // The delegate is given to the launch by its class name, so the classes have to be in the
    // registry before that.
    Domivo::registerClasses(*registry);
    ui::Application::Configuration configuration;
    configuration.registry = registry;
    configuration.delegateClassName = Domivo::AppDelegate::className;
    auto launched = ui::Application::launch(configuration);
    if (!launched) throw std::runtime_error("cannot start the screens: " + launched.error());
    application_ = launched.value();
    frames_ = web::ToolkitFrameSource::create(application_->window());
    auto counter = std::make_shared<ChangeCounter>(changes_);
    application_->window()->addDisplayObserver(counter);
    // Without an owner the counter would be gone when the constructor ends, and changes would no
    // longer be counted. The list gains one entry per harness and is kept until the program exits.
    static std::vector<std::shared_ptr<ChangeCounter>> kept;  // observers are held weakly
    kept.push_back(counter);
    driver_ = std::make_unique<ui::testing::Driver>(application_->window(), loop_);
    driver_->settle();
    // Checked once the screens have settled. The other methods use the home view and its home
    // without testing them again.
    if (!homeView() || !homeView()->home()) throw std::runtime_error("the home screen shows no home");
}

AppHarness::~AppHarness() {
    std::error_code ignored;
    // The parent is the folder made for the copy, never the caller's own. The members are
    // destroyed after this body, so the database can still be open here; Linux lets open files be
    // removed.
    std::filesystem::remove_all(std::filesystem::path(copyPath_).parent_path(), ignored);
}

std::shared_ptr<Domivo::HomeView> AppHarness::homeView() const {
    // Looked up on each call; null when another kind of screen is on top.
    return std::dynamic_pointer_cast<Domivo::HomeView>(driver_->primaryTop());
}

// Opens the first accessory, its first interactive service and then a fitting characteristic,
// keeping each for the caller. It returns false as soon as a tap fails or the expected screen is
// not there; what was kept up to that point stays set, so the result has to be checked.
bool AppHarness::openChain() {
    auto home = homeView();
    if (!driver_->tapRow(*home->tableView(), {0, 0})) return false;
    auto accessoryView = std::dynamic_pointer_cast<Domivo::AccessoryView>(driver_->secondaryTop());
    if (!accessoryView || accessoryView->interactiveServices().empty()) return false;
    accessory_ = accessoryView->accessory();
    if (!driver_->tapRow(*accessoryView->tableView(), {Domivo::AccessoryView::interactiveServicesSection, 0}))
        return false;
    auto serviceView = std::dynamic_pointer_cast<Domivo::ServiceView>(driver_->secondaryTop());
    if (!serviceView) return false;
    service_ = serviceView->service();
    const auto& list = serviceView->characteristics();
    for (std::size_t row = 0; row < list.size(); ++row) {
        const auto& c = list[row];
        // Both bounds are required, so names and plain switches are passed over: in a list of
        // name, on and brightness from 0 to 100, the brightness is opened.
        bool numeric = c->metadata() && c->metadata()->minimumValue && c->metadata()->maximumValue;
        if (!numeric || !c->hasProperty(hk::Property::supportsEventNotification)) continue;
        if (!driver_->tapRow(*serviceView->tableView(), {Domivo::ServiceView::characteristicsSection, static_cast<int>(row)}))
            return false;
        auto characteristicView = std::dynamic_pointer_cast<Domivo::CharacteristicView>(driver_->secondaryTop());
        if (!characteristicView) return false;
        characteristic_ = characteristicView->characteristic();
        return characteristic_ != nullptr;
    }
    return false;
}

// Changes the value on the simulated device, as if it had changed by itself, and not through the
// home. The definition is found by type, and the first match among the device's services is used.
// False means no device, no match or a refused value.
bool AppHarness::deviceSetsValue(const hk::Characteristic& characteristic, std::uint64_t n) {
    auto accessory = characteristic.accessory();
    if (!accessory) return false;
    auto device = simulator_->device(accessory->uniqueIdentifier());
    if (!device) return false;
    for (const auto& service : device->kind().services) {
        for (const auto& definition : service.characteristics) {
            if (definition.type != characteristic.characteristicType()) continue;
            double low = definition.minimum.value_or(0), high = definition.maximum.value_or(100);
            // A triangle wave over twenty whole steps between the bounds.
            std::uint64_t phase = n % 40;
            // Rises for 20 steps and falls for 20, so the value never jumps. Between 0 and 100, n
            // = 3 gives 15, n = 20 gives 100, n = 39 gives 5 and n = 40 is back at 0.
            double position = static_cast<double>(phase < 20 ? phase : 40 - phase) / 20.0;
            double value = low + (high - low) * position;
            sim::DeviceValue v = definition.format == sim::Format::float32
                                     ? sim::DeviceValue(value)
                                     : sim::DeviceValue(static_cast<std::int64_t>(value));
            return !device->setValue(definition.key, v);
        }
    }
    return false;
}

std::shared_ptr<hk::Accessory> AppHarness::scrollHomeToLastRow() {
    auto table = homeView()->tableView();
    const int sections = table->numberOfSections();
    // Without this test the last section would be -1. An empty last section gives null too, even
    // if earlier ones have rows.
    if (sections == 0) return nullptr;
    const int rows = table->numberOfRowsInSection(sections - 1);
    if (rows == 0) return nullptr;
    const ui::IndexPath last{sections - 1, rows - 1};
    table->scrollToRowAtIndexPath(last);
    driver_->settle();
    return homeView()->groups()[static_cast<std::size_t>(last.section)].accessoryAt(static_cast<std::size_t>(last.row));
}

std::shared_ptr<hk::Accessory> AppHarness::addAccessory(const std::string& kindId, const std::string& name,
                                                        std::shared_ptr<hk::Room> room) {
    auto kind = simulator_->catalog().kind(kindId);
    if (!kind) return nullptr;
    static int serial = 0;
    char serialText[32];
    // The counter is shared by all harnesses in the process, so serials do not repeat: ADDED00001,
    // ADDED00002.
    std::snprintf(serialText, sizeof serialText, "ADDED%05d", ++serial);
    hk::AccessoryRecord record = sim::accessoryRecord(kind, name, serialText);
    simulator_->addNearby(hk::NearbyAccessory{name, hk::AccessoryCategory(record.categoryType), "111-22-333", record, {}});
    // Name and room must be set before the set-up starts, because the presenter reads them while
    // the loop runs.
    setup_->wanted = name;
    setup_->room = std::move(room);
    auto home = homeView()->home();
    bool done = false;
    hk::OptionalError error;
    home->addAndSetupAccessories([&](hk::OptionalError e) {
        error = std::move(e);
        done = true;
    });
    if (!runUntil(loop_, done) || error) return nullptr;
    // Searched from the back, so that of several accessories with this name the one latest in the
    // list is returned.
    for (auto it = home->accessories().rbegin(); it != home->accessories().rend(); ++it) {
        if ((*it)->name() == name) return *it;
    }
    return nullptr;
}

bool AppHarness::removeAccessory(std::shared_ptr<hk::Accessory> accessory) {
    bool done = false;
    hk::OptionalError error;
    homeView()->home()->removeAccessory(std::move(accessory), [&](hk::OptionalError e) {
        error = std::move(e);
        done = true;
    });
    // The loop runs first and the error is read afterwards; the other way round it would be tested
    // before the completion could set it.
    return runUntil(loop_, done) && !error;
}

bool AppHarness::renameRoom(std::shared_ptr<hk::Room> room, const std::string& name) {
    bool done = false;
    hk::OptionalError error;
    homeView()->home()->renameRoom(std::move(room), name, [&](hk::OptionalError e) {
        error = std::move(e);
        done = true;
    });
    return runUntil(loop_, done) && !error;
}

std::string AppHarness::encodeFrame() { return frames_->encodeFrame(); }

std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages: 2,560 pages of 4,096 bytes come
        // to 10,485,760. If the file cannot be opened or read, the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace fixtures
