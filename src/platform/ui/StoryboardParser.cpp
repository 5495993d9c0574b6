/*
 * Turns storyboard JSON into a Storyboard::Model, or into one error message that names the source
 * and the place. parseStoryboard reads the text, parseScene builds each scene through
 * parseBarItems, parseCell and the recursive parseView, and checkReferences then verifies the
 * links between scenes. All of them share one Reader, which fetches typed members, looks classes
 * up in the registry and reports the first problem by throwing LoadError. That exception unwinds
 * to parseStoryboard, so a caller gets a complete model or a failure, never a half-filled one.
 * Unknown keys are errors at every level, so a new key must also be added to the matching list of
 * allowed keys.
 */
#include "platform/ui/StoryboardParser.h"

#include "platform/base/JsonReader.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/StoryboardModel.h"
#include "platform/ui/StoryboardViewTypes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace ui {

using nlohmann::json;

namespace {

// Thrown inside the loader only (caught by parse, never leaves this file).
struct LoadError {
    std::string message;
};

// Separates screens with content of their own from the containers (navigation and split view
// controllers). A navigation controller's root must pass this test.
bool isContent(ClassKind k) {
    return k == ClassKind::viewController || k == ClassKind::tableViewController;
}

// The closed set of values for a view's "role". parseView looks here only when the role is not
// empty, so leaving it out is always allowed.
const std::set<std::string>& knownRoles() {
    static const std::set<std::string> roles{"title", "subtitle", "value", "badge", "control", "field"};
    return roles;
}

// How the storyboard's complaints are worded: "must be a text", "unknown key \"x\"".
const base::JsonWording& storyboardWording() {
    // The functions are, in order, for a value of the wrong kind, a missing key, an unknown key
    // and a number that is not finite. The object is static so that the returned reference stays
    // valid after the call.
    static const base::JsonWording wording{
        [](base::JsonKind expected, const json&) {
            return std::string("must be ") + (expected == base::JsonKind::array ? "a list" : base::jsonKindName(expected));
        },
        // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string in release builds.
        [](std::string_view key) {
            std::string missing = "\"";
            missing.append(key).append("\" is missing");
            return missing;
        },
        [](std::string_view key) { return "unknown key \"" + std::string(key) + "\""; },
        [] { return std::string("must be a finite number"); },
    };
    return wording;
}

// Reads the JSON with a path for messages ("scenes.home.table.prototypes[0]").
class Reader {
    // The member `key` of `parent`, read at the place "path.key", or none when it is absent.
    static std::optional<base::JsonReader> present(const json& parent, const std::string& key, const std::string& path) {
        // Only a key that does not exist counts as absent here. A key holding null still yields a
        // reader, and each caller decides what null means; optionalText is the one that treats it
        // as absent.
        auto it = parent.find(key);
        if (it == parent.end()) return std::nullopt;
        return base::JsonReader(*it, path + "." + key, storyboardWording());
    }
    // Runs a check of the shared reader; its complaint becomes this file's LoadError.
    template <class Check>
    decltype(auto) checked(Check&& check) const {
        try {
            return check();
        } catch (const base::JsonError& error) {
            // The error carries its own path, which can be deeper than the one the caller knows.
            // No return is needed after this, because fail never returns.
            fail(error.path(), error.message());
        }
    }

public:
    Reader(std::string source, std::shared_ptr<ClassRegistry> registry)
        : source_(std::move(source)), registry_(std::move(registry)) {}

    // Builds "source: path: what", for example "main.json: scenes.home: must be an object"; with
    // an empty path the middle part drops out. Being [[noreturn]], it lets callers test an
    // optional or a pointer, call fail, and use the value on the next line without an else.
    [[noreturn]] void fail(const std::string& path, const std::string& what) const {
        throw LoadError{source_ + ": " + (path.empty() ? std::string() : path + ": ") + what};
    }

    // Call this before reading the members of an object. The optional readers say nothing about
    // keys they were not asked for, so a misspelt optional key would otherwise be ignored and its
    // default used.
    void onlyKeys(const json& object, const std::string& path, std::initializer_list<const char*> keys) const {
        checked([&] { std::vector<std::string_view> known(keys.begin(), keys.end());
            base::JsonReader(object, path, storyboardWording()).allowOnly(known); });
    }

    // The result refers into the parent document, so it is valid only while that document lives. A
    // missing member and one of the wrong kind both end in fail.
    const json& object(const json& parent, const std::string& key, const std::string& path) const {
        return checked([&]() -> const json& {
            auto member = base::JsonReader(parent, path, storyboardWording()).field(key);
            base::JsonReader(member.node(), path + "." + key, storyboardWording()).expect(base::JsonKind::object);
            return member.node();
        });
    }

