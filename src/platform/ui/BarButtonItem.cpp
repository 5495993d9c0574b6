/*
 * Holds a bar button's look and the ways it can answer a tap: a segue, a plain action, or a named
 * action on a target. Setters that change the look ask for a redisplay; those that wire the tap do
 * not. performTap() tries the three in a fixed order and runs at most one. Target and segue source
 * are held weakly, so a button does not keep its screen alive, and its tap does nothing once they
 * are gone.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/ViewController.h"

#include <array>
#include <utility>

namespace ui {

namespace {
// Both lookups below scan this table. A new enumerator needs a row here and a larger array size;
// without a row its name comes out as "none" and it cannot be found by name.
constexpr std::array<std::pair<BarButtonSystemItem, std::string_view>, 25> systemNames{{
    {BarButtonSystemItem::none, "none"},
    {BarButtonSystemItem::done, "done"},
    {BarButtonSystemItem::cancel, "cancel"},
    {BarButtonSystemItem::edit, "edit"},
    {BarButtonSystemItem::save, "save"},
    {BarButtonSystemItem::add, "add"},
    {BarButtonSystemItem::flexibleSpace, "flexibleSpace"},
    {BarButtonSystemItem::fixedSpace, "fixedSpace"},
    {BarButtonSystemItem::compose, "compose"},
    {BarButtonSystemItem::reply, "reply"},
    {BarButtonSystemItem::action, "action"},
    {BarButtonSystemItem::organize, "organize"},
    {BarButtonSystemItem::bookmarks, "bookmarks"},
    {BarButtonSystemItem::search, "search"},
    {BarButtonSystemItem::refresh, "refresh"},
    {BarButtonSystemItem::stop, "stop"},
    {BarButtonSystemItem::camera, "camera"},
    {BarButtonSystemItem::trash, "trash"},
    {BarButtonSystemItem::play, "play"},
    {BarButtonSystemItem::pause, "pause"},
    {BarButtonSystemItem::rewind, "rewind"},
    {BarButtonSystemItem::fastForward, "fastForward"},
    {BarButtonSystemItem::undo, "undo"},
    {BarButtonSystemItem::redo, "redo"},
    {BarButtonSystemItem::displayMode, "displayMode"},
}};
}  // namespace

std::string_view barButtonSystemItemName(BarButtonSystemItem item) {
    for (const auto& [i, n] : systemNames) {
        if (i == item) return n;
    }
    return "none";
}

// The match is exact, including case. An unknown name gives nullopt, which differs from the known
// name "none", whose result is the item none.
std::optional<BarButtonSystemItem> barButtonSystemItemNamed(std::string_view name) {
    for (const auto& [i, n] : systemNames) {
        if (n == name) return i;
    }
    return std::nullopt;
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style) : title_(std::move(title)), style_(style) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem item) : systemItem_(item) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

// No title and an empty title compare as different, so a change from one to the other is
// redisplayed.
void BarButtonItem::setTitle(std::optional<std::string> title) {
    if (title_ == title) return;
    title_ = std::move(title);
    setValueNeedsDisplay();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    setValueNeedsDisplay();
}

void BarButtonItem::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setValueNeedsDisplay();
}

// The check only warns, and only while the target is alive; target and name are stored either way.
// A misspelled action thus shows up when the button is wired, not first at a tap.
void BarButtonItem::setTarget(std::weak_ptr<Object> target, std::string action) {
    if (auto t = target.lock()) {
        auto info = t->classInfo();
        if (!info || !info->action(action)) {
            warn("BarButtonItem: the class " + (info ? "\"" + info->name() + "\"" : std::string("of the target")) +
                 " has no registered action \"" + action + "\"");
        }
    }
    target_ = std::move(target);
    actionName_ = std::move(action);
}

void BarButtonItem::setAction(Action action) {
    action_ = std::move(action);
}

void BarButtonItem::setSegue(std::string identifier, std::weak_ptr<ViewController> source) {
    segue_ = std::move(identifier);
    segueSource_ = std::move(source);
}

// Looks at what was set, not at whether the target or segue source still exists, so a true result
// can go with a tap that has no effect.
bool BarButtonItem::hasAction() const {
    return static_cast<bool>(action_) || !actionName_.empty() || !segue_.empty();
}

void BarButtonItem::performTap() {
    if (!enabled_) return;
    // The item must be owned by a shared_ptr, or this throws. The extra reference also keeps it
    // alive if the handler removes it from its bar.
    auto self = shared_from_this();
    // A segue ends the tap even when its source is gone or refuses it; an action set as well is no
    // fallback.
    if (!segue_.empty()) {
        if (auto source = segueSource_.lock()) {
            if (source->shouldPerformSegueWithIdentifier(segue_, self)) source->performSegueWithIdentifier(segue_, self);
        }
        return;
    }
    if (action_) {
        action_(self);
        return;
    }
    if (!actionName_.empty()) {
        // The locked pointer keeps the target alive until the action has returned.
        if (auto target = target_.lock()) ClassRegistry::sendAction(target, actionName_, self);
    }
}

}  // namespace ui
