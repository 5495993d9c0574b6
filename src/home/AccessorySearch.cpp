/*
 * Narrows the home screen's groups to the accessories that match a typed text. The query and the
 * texts it is compared with go through the same key function, and the keys are remembered because
 * the same names are tested again with each new query.
 */
#include "home/AccessorySearch.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Room.h"
#include "platform/hk/Text.h"
#include "shared/CategoryName.h"

namespace Domivo {

namespace {
// Past this many remembered texts (names come and go) the memory starts over.
constexpr std::size_t rememberedTexts = 100'000;
}  // namespace

void AccessorySearch::setQuery(std::string_view text) {
    // Spaces around the text are no part of what is looked for.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    query_ = hk::text::isBlank(text) ? std::string() : hk::text::searchKey(text);
}

const std::string& AccessorySearch::keyOf(const std::string& text) {
    auto found = keys_.find(text);
    if (found != keys_.end()) return found->second;
    // Clearing invalidates the references returned earlier, so a caller must be done with one key
    // before asking for the next, as matches() is.
    if (keys_.size() >= rememberedTexts) keys_.clear();
    return keys_.emplace(text, hk::text::searchKey(text)).first->second;
}

bool AccessorySearch::matches(const hk::Accessory& accessory) {
    if (!active()) return true;
    // The query has to lie within a single text: words split between the name and the room do not
    // match.
    if (keyOf(accessory.name()).find(query_) != std::string::npos) return true;
    if (auto room = accessory.room(); room && keyOf(room->name()).find(query_) != std::string::npos) return true;
    return keyOf(categoryName(accessory)).find(query_) != std::string::npos;
}

std::vector<Category> AccessorySearch::filter(const std::vector<AccessoryGroup>& groups) {
    std::vector<Category> shown;
    for (const auto& group : groups) {
        Category narrowed{group.name(), {}};
        for (const auto& accessory : group.accessories())
            if (accessory && matches(*accessory)) narrowed.accessories.push_back(accessory);
        // Groups left without rows are dropped, even when no query is active.
        if (!narrowed.accessories.empty()) shown.push_back(std::move(narrowed));
    }
    return shown;
}

}  // namespace Domivo
