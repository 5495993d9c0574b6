/*
 * Loads a name into a text field and passes the field's text to a delegate when the screen is
 * about to disappear.
 */
#include "inspection/NameEditor.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace Domivo {

void NameEditor::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (auto field = nameField.lock()) field->setText(name);
}

void NameEditor::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    auto field = nameField.lock();
    if (!field) return;
    auto text = field->text();
    // A field without text sends nothing, whereas an empty string still reaches the delegate.
    if (!text) return;
    if (auto receiver = delegate.lock()) receiver->didEditName(*text);
}

void NameEditor::nameFieldDidReturn([[maybe_unused]] const std::shared_ptr<ui::Object>& sender) {
    auto navigation = navigationController();
    if (!navigation || navigation->topViewController().get() != this) return;
    // Popping makes the screen disappear, and viewWillDisappear then sends the text.
    navigation->popViewControllerAnimated(true);
}

}  // namespace Domivo
