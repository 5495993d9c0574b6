#pragma once

#include "home/Category.h"
#include "platform/hk/Forward.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Domivo {

// One section of the home screen: a name (the section title) and its accessories (the
// rows). A room group reads both live from the platform's room at each access, so a rename
// shows at once; a category group reads the Category snapshot it refers to.
//
// A group made from a Category refers to it and is valid only while that Category lives
// (HomeView hands out groups that last until its next rebuild).
class AccessoryGroup {
public:
    explicit AccessoryGroup(std::shared_ptr<hk::Room> room);
    explicit AccessoryGroup(const Category& category);

    std::string name() const;
    std::vector<std::shared_ptr<hk::Accessory>> accessories() const;
    std::size_t accessoryCount() const;
    // The accessory at `row`, or none past the end.
    std::shared_ptr<hk::Accessory> accessoryAt(std::size_t row) const;

    // The room behind a room group; none for a category group.
    std::shared_ptr<hk::Room> room() const;

private:
    std::variant<std::shared_ptr<hk::Room>, const Category*> source_;
};

}  // namespace Domivo
