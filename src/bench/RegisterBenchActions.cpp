#include "bench/RegisterBenchActions.h"

#include "bench/AutomationBench.h"

namespace Domivo {

namespace {

// An action of the characteristic screen that hands the tapped screen to `run`; the sender
// is not needed.
ui::ClassInfo::ActionInvoker benchAction(void (*run)(const std::shared_ptr<CharacteristicView>&)) {
    return [run](ui::Object& target, const std::shared_ptr<ui::Object>&) {
        if (auto* screen = dynamic_cast<CharacteristicView*>(&target)) run(screen->sharedAs<CharacteristicView>());
    };
}

}  // namespace

void registerBenchActions(ui::ClassRegistration<CharacteristicView> screen) {
    screen.info()->addAction("tapAutomatism:", benchAction(&runAutomationTest));
    screen.info()->addAction("tapOnOff:", benchAction(&toggleValue));
}

}  // namespace Domivo