    // Missing and null are reported alike, but an empty text passes. Callers for whom "" is no
    // valid value, such as the segue identifier, must test for it themselves.
    std::string text(const json& parent, const std::string& key, const std::string& path) const {
        auto v = optionalText(parent, key, path);
        if (!v) fail(path, "\"" + key + "\" is missing");
        return *v;
    }
    std::optional<std::string> optionalText(const json& parent, const std::string& key, const std::string& path) const {
        auto member = present(parent, key, path);
        if (!member || member->node().is_null()) return std::nullopt;
        return checked([&] { return member->asText(); });
    }
    std::optional<bool> optionalBool(const json& parent, const std::string& key, const std::string& path) const {
        auto member = present(parent, key, path);
        if (!member) return std::nullopt;
        return checked([&] { return member->asBool(); });
    }
    std::optional<double> optionalNumber(const json& parent, const std::string& key, const std::string& path) const {
        auto member = present(parent, key, path);
        if (!member) return std::nullopt;
        return checked([&] {
            member->expect(base::JsonKind::number);
            return member->node().get<double>();
        });
    }
    // The kind is checked before the conversion because get<int>() on a fractional number would
    // silently drop the fraction: 2.5 would become 2.
    std::optional<int> optionalInt(const json& parent, const std::string& key, const std::string& path) const {
        auto member = present(parent, key, path);
        if (!member) return std::nullopt;
        return checked([&] {
            member->expect(base::JsonKind::wholeNumber);
            return member->node().get<int>();
        });
    }
    // Returns a pointer into the document, not a copy, and null when the key is absent. An empty
    // list gives a non-null pointer, so callers can tell "no list" from "a list with nothing in
    // it". The elements are not checked here; each caller checks its own.
    const json* optionalList(const json& parent, const std::string& key, const std::string& path) const {
        auto member = present(parent, key, path);
        if (!member) return nullptr;
        checked([&] { member->expect(base::JsonKind::array); });
        return &member->node();
    }
    // A missing colour is fine and gives none, but a name that Color does not know is an error, so
    // a typing mistake cannot pass for "not set".
    std::optional<Color> optionalColor(const json& parent, const std::string& key, const std::string& path) const {
        auto name = optionalText(parent, key, path);
        if (!name) return std::nullopt;
        auto color = Color::named(*name);
        if (!color) fail(path + "." + key, "unknown colour \"" + *name + "\"");
        return color;
    }

    // Never returns null: an unregistered name ends in fail. The parse functions rely on this when
    // they call kind(), outlet() or action() on the result without a test.
    std::shared_ptr<const ClassInfo> cls(const std::string& name, const std::string& path) const {
        auto info = registry_->find(name);
        if (!info) fail(path, "unknown class \"" + name + "\"");
        return info;
    }

