#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class ClassInfo;

// A stable identifier of a toolkit object, unique for the whole run and never reused.
// The web display names widgets by it in frames and input events.
using ObjectId = std::uint64_t;

// The root of every toolkit object: screens, views, controls, bar items, alert actions.
//
// Objects are always owned through std::shared_ptr (make them with std::make_shared);
// back links (parents, targets, delegates, outlets) are std::weak_ptr.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectId objectId() const { return id_; }

    // What kind of toolkit object this is, for the display and for messages:
    // "viewController", "tableViewController", "navigationController", "splitViewController",
    // "alertController", "tableView", "tableViewCell", "view", "label", "button", "switch",
    // "slider", "segmentedControl", "textField", "barButtonItem", "alertAction", "window",
    // "application", "responder". Subclasses made by the application keep their toolkit kind.
    virtual std::string_view kind() const { return "object"; }

    // The name of the class this object was registered as ("HomeView", "AccessoryCell"),
    // found through the class registry; empty for classes nobody registered.
    std::string className() const;

    // The registry entry of this object's class, if any (set when the registry made it, or
    // looked up by the object's dynamic type).
    std::shared_ptr<const ClassInfo> classInfo() const;
    void setClassInfo(std::shared_ptr<const ClassInfo> info) { classInfo_ = std::move(info); }

    // shared_from_this() cast to a subclass (nullptr when this object is not a T).
    template <class T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }

    // Marks this object as changed, for the windows that drew it in their last frame only:
    // the next turn of the main loop sends one coalesced notification to each such window's
    // display observers (see DisplayObserver), and the other windows are left alone. An
    // object no window draws marks nothing: it is drawn once it is attached, since attaching
    // it changes its container, which a window draws. Every toolkit setter that changes what
    // is on screen calls one of the two; application code never needs to.
    //
    // setNeedsDisplay(): what the object holds may have changed (subviews, cells, screens,
    // bar items), so the window looks again at everything it draws before its next frame.
    // A window marks itself.
    virtual void setNeedsDisplay();
    // setValueNeedsDisplay(): only the object's own values changed (a text, a colour, a
    // control's state, a flag); it holds the same objects as before, so the window's record
    // of what it draws still holds. The common change (a value event) costs no walk.
    void setValueNeedsDisplay();

    // Records that frame number `frame` of the window `window` draws this object, so that a
    // change marks that window (until the window draws another frame without it). The
    // window records every object of a frame just before its observers encode it.
    void noteDrawnIn(ObjectId window, std::uint64_t frame);

private:
    void markDrawingWindows(bool holdingsChanged);

    // A window's frame that drew this object. Entries of windows that drew a later frame
    // without it, or are gone, are dropped at the next change.
    struct Drawn {
        ObjectId window;
        std::uint64_t frame;
    };

    ObjectId id_;
    mutable std::shared_ptr<const ClassInfo> classInfo_;
    std::vector<Drawn> drawnIn_;
};

// Marks every window as changed, for a change that concerns all of them rather than one
// object (nothing in the toolkit needs it today; kept for such changes and for tests).
void setEveryWindowNeedsDisplay();

}  // namespace ui
