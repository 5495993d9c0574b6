#include "platform/hk/testing/TestPlatform.h"

#include "platform/hk/HomeManager.h"

namespace hk::testing {

TestPlatform::TestPlatform() = default;

TestPlatform::~TestPlatform() {
    // Let go of hung completions while the loop still exists.
    platform->faults().clearAll();
    loop.runUntilIdle();
}

std::shared_ptr<HomeManager> TestPlatform::makeManager() {
    auto manager = std::make_shared<HomeManager>();
    loop.runUntilIdle();
    return manager;
}

}  // namespace hk::testing
