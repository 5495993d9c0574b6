/*
 * Base fixture that lets a test drive the main loop by hand through settle() and read the warnings
 * raised meanwhile.
 */
#pragma once

#include "TestScreens.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uitest {

// A manual-clock main loop, an empty call log, and the toolkit's warnings collected.
class UiTest : public ::testing::Test {
protected:
    UiTest() : scope_(loop_) {
        clearLog();
        previous_ = ui::setWarningHandler([this](const std::string& m) { warnings.push_back(m); });
    }
    // The installed handler captures this, so the earlier one must be back before the fixture goes
    // away.
    ~UiTest() override { ui::setWarningHandler(std::move(previous_)); }

    runloop::RunLoop& loop() { return loop_; }
    void settle() { loop_.runUntilIdle(); }

    std::vector<std::string> warnings;

private:
    runloop::RunLoop loop_{runloop::ClockMode::manual};
    // Declared after loop_, so it is built after the loop and ends before it.
    runloop::MainLoopScope scope_;
    ui::WarningHandler previous_;
};

}  // namespace uitest
