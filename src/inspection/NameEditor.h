#pragma once

#include "inspection/NameEditDelegate.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class Object;
class TextField;
}  // namespace ui

namespace Domivo {

// The screen on which the user types a new name for an accessory or a service. It knows
// nothing of either: the opening screen gives it the current name and itself as delegate,
// and leaving the editor (back button or return key) is what commits the text: it goes to
// the delegate as typed, not trimmed or checked.
class NameEditor : public ui::TableViewController {
public:
    NameEditor() = default;

    // Outlet: the field of the storyboard's static cell.
    std::weak_ptr<ui::TextField> nameField;
    // The name shown when the editor loads; set by the opening screen.
    std::optional<std::string> name;
    // Receives the edited text; held weakly, so a closed opening screen gets nothing.
    std::weak_ptr<NameEditDelegate> delegate;

    // Puts `name` into the field (empty when there is none).
    void viewDidLoad() override;
    // Hands the field's text to the delegate, if it is still alive.
    void viewWillDisappear(bool animated) override;

    // The field's return key: leaves the editor, which commits the text. Only while the
    // editor is the top of its navigation stack, so a late call never pops another screen.
    void nameFieldDidReturn(const std::shared_ptr<ui::Object>& sender);
};

}  // namespace Domivo
