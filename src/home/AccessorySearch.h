#pragma once

#include "home/AccessoryGroup.h"
#include "home/Category.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Domivo {

// The home list's Find: keeps the text typed in the search field and narrows the list's
// groups to the accessories whose name, room or category contains it, ignoring case and
// accents (hk::text::searchKey). Groups keep their order and their accessories' order;
// groups left without accessories are left out.
//
// The search forms of the texts seen are kept, so a keystroke at ten thousand accessories
// folds only what it has not met before.
class AccessorySearch {
public:
    // The field's text; blank (or empty) ends the search.
    void setQuery(std::string_view text);
    bool active() const { return !query_.empty(); }

    std::vector<Category> filter(const std::vector<AccessoryGroup>& groups);
    bool matches(const hk::Accessory& accessory);

private:
    const std::string& keyOf(const std::string& text);

    std::string query_;  // the search form of the field's text
    std::unordered_map<std::string, std::string> keys_;
};

}  // namespace Domivo
