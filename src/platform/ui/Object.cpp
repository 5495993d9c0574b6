#include "platform/ui/Object.h"

#include "platform/ui/ClassRegistry.h"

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

std::string Object::className() const {
    auto info = classInfo();
    return info ? info->name() : std::string();
}

}  // namespace ui
