#include "platform/hk/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace hk;

TEST(TextTest, EqualityIsCanonicalEquivalence) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"\u00E9", "e\u0301", true},            // é precomposed, e + combining acute
        {"\u00C9t\u00E9", "E\u0301te\u0301", true},
        {"\u212B", "\u00C5", true},             // Angstrom sign, A with ring above
        {"A\u030A", "\u00C5", true},
        {"\u1100\u1161", "\uAC00", true},       // Hangul jamo compose to a syllable
        {"q\u0307\u0323", "q\u0323\u0307", true},  // combining marks in canonical order
        {"", "", true},
        {"abc", "abc", true},
        {"\u00E9", "\u00C9", false},            // no case folding
        {"a", "A", false},
        {"e", "e\u0301", false},
        {"\xff", "\xff", true},                 // invalid UTF-8: bytewise
        {"\xff", "\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(text::equal(c.a, c.b), c.equal);
        EXPECT_EQ(text::equal(c.b, c.a), c.equal);
    }
}

TEST(TextTest, OrderIsByScalarValuesOfTheComposedForms) {
    using O = std::strong_ordering;
    struct Case {
        std::string a, b;
        std::strong_ordering expected;
    };
    const std::vector<Case> cases = {
        {"A", "a", O::less},
        {"a", "b", O::less},
        {"", "a", O::less},
        {"ab", "abc", O::less},
        {"e\u0301", "f", O::greater},        // composed é (U+00E9) sorts after f, its raw bytes would not
        {"e\u0301", "\u00E9", O::equal},
        {"\u00E9", "\u00EA", O::less},
        {"\U0001F600", "\uFFFD", O::greater},  // scalar order, not UTF-16 order
        {"Z", "\u00C0", O::less},
        {"\xff", "\xfe", O::greater},
        {"a", "\xff", O::less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(text::compare(c.a, c.b), c.expected);
        EXPECT_EQ(text::compare(c.b, c.a), 0 <=> c.expected);
        EXPECT_EQ(text::less(c.a, c.b), c.expected == O::less);
    }
}

TEST(TextTest, SortingUsesTheOneComparison) {
    std::vector<std::string> names = {"b", "A", "a"};
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return text::less(x, y); });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));

    // Mixed valid, decomposed and invalid texts still sort into one consistent order.
    std::vector<std::string> mixed = {"f", "\xff", "e\u0301", "\u00E9t\u00E9", "\xc3", "e", "\u00E9", "\xcc\x81\xff", ""};
    std::sort(mixed.begin(), mixed.end(), [](const std::string& x, const std::string& y) { return text::less(x, y); });
    for (std::size_t i = 0; i + 1 < mixed.size(); ++i) {
        for (std::size_t j = i + 1; j < mixed.size(); ++j) EXPECT_FALSE(text::less(mixed[j], mixed[i])) << i << " " << j;
    }
}

TEST(TextTest, NfcAndAscii) {
    EXPECT_EQ(text::nfc("e\u0301te\u0301"), "\u00E9t\u00E9");
    EXPECT_EQ(text::nfc("\u212B"), "\u00C5");
    EXPECT_EQ(text::nfc("plain"), "plain");
    EXPECT_EQ(text::nfc("\xff\xfe"), "\xff\xfe");  // invalid UTF-8 stays as it is
    EXPECT_TRUE(text::isAscii("Living room 2"));
    EXPECT_TRUE(text::isAscii(""));
    EXPECT_FALSE(text::isAscii("caf\u00E9"));
}

}  // namespace
