/*
 * Pins down the Tlv8 encoding by round trips, exact wire bytes and malformed input. A message is
 * an ordered list of typed items; a value over 255 bytes is split into fragments of the same type,
 * which parse() joins again. Broken structure makes parse() return an error, while a missing item
 * or one of unsuitable width shows up only as an absent value from the accessors.
 */
#include "platform/hap/Tlv8.h"

#include "AccessorySide.h"

#include <gtest/gtest.h>

using namespace hap;
using haptest::fromHex;
using haptest::toHex;

namespace {
// Stepping by 7 modulo 256 repeats only after 256 bytes, so a lost or swapped 255-byte fragment
// changes the value instead of going unnoticed.
Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}
}  // namespace

TEST(Tlv8, EncodesAndParsesBackValuesOfEveryLengthClass) {
    // Lengths around the 255-byte fragment size, including an empty value and a value that is
    // exactly two fragments followed by another item of the same type.
    for (std::size_t length : {0u, 1u, 254u, 255u, 256u, 510u, 511u, 1000u}) {
        SCOPED_TRACE(length);
        Tlv8 message;
        // The second public key directly follows the first and must stay an item of its own. At
        // length 510 the first ends on a full fragment, so its fragment lengths alone do not show
        // where it stops.
        message.addByte(tlv::state, 3).add(tlv::publicKey, filled(length, 1)).add(tlv::publicKey, filled(3, 9));
        message.add(tlv::proof, filled(64, 2));
        auto parsed = Tlv8::parse(message.encode());
        ASSERT_TRUE(parsed) << parsed.error().description();
        EXPECT_EQ(*parsed, message);
        // With two items of the same type, find() gives the first.
        EXPECT_EQ(*parsed->find(tlv::publicKey), filled(length, 1));
    }
}

TEST(Tlv8, SplitsLongValuesIntoFullFragmentsOfTheSameType) {
    Bytes encoded = Tlv8().add(tlv::publicKey, filled(300, 0)).encode();
    // 300 bytes become fragments of 255 and 45, each behind a type and a length byte. The second
    // header therefore sits at 2 + 255 = 257.
    ASSERT_EQ(encoded.size(), 2 + 255 + 2 + 45u);
    EXPECT_EQ(encoded[0], tlv::publicKey);
    EXPECT_EQ(encoded[1], 255);
    EXPECT_EQ(encoded[257], tlv::publicKey);
    EXPECT_EQ(encoded[258], 45);
}

TEST(Tlv8, ReadsTheWireFormatOfAKnownMessage) {
    // State 2, Error 6 (Unavailable), RetryDelay 0x012C little-endian.
    auto parsed = Tlv8::parse(fromHex("06010207010608022c01"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->byte(tlv::state), 2);
    EXPECT_EQ(parsed->byte(tlv::error), 6);
    EXPECT_EQ(parsed->integer(tlv::retryDelay), 300u);
    // A missing item must differ from a zero one, because method 0 is a real value, as the next
    // line encodes.
    EXPECT_EQ(parsed->byte(tlv::method), std::nullopt);
    EXPECT_EQ(toHex(Tlv8().addByte(tlv::state, 1).addByte(tlv::method, 0).encode()), "060101000100");
}

TEST(Tlv8, SplitsListsAtSeparators) {
    Tlv8 list;
    list.add(tlv::identifier, "A").addByte(tlv::permissions, 1).addSeparator().add(tlv::identifier, "B").addByte(tlv::permissions, 0);
    auto parsed = Tlv8::parse(list.encode());
    ASSERT_TRUE(parsed);
    auto records = parsed->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(asText(*records[0].find(tlv::identifier)), "A");
    EXPECT_EQ(records[1].byte(tlv::permissions), 0);
    // One separator makes two records, but an empty message makes none, not a single empty record.
    EXPECT_TRUE(Tlv8().records().empty());
}

TEST(Tlv8, RefusesMalformedInputWithAnErrorValue) {
    struct Case {
        const char* name;
        Bytes input;
        ErrorKind kind;
    };
    // "0603aabb" announces three bytes and brings two. In the third row a good first item does not
    // save the message: the second announces 255 bytes and brings one. A separator has to have
    // length zero.
    const Case cases[] = {
        {"lone type byte", fromHex("06"), ErrorKind::malformed},
        {"value cut short", fromHex("0603aabb"), ErrorKind::malformed},
        {"second item cut short", fromHex("060101" "05ff00"), ErrorKind::malformed},
        {"separator with a value", fromHex("ff0100"), ErrorKind::malformed},
        {"beyond the size limit", Bytes(Tlv8::maxEncodedSize + 1, 0), ErrorKind::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = Tlv8::parse(c.input);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind, c.kind);
    }
}

TEST(Tlv8, IntegerItemsOfTheWrongWidthAreAbsent) {
    auto parsed = Tlv8::parse(fromHex("0602aabb" "0800" "0709010203040506070809"));
    // Parsing succeeds since the structure is sound; the width is judged when a value is asked
    // for. byte() does not take the first of two bytes, and integer() gives neither 0 for an empty
    // value nor a cut-off number for nine bytes.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->byte(tlv::state), std::nullopt);     // two bytes
    EXPECT_EQ(parsed->integer(tlv::retryDelay), std::nullopt);  // empty
    EXPECT_EQ(parsed->integer(tlv::error), std::nullopt);   // nine bytes
}
