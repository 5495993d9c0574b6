/*
 * Checks the text forms, parsing and equality of three hk types: Uuid, Error and Value. The
 * expected strings are compared in full, so punctuation, order of entries and the "(null)" for an
 * absent value are all part of what callers may rely on. Uuid is also checked as a key of hashed
 * containers, and Value for how its accessors answer when it holds another kind.
 */
#include "platform/hk/Error.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace hk;

TEST(UuidTest, TextFormIsUpperCaseGroups) {
    std::array<std::uint8_t, 16> bytes{};
    // The bytes run from A0 to AF, all different, so the expected text shows where each one lands
    // and a swapped or reversed group cannot go unnoticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    Uuid id(bytes);
    EXPECT_EQ(id.toString(), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
    EXPECT_EQ(id.description(), id.toString());
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Uuid().isNull());
    EXPECT_FALSE(id.isNull());
}

TEST(UuidTest, RandomIdentifiersAreVersion4AndDistinct) {
    // The 4 that opens the third group is the version; 8, 9, A or B opening the fourth has the top
    // bits 10 of the variant. The other digits are free.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid id = Uuid::random();
        EXPECT_TRUE(std::regex_match(id.toString(), form)) << id.toString();
        // insert reports false in second when an equal identifier is already in the set.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(UuidTest, ParseAcceptsEitherCaseAndRejectsTheRest) {
    Uuid id = Uuid::random();
    EXPECT_EQ(Uuid::parse(id.toString()), id);
    auto lower = Uuid::parse("a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->toString(), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
    // Identifiers read from either case hold the same bytes, and equal keys must hash alike or
    // lookups in hashed containers fail.
    EXPECT_EQ(std::hash<Uuid>{}(*lower), std::hash<Uuid>{}(*Uuid::parse(lower->toString())));

    // The rows are a digit short, a digit too many, a hyphen missing, a hyphen moved, a letter
    // outside hex, braces, spaces for hyphens and a plus sign. The last one matters because C
    // number conversions such as strtoul accept a sign.
    for (const char* bad : {"", "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEA", "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF0",
                            "A0A1A2A3A4A5-A6A7-A8A9-AAABACADAEAF", "A0A1A2A-3A4A5-A6A7-A8A9-AAABACADAEAF",
                            "G0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF", "{0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF}",
                            "A0A1A2A3 A4A5 A6A7 A8A9 AAABACADAEAF", "+0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
}

TEST(ErrorTest, DescriptionsAsTheErrorObjectGivesThem) {
    Error e = Error::make(ErrorCode::accessoryNotReachable, "Accessory is not reachable.");
    EXPECT_EQ(e.domain, "HomeErrorDomain");
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.localizedDescription(), "Accessory is not reachable.");
    const std::string full =
        "Error Domain=HomeErrorDomain Code=4 \"Accessory is not reachable.\" "
        "UserInfo={NSLocalizedDescription=Accessory is not reachable.}";
    EXPECT_EQ(e.fullDescription(), full);
    EXPECT_EQ(e.debugDescription(), full);
    EXPECT_EQ(e.description(), full);

    // Given out of order on purpose: the other keys come out sorted after the message, and the
    // entry that repeats NSLocalizedDescription gives way to the error's own message.
    e.userInfo = {{"b", "2"}, {"a", "1"}, {"NSLocalizedDescription", "shadowed"}};
    EXPECT_EQ(e.fullDescription(),
              "Error Domain=HomeErrorDomain Code=4 \"Accessory is not reachable.\" "
              "UserInfo={NSLocalizedDescription=Accessory is not reachable., a=1, b=2}");

    // With an empty message the text falls back to a general sentence built from domain and code,
    // and the UserInfo part is left out.
    Error bare = Error::make(ErrorCode::timedOut, "");
    EXPECT_EQ(bare.fullDescription(),
              "Error Domain=HomeErrorDomain Code=6 \"The operation couldn\u2019t be completed. (HomeErrorDomain error 6.)\"");
    EXPECT_EQ(bare, Error::make(ErrorCode::timedOut, ""));
    EXPECT_NE(bare, e);
}

TEST(ValueTest, DescriptionAndEquality) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(), "(null)"},
        {Value::absent(), "(null)"},
        {Value(Number::fromInt(5)), "5"},
        {Value(Number::fromDouble(21.5)), "21.5"},
        {Value(Number::fromBool(true)), "1"},
        {Value(std::string("Lamp")), "Lamp"},
        {Value(std::string()), ""},
        {Value(Value::Other{"<Blob 3 bytes>"}), "<Blob 3 bytes>"},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(v.description(), expected);

    EXPECT_TRUE(Value().isAbsent());
    EXPECT_TRUE(Value(Value::Other{"x"}).isOther());
    // Numbers are equal by value across integer and double, but a text "1" differs from the number
    // 1, and an absent value differs from an empty text.
    EXPECT_EQ(Value(Number::fromInt(1)), Value(Number::fromDouble(1.0)));
    EXPECT_NE(Value(std::string("1")), Value(Number::fromInt(1)));
    EXPECT_NE(Value(), Value(std::string()));
    // The accessors give a null pointer for a value of another kind, so callers must test the
    // result before using it.
    ASSERT_NE(Value(std::string("a")).text(), nullptr);
    EXPECT_EQ(Value(Number::fromInt(1)).text(), nullptr);
    EXPECT_EQ(Value(std::string("a")).number(), nullptr);
}

}  // namespace
