/*
 * Ties outlet and action names, given as strings, to members of CharacteristicCell, then enters
 * CharacteristicView in the same registry with no bindings of its own. The compiler checks the
 * member pointers but not the strings, so a renamed outlet or action has to be changed here and in
 * the storyboard alike, including the colon that ends an action name.
 */
#include "characteristic/RegisterCharacteristicClasses.h"

#include "characteristic/CharacteristicCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

namespace Domivo {

ui::ClassRegistration<CharacteristicView> registerCharacteristicClasses(ui::ClassRegistry& registry) {
    ui::registerCell<CharacteristicCell>(registry, "CharacteristicCell")
        .outlet("slider", &CharacteristicCell::slider)
        .outlet("toggle", &CharacteristicCell::toggle)
        .outlet("nameLabel", &CharacteristicCell::nameLabel)
        .outlet("valueLabel", &CharacteristicCell::valueLabel)
        .outlet("typeLabel", &CharacteristicCell::typeLabel)
        .outlet("segmentedControl", &CharacteristicCell::segmentedControl)
        .action("sliderDidChange:", &CharacteristicCell::sliderDidChange)
        .action("sliderTouchUp:", &CharacteristicCell::sliderTouchUp)
        .action("toggleDidChange:", &CharacteristicCell::toggleDidChange)
        .action("segDidChange:", &CharacteristicCell::segDidChange);
    return ui::registerViewController<CharacteristicView>(registry, "CharacteristicView");
}

}  // namespace Domivo