    const std::string& source() const { return source_; }
    const std::shared_ptr<ClassRegistry>& registry() const { return registry_; }

private:
    std::string source_;
    std::shared_ptr<ClassRegistry> registry_;
};

// ---------------------------------------------------------------- parsing

void checkOutlet(const Reader& r, const std::shared_ptr<const ClassInfo>& owner, const std::string& outlet,
                 const std::string& type, const std::string& path) {
    if (outlet.empty()) return;
    const auto* o = owner->outlet(outlet);
    if (!o) r.fail(path, "unknown outlet \"" + outlet + "\" of class \"" + owner->name() + "\"");
    if (isStoryboardObjectType(type) && o->accepts && !o->accepts(type)) {
        r.fail(path, "the outlet \"" + outlet + "\" of class \"" + owner->name() + "\" cannot hold a " + type);
    }
}

void checkAction(const Reader& r, const std::shared_ptr<const ClassInfo>& target, const std::string& action,
                 const std::string& path) {
    if (!target->action(action)) {
        r.fail(path, "unknown action \"" + action + "\" of class \"" + target->name() + "\"");
    }
}

// Reads one view and, by recursion, its subviews. outletOwner is the class whose outlets the views
// connect to, actionOwner the class that receives actions aimed at the cell, and scene the
// screen's class. For a prototype cell the first two are the cell's class; for static cells and
// custom bar views all three are the scene's, and that equality is how the code below knows there
// is no cell.
ViewSpec parseView(const Reader& r, const json& j, const std::string& path,
                   const std::shared_ptr<const ClassInfo>& outletOwner,
                   const std::shared_ptr<const ClassInfo>& actionOwner,
                   const std::shared_ptr<const ClassInfo>& scene) {
    if (!j.is_object()) r.fail(path, "must be an object");
    ViewSpec v;
    v.type = r.text(j, "type", path);
    // "barButtonItem" is refused by name because bar buttons are read by parseBarItems from their
    // own lists and cannot stand in a view tree.
    if (!isStoryboardObjectType(v.type) || v.type == "barButtonItem") r.fail(path, "unknown view type \"" + v.type + "\"");
    const std::string& t = v.type;
    // Keys every view takes, then the keys of its type.
    std::vector<const char*> keys{"type", "id", "outlet", "role", "hidden", "cornerRadius", "subviews", "actions"};
    if (t == "label") keys.insert(keys.end(), {"text", "textColor"});
    if (t == "switch") keys.insert(keys.end(), {"on", "enabled"});
    if (t == "slider") keys.insert(keys.end(), {"value", "minimumValue", "maximumValue", "continuous", "enabled"});
    if (t == "segmentedControl") keys.insert(keys.end(), {"items", "selectedSegmentIndex", "tintColor", "enabled"});
    if (t == "textField") keys.insert(keys.end(), {"text", "placeholder", "secure", "enabled"});
    if (t == "button") keys.insert(keys.end(), {"title", "enabled"});
    // The check is done by hand rather than with onlyKeys so that the message can name the view
    // type: "on" in a label gives "unknown key "on" for a label". Comparing a std::string with a
    // const char* compares the characters, not the addresses.
    for (const auto& entry : j.items()) {
        const std::string key = entry.key();
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) == keys.end()) {
            r.fail(path, "unknown key \"" + key + "\" for a " + t);
        }
    }
    v.outlet = r.optionalText(j, "outlet", path).value_or("");
    // The outlet must be read first because it stands in for a missing id: a view with outlet
    // "nameLabel" and no id is identified as "nameLabel". With neither, the identifier is empty.
    v.identifier = r.optionalText(j, "id", path).value_or(v.outlet);
    v.role = r.optionalText(j, "role", path).value_or("");
    if (!v.role.empty() && !knownRoles().count(v.role)) r.fail(path, "unknown role \"" + v.role + "\"");
    v.hidden = r.optionalBool(j, "hidden", path).value_or(false);
    v.cornerRadius = r.optionalNumber(j, "cornerRadius", path).value_or(0);
    // From here on all type-specific keys are read without asking for the type. This works because
    // the key check above has already refused those of other types, so their fields simply stay
    // empty. A key missing from that check's list can never reach these lines.
    v.text = r.optionalText(j, "text", path);
    v.textColor = r.optionalColor(j, "textColor", path);
    v.on = r.optionalBool(j, "on", path);
    if (auto n = r.optionalNumber(j, "value", path)) v.value = static_cast<float>(*n);
    if (auto n = r.optionalNumber(j, "minimumValue", path)) v.minimum = static_cast<float>(*n);
    if (auto n = r.optionalNumber(j, "maximumValue", path)) v.maximum = static_cast<float>(*n);
    v.continuous = r.optionalBool(j, "continuous", path);
    if (const auto* items = r.optionalList(j, "items", path)) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            // The list reader vouches only for the array, so each element is tested here and the
            // message can give its index, as in "items[2]".
            if (!(*items)[i].is_string()) r.fail(path + ".items[" + std::to_string(i) + "]", "must be a text");
            v.items.push_back((*items)[i].get<std::string>());
        }
    }
    v.selectedSegment = r.optionalInt(j, "selectedSegmentIndex", path);
    // Needs the items read above. With three items, -1 to 2 are accepted; with none, only -1 is.
    // The size is cast to int because comparing -1 with an unsigned size would turn it into a huge
    // number and refuse it.
    if (v.selectedSegment && (*v.selectedSegment < -1 || *v.selectedSegment >= static_cast<int>(v.items.size()))) {
        r.fail(path + ".selectedSegmentIndex", "is out of range");
    }
    v.tint = r.optionalColor(j, "tintColor", path);
    v.placeholder = r.optionalText(j, "placeholder", path);
    v.title = r.optionalText(j, "title", path);
    v.enabled = r.optionalBool(j, "enabled", path);
    v.secure = r.optionalBool(j, "secure", path);
    if (outletOwner) checkOutlet(r, outletOwner, v.outlet, v.type, path);
    else if (!v.outlet.empty()) r.fail(path, "the outlet \"" + v.outlet + "\" has no owner here");

    if (const auto* actions = r.optionalList(j, "actions", path)) {
        // The key is allowed for all views, so this is where views that send nothing are sorted
        // out. Even an empty "actions" list on a label is refused.
        if (t == "label" || t == "view") r.fail(path + ".actions", "a " + t + " sends no actions");
        for (std::size_t i = 0; i < actions->size(); ++i) {
            const std::string ap = path + ".actions[" + std::to_string(i) + "]";
            const json& a = (*actions)[i];
            if (!a.is_object()) r.fail(ap, "must be an object");
            r.onlyKeys(a, ap, {"event", "action", "target"});
            ActionSpec spec;
            auto eventName = r.text(a, "event", ap);
            auto event = controlEventNamed(eventName);
            if (!event) r.fail(ap, "unknown control event \"" + eventName + "\"");
            spec.event = *event;
            spec.action = r.text(a, "action", ap);
            // Without a "target" the action goes to the nearest owner: the cell inside a
            // prototype, the scene elsewhere. Comparing the pointers is enough, since callers pass
            // the scene's own pointer when there is no cell.
            auto target = r.optionalText(a, "target", ap).value_or(actionOwner == scene ? "scene" : "cell");
            if (target != "cell" && target != "scene") r.fail(ap, "unknown target \"" + target + "\"");
            if (target == "cell" && actionOwner == scene) r.fail(ap, "there is no cell to target here");
            spec.toScene = target == "scene";
            // The action is looked up in the class that will receive it. In a prototype, target
            // "scene" checks the screen's class and target "cell" the cell's class, so an action
            // declared by only one of them fails for the other target.
            const auto& owner = spec.toScene ? scene : actionOwner;
            if (!owner) r.fail(ap, "the action \"" + spec.action + "\" has no target here");
            checkAction(r, owner, spec.action, ap);
            v.actions.push_back(std::move(spec));
        }
    }
    if (const auto* subviews = r.optionalList(j, "subviews", path)) {
        for (std::size_t i = 0; i < subviews->size(); ++i) {
            // The owners are passed down unchanged, so a view nested at any depth connects to the
            // same cell or screen as its parent. Only the path grows, for example to
            // "prototypes[0].subviews[1].subviews[0]".
            v.subviews.push_back(parseView(r, (*subviews)[i], path + ".subviews[" + std::to_string(i) + "]",
                                           outletOwner, actionOwner, scene));
        }
    }
    return v;
}

