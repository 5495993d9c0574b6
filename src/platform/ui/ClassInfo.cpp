/*
 * Holds the outlets and actions of one registered class in maps by name, and makes its instances
 * through a stored factory. Registration fills the maps; lookups then hand out pointers into them,
 * so a caller must keep the entry alive while using one. Each instance made here is tagged with
 * its entry.
 */
#include "platform/ui/ClassInfo.h"

#include "platform/ui/Object.h"

namespace ui {

std::string_view classKindName(ClassKind kind) {
    switch (kind) {
        case ClassKind::viewController: return "screen";
        case ClassKind::tableViewController: return "table screen";
        case ClassKind::navigationController: return "navigation controller";
        case ClassKind::splitViewController: return "split view controller";
        case ClassKind::alertController: return "alert controller";
        case ClassKind::tableViewCell: return "table cell";
        case ClassKind::view: return "view";
        case ClassKind::applicationDelegate: return "application delegate";
        case ClassKind::object: return "object";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new kind is left out.
    return "object";
}

ClassInfo::ClassInfo(std::string name, ClassKind kind, std::type_index type, Factory make)
    : name_(std::move(name)), kind_(kind), type_(type), make_(std::move(make)) {}

std::shared_ptr<Object> ClassInfo::make() const {
    // Calling an empty std::function would throw, so an entry without a factory yields null.
    if (!make_) return nullptr;
    auto object = make_();
    // self_ is weak and set by ClassRegistry::insert, so the entry does not keep itself alive.
    if (object) object->setClassInfo(self_.lock());
    return object;
}

const ClassInfo::Outlet* ClassInfo::outlet(std::string_view name) const {
    auto it = outlets_.find(name);
    return it == outlets_.end() ? nullptr : &it->second;
}

const ClassInfo::ActionInvoker* ClassInfo::action(std::string_view name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : &it->second;
}

std::vector<std::string> ClassInfo::outletNames() const {
    std::vector<std::string> names;
    for (const auto& [n, o] : outlets_) names.push_back(n);
    return names;
}

std::vector<std::string> ClassInfo::actionNames() const {
    std::vector<std::string> names;
    for (const auto& [n, a] : actions_) names.push_back(n);
    return names;
}

void ClassInfo::addOutlet(std::string name, Outlet outlet) {
    outlets_[std::move(name)] = std::move(outlet);
}

void ClassInfo::addAction(std::string name, ActionInvoker invoke) {
    actions_[std::move(name)] = std::move(invoke);
}

// emplace leaves existing names alone: the entry's own outlets win, and of two bases the first
// taken over wins. The copy is made once, so later additions to the base do not arrive here.
void ClassInfo::inheritFrom(const ClassInfo& base) {
    for (const auto& [n, o] : base.outlets_) outlets_.emplace(n, o);
    for (const auto& [n, a] : base.actions_) actions_.emplace(n, a);
}

}  // namespace ui
