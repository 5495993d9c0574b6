#pragma once

#include "platform/hk/Forward.h"

#include <memory>
#include <string>
#include <vector>

namespace Domivo {

// One category group of the home screen: the accessories that share a category text
// (categoryName), in the home's accessory order. A snapshot taken by the last rebuild.
struct Category {
    std::string name;
    std::vector<std::shared_ptr<hk::Accessory>> accessories;
};

}  // namespace Domivo
