/*
 * Stores class entries in registration order and finds them by name or by exact C++ type. A
 * process-wide list of weak pointers to the registries lets an object's entry be found from the
 * object alone, without keeping any registry alive. Actions sent by name go from the target to its
 * entry, then to the invoker stored there.
 */
#include "platform/ui/ClassRegistry.h"

#include "platform/ui/Diagnostics.h"

#include <algorithm>

namespace ui {

namespace {
std::vector<std::weak_ptr<ClassRegistry>>& liveRegistries() {
    static std::vector<std::weak_ptr<ClassRegistry>> list;
    return list;
}
}  // namespace

std::shared_ptr<ClassRegistry> ClassRegistry::make() {
    // std::make_shared cannot reach the protected constructor, hence the plain new.
    auto registry = std::shared_ptr<ClassRegistry>(new ClassRegistry());
    registry->addToolkitClasses();
    auto& list = liveRegistries();
    // Registries already destroyed are dropped here, so the list does not grow with each one made.
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    list.push_back(registry);
    return registry;
}

ClassRegistry::ClassRegistry() = default;
ClassRegistry::~ClassRegistry() = default;

void ClassRegistry::addToolkitClasses() {
    add<ViewController>("ViewController");
    add<TableViewController>("TableViewController");
    add<NavigationController>("NavigationController");
    add<SplitViewController>("SplitViewController");
    add<TableViewCell>("TableViewCell");
}

std::shared_ptr<ClassInfo> ClassRegistry::insert(std::string name, ClassKind kind, std::type_index type,
                                                 ClassInfo::Factory make) {
    // The name is copied, not moved, because the search below still compares against it.
    auto info = std::make_shared<ClassInfo>(name, kind, type, std::move(make));
    info->self_ = info;
    auto it = std::find_if(classes_.begin(), classes_.end(), [&](const auto& c) { return c->name() == name; });
    // A replaced entry keeps its place in the list; the new one starts without the old one's
    // outlets and actions.
    if (it != classes_.end()) *it = info;
    else classes_.push_back(info);
    return info;
}

std::shared_ptr<const ClassInfo> ClassRegistry::find(std::string_view name) const {
    for (const auto& c : classes_) {
        if (c->name() == name) return c;
    }
    return nullptr;
}

// Matches the exact type only: an object of an unregistered subclass does not find its base
// class's entry.
std::shared_ptr<const ClassInfo> ClassRegistry::findByType(std::type_index type) const {
    // The latest registration of a type wins (a class registered under two names is found by its last).
    for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) {
        if ((*it)->type() == type) return *it;
    }
    return nullptr;
}

std::vector<std::string> ClassRegistry::classNames() const {
    std::vector<std::string> names;
    for (const auto& c : classes_) names.push_back(c->name());
    return names;
}

// typeid gives the dynamic type of the object. Registries are asked oldest first, so when two know
// the type, the one made earlier answers.
std::shared_ptr<const ClassInfo> ClassRegistry::classInfoOf(const Object& object) {
    const std::type_index type(typeid(object));
    for (const auto& w : liveRegistries()) {
        if (auto registry = w.lock()) {
            if (auto info = registry->findByType(type)) return info;
        }
    }
    return nullptr;
}

bool ClassRegistry::sendAction(const std::shared_ptr<Object>& target, std::string_view name,
                               const std::shared_ptr<Object>& sender) {
    if (!target) return false;
    // Holding info also keeps alive the entry that invoke points into while the action runs.
    auto info = target->classInfo();
    const ClassInfo::ActionInvoker* invoke = info ? info->action(name) : nullptr;
    if (!invoke) {
        warn("action \"" + std::string(name) + "\": the class " +
             (info ? "\"" + info->name() + "\"" : std::string("of the target")) + " has no such registered action");
        return false;
    }
    auto keep = target;  // the target stays alive through its action
    (*invoke)(*keep, sender);
    // True means an invoker was found and called; the invoker itself may still skip a sender of
    // the wrong type.
    return true;
}

}  // namespace ui
