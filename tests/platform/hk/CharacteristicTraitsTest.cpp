/*
 * Checks that records which describe the same kind of characteristic end up sharing one traits
 * object, and that a live characteristic takes on new traits without being replaced. The first two
 * tests work on the pool alone: they compare the handles it gives out, so equality there means the
 * same shared object and not merely equal content. They cover lookup by record and the merging of
 * one pool into another. The last test goes through a running home, where a device sends a changed
 * service list and the characteristic object already held must show the new traits.
 */
#include "Fixture.h"

#include "platform/hk/CharacteristicTraitsPool.h"

#include <bit>
#include <cstdint>
#include <functional>

using hktest::HomeFixture;

namespace {

// Every call builds a fresh record, so a test can alter its copy without touching another. The
// values are the baseline for the cases below: integer format, range 0 to 100, step 1, value 50,
// in percent.
hk::CharacteristicRecord brightnessRecord() {
    return hk::testing::intCharacteristic(hk::CharacteristicType::brightness, hk::Format::integer, 0, 100, 1, 50,
                                          hk::Units::percentage);
}

}  // namespace

TEST(CharacteristicTraitsPool, RecordsAlikeShareTraitsAndAnyDifferenceGetsItsOwn) {
    hk::CharacteristicTraitsPool pool;
    const auto base = pool.traitsFor(brightnessRecord());
    auto other = brightnessRecord();  // another identifier, another value
    other.value = hk::Value(hk::Number::fromInt(7));
    EXPECT_EQ(pool.traitsFor(other), base);

    // Each change alters one aspect of the baseline, so a failure points at the aspect the pool
    // overlooked. The text in what is printed with it.
    struct Case {
        const char* what;
        std::function<void(hk::CharacteristicRecord&)> change;
    };
    const Case cases[] = {
        {"type", [](auto& r) { r.characteristicType = hk::CharacteristicType::hue; }},
        {"a description of its own", [](auto& r) { r.localizedDescription = "Éclat"; }},
        {"one property fewer", [](auto& r) { r.properties.pop_back(); }},
        {"properties in another order", [](auto& r) { std::swap(r.properties.front(), r.properties.back()); }},
        {"no metadata", [](auto& r) { r.metadata.reset(); }},
        {"units", [](auto& r) { r.metadata->units = hk::Units::lux; }},
        {"no units", [](auto& r) { r.metadata->units.reset(); }},
        {"format", [](auto& r) { r.metadata->format = hk::Format::uint8; }},
        {"maximum of the same value as a double", [](auto& r) { r.metadata->maximumValue = hk::Number::fromDouble(100); }},
        {"step", [](auto& r) { r.metadata->stepValue = hk::Number::fromInt(5); }},
        {"maximum length", [](auto& r) { r.metadata->maxLength = 64; }},
        {"manufacturer description", [](auto& r) { r.metadata->manufacturerDescription = "Lumière"; }},
    };
    // Starting again from the baseline keeps the changes from piling up, while the pool keeps
    // filling from case to case.
    for (const Case& c : cases) {
        auto record = brightnessRecord();
        c.change(record);
        // The baseline's traits are already in the pool, so a lookup that ignored the changed
        // aspect would hand back base here.
        const auto traits = pool.traitsFor(record);
        EXPECT_NE(traits, base) << c.what;
        // Without this second lookup, a pool that built new traits on every call would pass the
        // check above.
        EXPECT_EQ(pool.traitsFor(record), traits) << c.what << ": shared from the second on";
        // The traits are the record's own, kinds of numbers included.
        EXPECT_EQ(traits->characteristicType, record.characteristicType) << c.what;
        EXPECT_EQ(traits->properties, record.properties) << c.what;
        // This has to be an ASSERT, because the loop below dereferences both optionals. The "no
        // metadata" case ends at the continue that follows.
        ASSERT_EQ(traits->metadata.has_value(), record.metadata.has_value()) << c.what;
        if (!record.metadata) continue;
        EXPECT_EQ(traits->metadata, record.metadata) << c.what;
        // Walks the three optional bounds through pointers to members, so minimum, maximum and
        // step get the same checks. The kind matters for the case where the maximum is 100 as a
        // double while the baseline has 100 as an integer.
        for (auto bound : {&hk::Metadata::minimumValue, &hk::Metadata::maximumValue, &hk::Metadata::stepValue}) {
            const auto& mine = (*traits->metadata).*bound;
            const auto& wanted = (*record.metadata).*bound;
            ASSERT_EQ(mine.has_value(), wanted.has_value()) << c.what;
            if (!mine) continue;
            EXPECT_EQ(mine->kind(), wanted->kind()) << c.what;
            // Comparing bits is stricter than comparing doubles: 0.0 == -0.0 is true, yet the two
            // differ in the sign bit.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(mine->doubleValue()), std::bit_cast<std::uint64_t>(wanted->doubleValue()))
                << c.what;
        }
    }
    // Equal numbers are not enough: -0.0 and 0.0 print differently.
    auto zero = brightnessRecord(), negativeZero = brightnessRecord();
    zero.metadata->minimumValue = hk::Number::fromDouble(0.0);
    negativeZero.metadata->minimumValue = hk::Number::fromDouble(-0.0);
    EXPECT_NE(pool.traitsFor(zero), pool.traitsFor(negativeZero));
    // A default record, with nothing filled in, is shared like any other, and its description
    // falls back to "Custom".
    EXPECT_EQ(pool.traitsFor(hk::CharacteristicRecord{}), pool.traitsFor(hk::CharacteristicRecord{}));
    EXPECT_EQ(pool.traitsFor(hk::CharacteristicRecord{})->localizedDescription, "Custom");
}