// Reads one list of bar buttons for the left, right or toolbar position. A missing list gives an
// empty vector. Outlets and actions are checked against the scene's class; the segue field stays
// empty until parseScene reaches the segues.
std::vector<BarItemSpec> parseBarItems(const Reader& r, const json& parent, const std::string& key,
                                       const std::string& path, const std::shared_ptr<const ClassInfo>& scene) {
    std::vector<BarItemSpec> items;
    const json* list = r.optionalList(parent, key, path);
    if (!list) return items;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string ip = path + "." + key + "[" + std::to_string(i) + "]";
        const json& j = (*list)[i];
        if (!j.is_object()) r.fail(ip, "must be an object");
        r.onlyKeys(j, ip, {"id", "outlet", "title", "systemItem", "style", "enabled", "action", "customView"});
        BarItemSpec b;
        b.outlet = r.optionalText(j, "outlet", ip).value_or("");
        b.identifier = r.optionalText(j, "id", ip).value_or(b.outlet);
        b.title = r.optionalText(j, "title", ip);
        if (auto system = r.optionalText(j, "systemItem", ip)) {
            auto item = barButtonSystemItemNamed(*system);
            // displayMode is a valid enumerator but may not be written in a storyboard, so it is
            // reported as if the name were unknown.
            if (!item || *item == BarButtonSystemItem::displayMode) r.fail(ip, "unknown system item \"" + *system + "\"");
            b.systemItem = *item;
        }
        if (auto style = r.optionalText(j, "style", ip)) {
            if (*style == "plain") b.style = BarButtonItemStyle::plain;
            else if (*style == "done") b.style = BarButtonItemStyle::done;
            else r.fail(ip, "unknown style \"" + *style + "\"");
        }
        b.enabled = r.optionalBool(j, "enabled", ip).value_or(true);
        b.action = r.optionalText(j, "action", ip).value_or("");
        // contains() is used so that a null customView still reaches parseView, which refuses it
        // as not being an object, instead of counting as absent.
        if (j.contains("customView")) b.customView = parseView(r, j["customView"], ip + ".customView", scene, scene, scene);
        // Runs after all three sources have been read. A title counts as soon as it is given, even
        // as an empty text, because the test is on the optional and not on its content.
        if (!b.title && b.systemItem == BarButtonSystemItem::none && !b.customView) {
            r.fail(ip, "a bar button needs a title, a systemItem or a customView");
        }
        checkOutlet(r, scene, b.outlet, "barButtonItem", ip);
        if (!b.action.empty()) checkAction(r, scene, b.action, ip);
        items.push_back(std::move(b));
    }
    return items;
}

