#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ui {

class Object;

// What kind of class a registry entry makes; the storyboard checks that each scene,
// prototype and delegate names a class of the right kind.
enum class ClassKind {
    viewController, tableViewController, navigationController, splitViewController, alertController,
    tableViewCell, view, applicationDelegate, object
};

std::string_view classKindName(ClassKind kind);

// One registered class: how to make it, and its outlets and actions by name.
class ClassInfo {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;
    // Connects an outlet of `owner` to `value`; false when the value is of the wrong type.
    using OutletSetter = std::function<bool(Object& owner, const std::shared_ptr<Object>& value)>;
    // Whether an object of a storyboard type ("label", "slider", ...) may be connected
    // (checked at storyboard load, from the type alone).
    using OutletCheck = std::function<bool(std::string_view storyboardType)>;
    // Runs an action of `target` with a sender.
    using ActionInvoker = std::function<void(Object& target, const std::shared_ptr<Object>& sender)>;

    struct Outlet {
        OutletSetter set;
        OutletCheck accepts;
    };

    ClassInfo(std::string name, ClassKind kind, std::type_index type, Factory make);

    const std::string& name() const { return name_; }
    ClassKind kind() const { return kind_; }
    std::type_index type() const { return type_; }

    // A new instance, its classInfo set to this entry.
    std::shared_ptr<Object> make() const;

    const Outlet* outlet(std::string_view name) const;
    const ActionInvoker* action(std::string_view name) const;
    std::vector<std::string> outletNames() const;
    std::vector<std::string> actionNames() const;

    void addOutlet(std::string name, Outlet outlet);
    void addAction(std::string name, ActionInvoker invoke);
    // Takes over the outlets and actions of another entry (a registered base class) that
    // this entry does not define itself.
    void inheritFrom(const ClassInfo& base);

private:
    std::string name_;
    ClassKind kind_;
    std::type_index type_;
    Factory make_;
    std::map<std::string, Outlet, std::less<>> outlets_;
    std::map<std::string, ActionInvoker, std::less<>> actions_;
    std::weak_ptr<const ClassInfo> self_;
    friend class ClassRegistry;
};

}  // namespace ui
