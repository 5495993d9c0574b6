#pragma once

#include "platform/ui/AlertController.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ClassInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/StoryboardViewTypes.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace ui {

template <class T>
class ClassRegistration;

// Makes screens, cells and the application delegate from their class names, and binds
// outlets and actions by name. The storyboard refuses at load any class, outlet or action
// that its registry does not know.
//
//     ui::registerViewController<AccessoryView>("AccessoryView")
//         .outlet("identifyButton", &AccessoryView::setIdentifyButton)
//         .action("tapIdentify:", &AccessoryView::tapIdentify);
//     ui::registerCell<AccessoryCell>("AccessoryCell")
//         .outlet("nameLabel", &AccessoryCell::nameLabel);   // a std::weak_ptr<ui::Label> field
//
// Outlets: a setter taking std::shared_ptr<V> (by value or const&), or a std::weak_ptr<V>
// data member. Actions: a member function taking the sender as std::shared_ptr<S> (S any
// toolkit type; a sender of another type is not delivered), or taking nothing.
//
// Every registry knows the toolkit's own classes: "ViewController", "TableViewController",
// "NavigationController", "SplitViewController", "TableViewCell". Register the
// application's classes explicitly at start-up (static registration objects in a static
// library are dropped by the linker).
class ClassRegistry : public std::enable_shared_from_this<ClassRegistry> {
public:
    // A fresh registry with the toolkit's classes. The composition root makes the one the
    // application's screens are registered in and hands it to the launch; tests make their own.
    static std::shared_ptr<ClassRegistry> make();

    // Registers T under `name` (replacing an entry of that name). The kind follows from T's
    // base class.
    template <class T>
    ClassRegistration<T> add(std::string name);

    std::shared_ptr<const ClassInfo> find(std::string_view name) const;
    std::shared_ptr<const ClassInfo> findByType(std::type_index type) const;
    std::vector<std::string> classNames() const;

    // The registry entry of an object: the one that made it, else the entry of its dynamic
    // type in any live registry.
    static std::shared_ptr<const ClassInfo> classInfoOf(const Object& object);

    // Runs the action `name` of the target's class with a sender. False (with a warning)
    // when the target's class has no such action.
    static bool sendAction(const std::shared_ptr<Object>& target, std::string_view name,
                           const std::shared_ptr<Object>& sender);

    ~ClassRegistry();

protected:
    // Made only by make(), which adds the toolkit's classes.
    ClassRegistry();

private:
    std::shared_ptr<ClassInfo> insert(std::string name, ClassKind kind, std::type_index type, ClassInfo::Factory make);
    void addToolkitClasses();

    std::vector<std::shared_ptr<ClassInfo>> classes_;
};

// The builder that ClassRegistry::add returns.
template <class T>
class ClassRegistration {
public:
    explicit ClassRegistration(std::shared_ptr<ClassInfo> info) : info_(std::move(info)) {}

    template <class V>
    ClassRegistration& outlet(std::string name, void (T::*setter)(std::shared_ptr<V>)) {
        return addOutlet<V>(std::move(name), [setter](T& owner, std::shared_ptr<V> v) { (owner.*setter)(std::move(v)); });
    }
    template <class V>
    ClassRegistration& outlet(std::string name, void (T::*setter)(const std::shared_ptr<V>&)) {
        return addOutlet<V>(std::move(name), [setter](T& owner, std::shared_ptr<V> v) { (owner.*setter)(v); });
    }
    template <class V>
    ClassRegistration& outlet(std::string name, std::weak_ptr<V> T::*field) {
        return addOutlet<V>(std::move(name), [field](T& owner, std::shared_ptr<V> v) { owner.*field = v; });
    }

