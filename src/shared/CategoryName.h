#pragma once

#include "platform/hk/Forward.h"

#include <string>

namespace Domivo {

// The accessory type text: "Accessory" for the Other category, the category's description
// otherwise, with "Bridged " in front for an accessory behind a bridge. It names a
// category group of the home screen, is the type line of an accessory row and the title of
// the accessory screen.
std::string categoryName(const hk::Accessory& accessory);

}  // namespace Domivo