// Reads a prototype (isStatic false) or a cell of a static section (isStatic true). The flag
// decides two things: whether a non-empty reuse identifier is required, and whether the views
// inside belong to the cell's class or to the scene's.
CellSpec parseCell(const Reader& r, const json& j, const std::string& path,
                   const std::shared_ptr<const ClassInfo>& scene, bool isStatic) {
    if (!j.is_object()) r.fail(path, "must be an object");
    r.onlyKeys(j, path, {"reuseIdentifier", "class", "style", "accessory", "selectionStyle", "text", "detailText",
                         "textColor", "detailTextColor", "subviews"});
    CellSpec c;
    if (isStatic) c.reuseIdentifier = r.optionalText(j, "reuseIdentifier", path).value_or("");
    else c.reuseIdentifier = r.text(j, "reuseIdentifier", path);
    if (!isStatic && c.reuseIdentifier.empty()) r.fail(path, "the reuse identifier is empty");
    // The default class goes through the registry too, so "TableViewCell" must be registered even
    // if the storyboard never mentions it.
    c.cls = r.cls(r.optionalText(j, "class", path).value_or("TableViewCell"), path);
    if (c.cls->kind() != ClassKind::tableViewCell) {
        r.fail(path, "the class \"" + c.cls->name() + "\" is no table cell");
    }
    auto style = r.optionalText(j, "style", path).value_or("default");
    // Two names lead to the same style. The text itself is kept because the detail label message
    // further down quotes the style as it was written.
    if (style == "default" || style == "basic") c.style = CellStyle::basic;
    else if (style == "value1") c.style = CellStyle::value1;
    else if (style == "value2") c.style = CellStyle::value2;
    else if (style == "subtitle") c.style = CellStyle::subtitle;
    else if (style == "custom") c.style = CellStyle::custom;
    else r.fail(path, "unknown cell style \"" + style + "\"");
    auto accessory = r.optionalText(j, "accessory", path).value_or("none");
    bool foundAccessory = false;
    // The names come from cellAccessoryTypeName, so they are not repeated here, but the values
    // are: an accessory left out of this list is reported as unknown.
    for (auto a : {CellAccessoryType::none, CellAccessoryType::disclosureIndicator,
                   CellAccessoryType::detailDisclosureButton, CellAccessoryType::checkmark,
                   CellAccessoryType::detailButton}) {
        if (cellAccessoryTypeName(a) == accessory) {
            c.accessory = a;
            foundAccessory = true;
        }
    }
    if (!foundAccessory) r.fail(path, "unknown accessory \"" + accessory + "\"");
    auto selection = r.optionalText(j, "selectionStyle", path).value_or("default");
    if (selection == "default") c.selection = CellSelectionStyle::standard;
    else if (selection == "none") c.selection = CellSelectionStyle::none;
    else r.fail(path, "unknown selection style \"" + selection + "\"");
    c.text = r.optionalText(j, "text", path);
    c.detailText = r.optionalText(j, "detailText", path);
    c.textColor = r.optionalColor(j, "textColor", path);
    c.detailTextColor = r.optionalColor(j, "detailTextColor", path);
    // Texts and colours are checked against the style's labels, so that a value with nowhere to go
    // is an error. A "basic" cell may have text but not detailText, a "subtitle" cell may have
    // both, and a "custom" cell neither, as its content comes from subviews.
    const bool hasDetail = c.style == CellStyle::value1 || c.style == CellStyle::value2 || c.style == CellStyle::subtitle;
    if ((c.text || c.textColor) && c.style == CellStyle::custom) r.fail(path, "a custom cell has no text label");
    if ((c.detailText || c.detailTextColor) && !hasDetail) {
        r.fail(path, "a cell of style \"" + style + "\" has no detail text label");
    }
    if (const auto* subviews = r.optionalList(j, "subviews", path)) {
        // Outlets of a prototype's views belong to its cell; those of a static cell to the screen.
        const auto& owner = isStatic ? scene : c.cls;
        for (std::size_t i = 0; i < subviews->size(); ++i) {
            // For a static cell, the owner of outlets and the owner of actions are both the scene,
            // so parseView defaults to target "scene" and refuses "cell". For a prototype both are
            // the cell's class.
            c.subviews.push_back(parseView(r, (*subviews)[i], path + ".subviews[" + std::to_string(i) + "]", owner,
                                           isStatic ? scene : c.cls, scene));
        }
    }
    return c;
}

