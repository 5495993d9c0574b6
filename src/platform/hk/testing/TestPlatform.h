#pragma once

#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/testing/FakeLinkProvider.h"
#include "platform/hk/testing/FakeSetupPresenter.h"
#include "platform/runloop/RunLoop.h"

#include <memory>

namespace hk::testing {

// Everything a test of the platform (or of a screen) needs, installed for its lifetime: a
// main loop with the manual clock, a memory storage, fake devices, a fake set-up sheet, and a
// platform made of them. Declare it first in a fixture, so it outlives what uses it:
//
//   hk::testing::TestPlatform env;
//   hk::testing::HomeBuilder home("Maison");  ...  home.installIn(*env.storage);
//   auto manager = env.makeManager();            // homes loaded, first events delivered
//   ... manager->primaryHome() ...
//   env.loop.runUntilIdle();                      // delivers completions and delegate calls
class TestPlatform {
public:
    TestPlatform();
    ~TestPlatform();

    // A home manager made the way the application makes it (default constructor), after the
    // loop ran idle (so it has loaded the homes and told its delegate, if set by `setUp`).
    std::shared_ptr<HomeManager> makeManager();
    // Runs the loop until nothing is left to do now.
    std::size_t run() { return loop.runUntilIdle(); }

    runloop::RunLoop loop{runloop::ClockMode::manual};

private:
    runloop::MainLoopScope loopScope_{loop};

public:
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<FakeLinkProvider> links = std::make_shared<FakeLinkProvider>();
    std::shared_ptr<FakeSetupPresenter> presenter = std::make_shared<FakeSetupPresenter>();
    std::shared_ptr<Platform> platform = std::make_shared<Platform>(storage, links, presenter);

private:
    PlatformScope platformScope_{platform};
};

}  // namespace hk::testing
