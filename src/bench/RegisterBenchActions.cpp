#include "bench/RegisterBenchActions.h"

#include "bench/AutomationBench.h"
#include "platform/ui/Window.h"

#include <string>
#include <utility>

namespace Domivo {

namespace {

// An action of the characteristic screen that hands the tapped screen to `run`; the sender
// is not needed. The bench writes only to the log: a banner says so and opens the console
// pane where its lines appear.
ui::ClassInfo::ActionInvoker benchAction(void (*run)(const std::shared_ptr<CharacteristicView>&), std::string notice) {
    return [run, notice = std::move(notice)](ui::Object& target, const std::shared_ptr<ui::Object>&) {
        auto* screen = dynamic_cast<CharacteristicView*>(&target);
        if (!screen) return;
        run(screen->sharedAs<CharacteristicView>());
        if (auto window = screen->window()) window->showBanner(ui::Banner::console(notice));
    };
}

}  // namespace

void registerBenchActions(ui::ClassRegistration<CharacteristicView> screen) {
    screen.info()->addAction("tapAutomatism:", benchAction(&runAutomationTest, "Automatisme: its messages are in the console."));
    screen.info()->addAction("tapOnOff:", benchAction(&toggleValue, "On/Off: its messages are in the console."));
}

}  // namespace Domivo
