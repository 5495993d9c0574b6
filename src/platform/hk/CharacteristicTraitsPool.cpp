/*
 * Finds or makes the shared traits for a record. The record is hashed coarsely, the entries under
 * that hash are compared in full, and only a miss builds a new one. adopt() merges two pools under
 * the same hashes. Nothing here locks, so callers must keep two threads from using one pool at
 * once.
 */
#include "platform/hk/CharacteristicTraitsPool.h"

#include "platform/hk/CharacteristicTypes.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>

namespace hk {

namespace {

bool sameNumber(const std::optional<Number>& a, const std::optional<Number>& b) {
    // Two missing bounds match, but a missing bound never matches a present one, not even 0.
    if (!a || !b) return !a && !b;
    if (a->kind() != b->kind()) return false;
    // Doubles by their bits: -0.0 is not 0.0 here, and a NaN bound matches itself.
    if (a->kind() == Number::Kind::floating) {
        return std::bit_cast<std::uint64_t>(a->doubleValue()) == std::bit_cast<std::uint64_t>(b->doubleValue());
    }
    return *a == *b;
}

bool sameMetadata(const std::optional<Metadata>& a, const std::optional<Metadata>& b) {
    if (!a || !b) return !a && !b;
    return a->format == b->format && a->units == b->units && sameNumber(a->minimumValue, b->minimumValue) &&
           sameNumber(a->maximumValue, b->maximumValue) && sameNumber(a->stepValue, b->stepValue) &&
           a->maxLength == b->maxLength && a->manufacturerDescription == b->manufacturerDescription;
}

bool alike(const CharacteristicTraits& traits, const CharacteristicRecord& record) {
    if (traits.characteristicType != record.characteristicType) return false;
    // Where the description came from counts as well as its text: a record that names "Brightness"
    // itself does not share traits with one that got "Brightness" from its type.
    if (record.localizedDescription ? traits.describedByType || traits.localizedDescription != *record.localizedDescription
                                    : !traits.describedByType) {
        return false;
    }
    return traits.properties == record.properties && sameMetadata(traits.metadata, record.metadata);
}

bool alike(const CharacteristicTraits& a, const CharacteristicTraits& b) {
    return a.characteristicType == b.characteristicType && a.describedByType == b.describedByType &&
           a.localizedDescription == b.localizedDescription && a.properties == b.properties &&
           sameMetadata(a.metadata, b.metadata);
}

// Mix in only what alike() compares, or alike records could land under different hashes and get
// duplicate traits.
std::size_t hashOf(const CharacteristicRecord& record) {
    // The type and the units tell most traits apart; the rest is compared.
    const std::hash<std::string_view> hash;
    std::size_t h = hash(record.characteristicType);
    if (record.metadata && record.metadata->units) h ^= hash(*record.metadata->units) * 31;
    // With two properties and a named description, h is XORed with 4 and then 1; the shift leaves
    // the lowest bit to the description.
    return h ^ (record.properties.size() << 1) ^ (record.localizedDescription ? 1 : 0);
}

}  // namespace

std::shared_ptr<const CharacteristicTraits> CharacteristicTraitsPool::traitsFor(const CharacteristicRecord& record) {
    const std::size_t h = hashOf(record);
    auto [begin, end] = traits_.equal_range(h);
    for (auto it = begin; it != end; ++it) {
        if (alike(*it->second, record)) return it->second;
    }
    auto traits = std::make_shared<CharacteristicTraits>();
    traits->characteristicType = record.characteristicType;
    traits->describedByType = !record.localizedDescription;
    traits->localizedDescription = record.localizedDescription
                                       ? *record.localizedDescription
                                       : localizedDescriptionForCharacteristicType(record.characteristicType);
    traits->properties = record.properties;
    traits->metadata = record.metadata;
    traits_.emplace(h, traits);
    return traits;
}

void CharacteristicTraitsPool::adopt(CharacteristicTraitsPool&& other) {
    if (traits_.empty()) {
        traits_ = std::move(other.traits_);
        // A moved-from map has no promised contents, so it is emptied explicitly.
        other.traits_.clear();
        return;
    }
    for (auto& [h, traits] : other.traits_) {
        // Looked up afresh for each entry, because the emplace below may rehash and invalidate
        // older iterators.
        auto [begin, end] = traits_.equal_range(h);
        bool known = false;
        for (auto it = begin; it != end && !known; ++it) known = alike(*it->second, *traits);
        if (!known) traits_.emplace(h, std::move(traits));
    }
    other.traits_.clear();
}

}  // namespace hk