// Settles the class first, since its kind decides which keys are allowed. Containers then return
// early, and content screens go on to bars, table and segues. Identifiers of other scenes are
// stored unchecked, because those scenes may not have been read yet; checkReferences looks at them
// later.
SceneSpec parseScene(const Reader& r, const std::string& id, const json& j) {
    const std::string path = "scenes." + id;
    if (!j.is_object()) r.fail(path, "must be an object");
    SceneSpec s;
    s.identifier = id;
    auto kindName = r.optionalText(j, "kind", path);
    auto className = r.optionalText(j, "class", path);
    // A scene with only a "kind" gets the toolkit class of that kind: {"kind":
    // "tableViewController"} is read as class "TableViewController". With a "class", the kind is
    // optional and only cross-checked below.
    if (!className) {
        if (!kindName) r.fail(path, "a scene needs a \"class\" or a \"kind\"");
        if (*kindName == "viewController") className = "ViewController";
        else if (*kindName == "tableViewController") className = "TableViewController";
        else if (*kindName == "navigationController") className = "NavigationController";
        else if (*kindName == "splitViewController") className = "SplitViewController";
        else r.fail(path, "unknown kind \"" + *kindName + "\"");
    }
    s.cls = r.cls(*className, path);
    const ClassKind kind = s.cls->kind();
    // The registry also holds classes that are no screens, such as table cells, so finding the
    // name is not enough.
    if (!isContent(kind) && kind != ClassKind::navigationController && kind != ClassKind::splitViewController) {
        r.fail(path, "the class \"" + s.cls->name() + "\" is no screen (it is a " + std::string(classKindName(kind)) + ")");
    }
    if (kindName) {
        static const std::map<std::string, ClassKind> kinds{{"viewController", ClassKind::viewController},
                                                            {"tableViewController", ClassKind::tableViewController},
                                                            {"navigationController", ClassKind::navigationController},
                                                            {"splitViewController", ClassKind::splitViewController}};
        auto k = kinds.find(*kindName);
        if (k == kinds.end()) r.fail(path, "unknown kind \"" + *kindName + "\"");
        // Kind and class must agree exactly. A class of kind tableViewController declared as
        // "viewController" is refused, although both are content screens.
        if (k->second != kind) r.fail(path, "the class \"" + s.cls->name() + "\" is no " + *kindName);
    }
    if (kind == ClassKind::navigationController) {
        r.onlyKeys(j, path, {"kind", "class", "root", "toolbarHidden"});
        s.root = r.text(j, "root", path);
        s.toolbarHidden = r.optionalBool(j, "toolbarHidden", path).value_or(true);
        // Returning here keeps the content keys out of a container. They are not in its list of
        // allowed keys, so a navigation controller with "segues" fails instead of losing them.
        return s;
    }
    if (kind == ClassKind::splitViewController) {
        r.onlyKeys(j, path, {"kind", "class", "primary", "secondary", "displayMode"});
        s.primary = r.text(j, "primary", path);
        s.secondary = r.optionalText(j, "secondary", path).value_or("");
        auto mode = r.optionalText(j, "displayMode", path).value_or("allVisible");
        if (mode == "allVisible") s.displayMode = SplitDisplayMode::allVisible;
        else if (mode == "primaryHidden") s.displayMode = SplitDisplayMode::primaryHidden;
        else r.fail(path, "unknown display mode \"" + mode + "\"");
        return s;
    }
    r.onlyKeys(j, path, {"kind", "class", "title", "navigationItem", "toolbarItems", "clearsSelectionOnViewWillAppear",
                         "table", "segues"});
    s.title = r.optionalText(j, "title", path);
    if (j.contains("navigationItem")) {
        const std::string np = path + ".navigationItem";
        const json& n = r.object(j, "navigationItem", path);
        r.onlyKeys(n, np, {"title", "leftBarButtonItems", "rightBarButtonItems", "leftItemsSupplementBackButton",
                           "hidesBackButton", "backButtonTitle"});
        s.navigationTitle = r.optionalText(n, "title", np);
        s.left = parseBarItems(r, n, "leftBarButtonItems", np, s.cls);
        s.right = parseBarItems(r, n, "rightBarButtonItems", np, s.cls);
        s.supplementBack = r.optionalBool(n, "leftItemsSupplementBackButton", np).value_or(false);
        s.hidesBack = r.optionalBool(n, "hidesBackButton", np).value_or(false);
        s.backButtonTitle = r.optionalText(n, "backButtonTitle", np);
    }
    // The three bar lists must be complete before the segues are read, because a segue looks for
    // its source button in them.
    s.toolbar = parseBarItems(r, j, "toolbarItems", path, s.cls);
    s.clearsSelection = r.optionalBool(j, "clearsSelectionOnViewWillAppear", path);
    if (j.contains("table")) {
        // Tested before the table is read, so a plain screen gets a message about its class and
        // not about some detail inside the table. A table screen without a "table" is accepted and
        // keeps the defaults of SceneSpec.
        if (kind != ClassKind::tableViewController) {
            r.fail(path, "the class \"" + s.cls->name() + "\" is no table screen; it has no \"table\"");
        }
        const std::string tp = path + ".table";
        const json& t = r.object(j, "table", path);
        r.onlyKeys(t, tp, {"style", "swipeToDelete", "prototypes", "sections", "viewportRows"});
        auto style = r.optionalText(t, "style", tp).value_or("grouped");
        if (style == "plain") s.tableStyle = TableViewStyle::plain;
        else if (style == "grouped") s.tableStyle = TableViewStyle::grouped;
        else if (style == "insetGrouped") s.tableStyle = TableViewStyle::insetGrouped;
        else r.fail(tp, "unknown table style \"" + style + "\"");
        s.swipeToDelete = r.optionalBool(t, "swipeToDelete", tp).value_or(false);
        s.viewportRows = r.optionalInt(t, "viewportRows", tp);
        if (s.viewportRows && *s.viewportRows < 0) r.fail(tp + ".viewportRows", "must not be negative");
        if (const auto* prototypes = r.optionalList(t, "prototypes", tp)) {
            std::set<std::string> seen;
            for (std::size_t i = 0; i < prototypes->size(); ++i) {
                const std::string pp = tp + ".prototypes[" + std::to_string(i) + "]";
                auto cell = parseCell(r, (*prototypes)[i], pp, s.cls, false);
                // Reuse identifiers must be unique within the scene because a segue finds its
                // source prototype by this name. Static cells are not entered in the set and may
                // repeat or omit theirs.
                if (!seen.insert(cell.reuseIdentifier).second) {
                    r.fail(pp, "the reuse identifier \"" + cell.reuseIdentifier + "\" is used twice");
                }
                s.prototypes.push_back(std::move(cell));
            }
        }
        if (const auto* sections = r.optionalList(t, "sections", tp)) {
            for (std::size_t i = 0; i < sections->size(); ++i) {
                const std::string sp = tp + ".sections[" + std::to_string(i) + "]";
                const json& sj = (*sections)[i];
                if (!sj.is_object()) r.fail(sp, "must be an object");
                r.onlyKeys(sj, sp, {"header", "cells"});
                StaticSectionSpec section;
                section.header = r.optionalText(sj, "header", sp);
                if (const auto* cells = r.optionalList(sj, "cells", sp)) {
                    for (std::size_t c = 0; c < cells->size(); ++c) {
                        section.cells.push_back(parseCell(r, (*cells)[c], sp + ".cells[" + std::to_string(c) + "]", s.cls, true));
                    }
                }
                s.staticSections.push_back(std::move(section));
            }
        }
    }
    // Comes last because a segue writes its identifier back into the prototype or bar button that
    // starts it. The pointers and iterators used for that stay valid, as none of those vectors
    // grows any more.
    if (const auto* segues = r.optionalList(j, "segues", path)) {
        std::set<std::string> names;
        std::set<std::string> sources;
        for (std::size_t i = 0; i < segues->size(); ++i) {
            const std::string gp = path + ".segues[" + std::to_string(i) + "]";
            const json& g = (*segues)[i];
            if (!g.is_object()) r.fail(gp, "must be an object");
            r.onlyKeys(g, gp, {"identifier", "kind", "destination", "source"});
            SegueSpec seg;
            seg.identifier = r.text(g, "identifier", gp);
            if (seg.identifier.empty()) r.fail(gp, "the identifier is empty");
            // Identifiers are unique per scene, since each scene starts with a fresh set; two
            // scenes may use the same one.
            if (!names.insert(seg.identifier).second) r.fail(gp, "the segue \"" + seg.identifier + "\" is defined twice");
            auto kindText = r.text(g, "kind", gp);
            auto segueKind = segueKindNamed(kindText);
            if (!segueKind) r.fail(gp, "unknown segue kind \"" + kindText + "\"");
            seg.kind = *segueKind;
            seg.destination = r.text(g, "destination", gp);
            if (g.contains("source")) {
                const json& src = r.object(g, "source", gp);
                r.onlyKeys(src, gp + ".source", {"prototype", "barButton"});
                seg.sourcePrototype = r.optionalText(src, "prototype", gp + ".source").value_or("");
                seg.sourceBarButton = r.optionalText(src, "barButton", gp + ".source").value_or("");
                // Both sides are equal when neither name is given and also when both are, so this
                // one comparison demands exactly one. With only "prototype" given it reads false
                // == true, and the source is accepted.
                if (seg.sourcePrototype.empty() == seg.sourceBarButton.empty()) {
                    r.fail(gp + ".source", "name one \"prototype\" or one \"barButton\"");
                }
            }
            if (!seg.sourcePrototype.empty()) {
                auto it = std::find_if(s.prototypes.begin(), s.prototypes.end(),
                                       [&](const CellSpec& c) { return c.reuseIdentifier == seg.sourcePrototype; });
                if (it == s.prototypes.end()) r.fail(gp, "unknown cell prototype \"" + seg.sourcePrototype + "\"");
                // One cell can start one segue only, as CellSpec has room for a single identifier.
                // The set remembers which prototypes are taken.
                if (!sources.insert("cell:" + seg.sourcePrototype).second) {
                    r.fail(gp, "the cell prototype \"" + seg.sourcePrototype + "\" starts two segues");
                }
                it->segue = seg.identifier;
            }
            if (!seg.sourceBarButton.empty()) {
                BarItemSpec* item = nullptr;
                for (auto* list : {&s.left, &s.right, &s.toolbar}) {
                    for (auto& b : *list) {
                        if (b.identifier == seg.sourceBarButton) item = &b;
                    }
                }
                if (!item) r.fail(gp, "unknown bar button \"" + seg.sourceBarButton + "\"");
                // A bar button does one thing when pressed, so an action and a segue exclude each
                // other, and so do two segues. The segue part of the test works because earlier
                // rounds of this loop have already filled the field.
                if (!item->segue.empty() || !item->action.empty()) {
                    r.fail(gp, "the bar button \"" + seg.sourceBarButton + "\" has an action or a segue already");
                }
                item->segue = seg.identifier;
            }
            s.segues.push_back(std::move(seg));
        }
    }
    return s;
}

