#include "platform/ui/Object.h"

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Window.h"

#include <algorithm>

#include <atomic>

namespace ui {

namespace {
std::atomic<ObjectId> nextId{1};
}

Object::Object() : id_(nextId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() = default;

std::shared_ptr<const ClassInfo> Object::classInfo() const {
    if (!classInfo_) classInfo_ = ClassRegistry::classInfoOf(*this);
    return classInfo_;
}

void Object::setNeedsDisplay() { markDrawingWindows(true); }

void Object::setValueNeedsDisplay() { markDrawingWindows(false); }

void Object::markDrawingWindows(bool holdingsChanged) {
    // Usually one window draws an object; a model shown by several windows has an object of
    // its own in each, so this list stays as short as the windows that share one object.
    std::erase_if(drawnIn_, [&](const Drawn& d) { return !Window::markIfDrawn(d.window, d.frame, holdingsChanged); });
}

void Object::noteDrawnIn(ObjectId window, std::uint64_t frame) {
    for (auto& d : drawnIn_) {
        if (d.window == window) {
            d.frame = frame;
            return;
        }
    }
    drawnIn_.push_back({window, frame});
}

std::string Object::className() const {
    auto info = classInfo();
    return info ? info->name() : std::string();
}

}  // namespace ui
