/*
 * Builds the type text in two steps, category first and bridge prefix second, so a bridged
 * accessory of the Other category reads "Bridged Accessory".
 */
#include "shared/CategoryName.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Text.h"

namespace Domivo {

std::string categoryName(const hk::Accessory& accessory) {
    const auto& category = accessory.category();
    std::string base = hk::text::equal(category.categoryType(), hk::CategoryType::other)
                           ? std::string("Accessory")
                           : category.localizedDescription();
    return accessory.isBridged() ? "Bridged " + base : base;
}

}  // namespace Domivo