// Checks what can be decided only once all scenes are in the map. It also limits nesting: a split
// view may hold navigation controllers or content screens, and a navigation controller's root must
// be a content screen. Following roots and panes therefore always ends at a content screen after
// at most two steps. Segues are not limited in this way and may lead back to an earlier scene.
void checkReferences(const Reader& r, const Storyboard::Model& m) {
    // Finds a scene or fails; "what" tells the reader which link is broken, as in "unknown scene
    // "detail" (the primary pane)". The reference points into the map, which is not changed during
    // the checks.
    auto scene = [&](const std::string& id, const std::string& path, const char* what) -> const SceneSpec& {
        auto it = m.scenes.find(id);
        if (it == m.scenes.end()) r.fail(path, "unknown scene \"" + id + "\" (" + what + ")");
        return it->second;
    };
    scene(m.initial, "initialScene", "the initial scene");
    for (const auto& [id, s] : m.scenes) {
        const std::string path = "scenes." + id;
        const ClassKind kind = s.cls->kind();
        if (kind == ClassKind::navigationController) {
            const auto& root = scene(s.root, path, "the root of a navigation controller");
            if (!isContent(root.cls->kind())) r.fail(path, "the root scene \"" + s.root + "\" must be a screen, not a container");
        }
        if (kind == ClassKind::splitViewController) {
            for (const auto* pane : {&s.primary, &s.secondary}) {
                // "secondary" may be left out and is then stored as an empty name, which must not
                // be looked up.
                if (pane->empty()) continue;
                const auto& p = scene(*pane, path, pane == &s.primary ? "the primary pane" : "the secondary pane");
                if (p.cls->kind() == ClassKind::splitViewController) r.fail(path, "a split view controller cannot hold another");
            }
        }
        for (const auto& seg : s.segues) {
            const auto& dest = scene(seg.destination, path + ".segues." + seg.identifier, "a segue's destination");
            // A segue may lead to a content screen or to a navigation controller, but not to a
            // split view, whatever the segue's kind.
            if (dest.cls->kind() == ClassKind::splitViewController) {
                r.fail(path + ".segues." + seg.identifier, "a segue cannot show a split view controller");
            }
        }
    }
}

}  // namespace

