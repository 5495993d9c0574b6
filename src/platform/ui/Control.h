#pragma once

#include "platform/ui/ControlEvent.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ui {

// An action run for a control event, with the control as sender.
using Action = std::function<void(const std::shared_ptr<Object>& sender)>;

// A view the user changes: switch, slider, segmented control, text field, button.
//
// Target-action: `addTarget(target, "changeSeg:", ControlEvent::valueChanged)` calls the
// action that the target's class registered under that name in the class registry (see
// ClassRegistry), with the control as sender. The target is held weakly: once it is gone
// the action does nothing. Plain std::function actions are for code that has no registered
// class. Actions run in the order they were added.
class Control : public View {
public:
    struct TargetAction {
        std::weak_ptr<Object> target;  // empty for plain actions
        std::string actionName;        // empty for plain actions
        ControlEvent event;
        Action call;  // plain actions and member functions; empty for actions by name
    };

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // An action by name, registered for the target's class. An unknown name is reported
    // (a warning) when added and again when sent; it never calls anything.
    void addTarget(std::weak_ptr<Object> target, std::string action, ControlEvent event);

    // A member function of the target, taking the sender as a shared_ptr of any toolkit type
    // (the sender is cast; a sender of another type is not delivered).
    template <class T, class S>
    void addTarget(std::weak_ptr<T> target, void (T::*method)(std::shared_ptr<S>), ControlEvent event) {
        static_assert(std::is_base_of_v<Object, S>, "the sender parameter must be a toolkit object");
        std::weak_ptr<Object> weakObject = target;
        addEntry(TargetAction{weakObject, {}, event, [target, method](const std::shared_ptr<Object>& sender) {
                                  if (auto t = target.lock()) {
                                      if (auto s = std::dynamic_pointer_cast<S>(sender)) ((*t).*method)(s);
                                  }
                              }});
    }

    // The same, for a target given by reference (it must be owned by a shared_ptr already):
    // `control->addTarget(*this, &HomeView::changeSeg, ui::ControlEvent::valueChanged)`.
    template <class T, class S>
    void addTarget(T& target, void (T::*method)(std::shared_ptr<S>), ControlEvent event) {
        addTarget(std::weak_ptr<T>(std::dynamic_pointer_cast<T>(target.shared_from_this())), method, event);
    }

    // A plain action.
    void addAction(Action action, ControlEvent event);

    // Removes every action whose target is `target` (by identity), or every action.
    void removeTarget(const Object& target);
    void removeAllTargets();

    const std::vector<TargetAction>& targetActions() const { return actions_; }

    // Runs the actions added for the event, this control as sender. The toolkit calls it
    // when the user changes the control (see UserInput); code may call it too.
    void sendActionsForControlEvent(ControlEvent event);

protected:
    Control() = default;

private:
    void addEntry(TargetAction entry);

    bool enabled_ = true;
    std::vector<TargetAction> actions_;
};

}  // namespace ui