TEST(CharacteristicTraitsPool, APoolTakesInTheTraitsOfAnotherThatItHasNoneAlikeOf) {
    // Filled on other threads while the home loads, then taken in by the model's pool: a later
    // record alike finds the traits already handed out, and nothing alike is held twice.
    auto described = brightnessRecord();
    described.localizedDescription = "Éclat";
    auto negativeZero = brightnessRecord();
    negativeZero.metadata->minimumValue = hk::Number::fromDouble(-0.0);
    hk::CharacteristicTraitsPool model, loaded;
    // The two pools know nothing of each other, so the same baseline record gets separate traits
    // in each: kept in one, duplicate in the other.
    const auto kept = model.traitsFor(brightnessRecord());
    const auto duplicate = loaded.traitsFor(brightnessRecord());
    const auto fromLoad = loaded.traitsFor(described);
    const auto zeroFromLoad = loaded.traitsFor(negativeZero);
    model.adopt(std::move(loaded));
    // One entry was there and three arrive, of which the baseline is already present: 1 + 3 - 1 =
    // 3.
    EXPECT_EQ(model.size(), 3u);
    EXPECT_EQ(loaded.size(), 0u);
    // Had the incoming entry replaced the existing one, holders of kept and later callers would no
    // longer share traits.
    EXPECT_EQ(model.traitsFor(brightnessRecord()), kept) << "its own stay";
    EXPECT_EQ(model.traitsFor(described), fromLoad);
    EXPECT_EQ(model.traitsFor(negativeZero), zeroFromLoad);
    EXPECT_EQ(duplicate->characteristicType, kept->characteristicType) << "held still by whoever has it";
    // Into an empty pool, everything comes.
    hk::CharacteristicTraitsPool empty, full;
    const auto only = full.traitsFor(described);
    empty.adopt(std::move(full));
    EXPECT_EQ(empty.traitsFor(described), only);
}

TEST_F(HomeFixture, CharacteristicsTakeTheirTraitsFromTheirRecordsAndKeepTheirObjectsWhenTheyChange) {
    start();
    EXPECT_EQ(brightness->localizedDescription(), "Brightness");
    ASSERT_TRUE(brightness->metadata().has_value());
    EXPECT_EQ(brightness->metadata()->maximumValue, hk::Number::fromInt(100));
    EXPECT_TRUE(brightness->hasProperty(hk::Property::writable));

    // This is a copy of the stored services, so the edits below reach the home only when the
    // device reports them.
    auto services = env.storage->snapshot().homes[0].accessories[0].services;
    auto& record = services[0].characteristics[1];
    // Guards the fixed index: the edits must hit the brightness record, or the checks further down
    // would be about another characteristic.
    ASSERT_EQ(record.uniqueIdentifier, brightnessId);
    record.localizedDescription = "Éclat";
    record.metadata->maximumValue = hk::Number::fromInt(200);
    // This set lacks the writable property, which is why hasProperty turns from true to false
    // after the update.
    record.properties = hk::testing::readNotify();
    linkOf(lampId)->deviceServicesChanged(services);
    env.run();
    // Compares pointers: code that held the characteristic before the update still holds the one
    // in the model.
    ASSERT_EQ(bulb->characteristics()[1], brightness);
    EXPECT_EQ(brightness->localizedDescription(), "Éclat");
    EXPECT_EQ(brightness->metadata()->maximumValue, hk::Number::fromInt(200));
    EXPECT_FALSE(brightness->hasProperty(hk::Property::writable));
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(50)));  // the value stays
    EXPECT_EQ(brightness->description(),
              "Characteristic \"Éclat\" (00000008-0000-1000-8000-0026BB765291) = 50");
}