// The entry point. Faults in the storyboard are thrown further down and turned into a failure
// result here, so callers test the result instead of catching LoadError or JSON exceptions.
base::Result<std::unique_ptr<Storyboard::Model>> parseStoryboard(std::string_view text,
                                                                 const std::shared_ptr<ClassRegistry>& registry,
                                                                 const std::string& sourceName) {
    Reader r(sourceName, registry);
    try {
        // Declared outside the inner try because the readers hand out references and pointers into
        // it; it has to outlive all the parsing below.
        json doc;
        try {
            // Has its own try so that a syntax error is worded as "not valid JSON". JSON
            // exceptions raised later, while members are read, reach the outer handler and are not
            // described that way.
            doc = json::parse(text.begin(), text.end());
        } catch (const json::exception& e) {
            return base::failure(sourceName + ": not valid JSON (" + e.what() + ")");
        }
        if (!doc.is_object()) r.fail("", "must be a JSON object");
        r.onlyKeys(doc, "", {"format", "initialScene", "scenes"});
        // The format may be left out, which is taken as format 1. Any other number stops the
        // reading before the scenes are looked at.
        if (auto format = r.optionalInt(doc, "format", ""); format && *format != 1) {
            r.fail("format", "unknown format " + std::to_string(*format) + " (this toolkit reads format 1)");
        }
        auto model = std::make_unique<Storyboard::Model>();
        model->source = sourceName;
        model->registry = registry;
        model->initial = r.text(doc, "initialScene", "");
        const json& scenes = r.object(doc, "scenes", "");
        for (const auto& [id, value] : scenes.items()) {
            model->scenes.emplace(id, parseScene(r, id, value));
            model->order.push_back(id);
        }
        // Must follow the loop: a scene may name one that is read after it, so checking inside the
        // loop would refuse valid links.
        checkReferences(r, *model);
        return model;
    } catch (const LoadError& e) {
        return base::failure(e.message);
    } catch (const json::exception& e) {
        return base::failure(sourceName + ": " + std::string(e.what()));
    }
}

}  // namespace ui