    template <class S>
    ClassRegistration& action(std::string name, void (T::*method)(std::shared_ptr<S>)) {
        return addAction<S>(std::move(name), [method](T& target, std::shared_ptr<S> s) { (target.*method)(std::move(s)); });
    }
    template <class S>
    ClassRegistration& action(std::string name, void (T::*method)(const std::shared_ptr<S>&)) {
        return addAction<S>(std::move(name), [method](T& target, std::shared_ptr<S> s) { (target.*method)(s); });
    }
    ClassRegistration& action(std::string name, void (T::*method)()) {
        info_->addAction(std::move(name), [method](Object& target, const std::shared_ptr<Object>&) {
            if (auto* t = dynamic_cast<T*>(&target)) (t->*method)();
        });
        return *this;
    }

    // Takes over the outlets and actions of a registered base class (by its name).
    ClassRegistration& inherits(std::string_view baseName, const ClassRegistry& registry) {
        if (auto base = registry.find(baseName)) info_->inheritFrom(*base);
        return *this;
    }

    const std::shared_ptr<ClassInfo>& info() const { return info_; }

private:
    template <class V, class F>
    ClassRegistration& addOutlet(std::string name, F assign) {
        static_assert(std::is_base_of_v<Object, V>, "an outlet holds a toolkit object");
        ClassInfo::Outlet o;
        o.set = [assign](Object& owner, const std::shared_ptr<Object>& value) {
            auto* t = dynamic_cast<T*>(&owner);
            auto v = std::dynamic_pointer_cast<V>(value);
            if (!t || (value && !v)) return false;
            assign(*t, std::move(v));
            return true;
        };
        o.accepts = [](std::string_view type) { return storyboardObjectTypeIsA<V>(type); };
        info_->addOutlet(std::move(name), std::move(o));
        return *this;
    }
    template <class S, class F>
    ClassRegistration& addAction(std::string name, F call) {
        static_assert(std::is_base_of_v<Object, S>, "the sender is a toolkit object");
        info_->addAction(std::move(name), [call](Object& target, const std::shared_ptr<Object>& sender) {
            auto* t = dynamic_cast<T*>(&target);
            auto s = std::dynamic_pointer_cast<S>(sender);
            if (t && (s || !sender)) call(*t, std::move(s));
        });
        return *this;
    }

    std::shared_ptr<ClassInfo> info_;
};

template <class T>
constexpr ClassKind classKindOf() {
    if constexpr (std::is_base_of_v<SplitViewController, T>) return ClassKind::splitViewController;
    else if constexpr (std::is_base_of_v<NavigationController, T>) return ClassKind::navigationController;
    else if constexpr (std::is_base_of_v<AlertController, T>) return ClassKind::alertController;
    else if constexpr (std::is_base_of_v<TableViewController, T>) return ClassKind::tableViewController;
    else if constexpr (std::is_base_of_v<ViewController, T>) return ClassKind::viewController;
    else if constexpr (std::is_base_of_v<TableViewCell, T>) return ClassKind::tableViewCell;
    else if constexpr (std::is_base_of_v<View, T>) return ClassKind::view;
    else if constexpr (std::is_base_of_v<ApplicationDelegate, T>) return ClassKind::applicationDelegate;
    else return ClassKind::object;
}

template <class T>
ClassRegistration<T> ClassRegistry::add(std::string name) {
    static_assert(std::is_base_of_v<Object, T>, "registered classes derive from ui::Object");
    static_assert(std::is_default_constructible_v<T>, "registered classes are made without arguments");
    auto info = insert(std::move(name), classKindOf<T>(), std::type_index(typeid(T)),
                       [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
    return ClassRegistration<T>(std::move(info));
}

// Registration named for what is registered.
template <class T>
ClassRegistration<T> registerViewController(ClassRegistry& registry, std::string name) {
    static_assert(std::is_base_of_v<ViewController, T>);
    return registry.add<T>(std::move(name));
}
template <class T>
ClassRegistration<T> registerCell(ClassRegistry& registry, std::string name) {
    static_assert(std::is_base_of_v<TableViewCell, T>);
    return registry.add<T>(std::move(name));
}
template <class T>
ClassRegistration<T> registerApplicationDelegate(ClassRegistry& registry, std::string name) {
    static_assert(std::is_base_of_v<ApplicationDelegate, T>);
    return registry.add<T>(std::move(name));
}

}  // namespace ui
