/*
 * Keeps a control's list of actions and runs those matching an event, in the order added. An entry
 * either carries a callable or names an action that ClassRegistry looks up on the target at send
 * time.
 */
#include "platform/ui/Control.h"

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Diagnostics.h"

#include <algorithm>

namespace ui {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setValueNeedsDisplay();
}

void Control::addTarget(std::weak_ptr<Object> target, std::string action, ControlEvent event) {
    // The check only warns; the entry is added regardless. A target already gone is not checked.
    if (auto t = target.lock()) {
        auto info = t->classInfo();
        if (!info || !info->action(action)) {
            warn("addTarget: the class " + (info ? "\"" + info->name() + "\"" : std::string("of the target")) +
                 " has no registered action \"" + action + "\"");
        }
    }
    addEntry(TargetAction{std::move(target), std::move(action), event, {}});
}

void Control::addAction(Action action, ControlEvent event) {
    addEntry(TargetAction{{}, {}, event, std::move(action)});
}

void Control::addEntry(TargetAction entry) {
    actions_.push_back(std::move(entry));
}

void Control::removeTarget(const Object& target) {
    std::erase_if(actions_, [&](const TargetAction& a) {
        auto t = a.target.lock();
        // Plain actions and entries whose target is gone lock to null, so they never match and
        // stay in the list.
        return t.get() == &target;
    });
}

void Control::removeAllTargets() {
    actions_.clear();
}

void Control::sendActionsForControlEvent(ControlEvent event) {
    // Copy first: an action may add or remove actions of this control.
    std::vector<TargetAction> actions = actions_;
    // Serves as the sender and keeps the control alive until the loop ends, even if an action
    // releases it.
    auto self = shared_from_this();
    for (const auto& a : actions) {
        if (a.event != event) continue;
        // Checked before the target, because member-function entries have both a target and a
        // callable but no action name.
        if (a.call) {
            a.call(self);
        } else if (auto target = a.target.lock()) {
            ClassRegistry::sendAction(target, a.actionName, self);
        }
    }
}

}  // namespace ui
