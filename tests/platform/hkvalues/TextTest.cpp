/*
 * Checks the hk::text functions on UTF-8 strings: equality and order after canonical composition,
 * the composed form itself, an ASCII test and a test for texts with nothing visible in them. Most
 * tests run a local table of cases through the functions and name the failing case with
 * SCOPED_TRACE. The tables share one model: valid text is judged by its composed form, while
 * invalid UTF-8 is accepted as input and judged by its bytes.
 */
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
        // The swapped call catches a comparison that normalizes one side alone: it would still
        // pass one direction of a row where a single text is decomposed.
        EXPECT_EQ(text::equal(c.b, c.a), c.equal);
    }
}

TEST(TextTest, OrderIsByScalarValuesOfTheComposedForms) {
    using O = std::strong_ordering;
    struct Case {
        std::string a, b;
        std::strong_ordering expected;
    };
    // The emoji row tells scalar order from UTF-16 order: U+1F600 is above U+FFFD, but its first
    // UTF-16 unit is D83D, which is below FFFD and would give less.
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
        // Comparing 0 with an ordering turns it round: less becomes greater and equal stays equal,
        // so one expected value serves both directions.
        EXPECT_EQ(text::compare(c.b, c.a), 0 <=> c.expected);
        // Equal texts must not be less than each other, which std::sort requires of its
        // comparator.
        EXPECT_EQ(text::less(c.a, c.b), c.expected == O::less);
    }
}

TEST(TextTest, SortingUsesTheOneComparison) {
    std::vector<std::string> names = {"b", "A", "a"};
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return text::less(x, y); });
    // Capitals come first because A is 0x41, a is 0x61 and b is 0x62; the order is not one that
    // ignores case.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));

    // Mixed valid, decomposed and invalid texts still sort into one consistent order.
    std::vector<std::string> mixed = {"f", "\xff", "e\u0301", "\u00E9t\u00E9", "\xc3", "e", "\u00E9", "\xcc\x81\xff", ""};
    std::sort(mixed.begin(), mixed.end(), [](const std::string& x, const std::string& y) { return text::less(x, y); });
    // Looks at all 36 pairs of the 9 texts, not just neighbours, since a comparison that is not
    // transitive can leave neighbours in order and still contradict itself further apart. The
    // check is "later is not less than earlier" because the two spellings of é are equal and may
    // stand either way round.
    for (std::size_t i = 0; i + 1 < mixed.size(); ++i) {
        for (std::size_t j = i + 1; j < mixed.size(); ++j) EXPECT_FALSE(text::less(mixed[j], mixed[i])) << i << " " << j;
    }
}

TEST(TextTest, NfcAndAscii) {
    EXPECT_EQ(text::nfc("e\u0301te\u0301"), "\u00E9t\u00E9");
    // A single code point can change too, so a shortcut that skips texts without combining marks
    // would miss this one.
    EXPECT_EQ(text::nfc("\u212B"), "\u00C5");
    EXPECT_EQ(text::nfc("plain"), "plain");
    EXPECT_EQ(text::nfc("\xff\xfe"), "\xff\xfe");  // invalid UTF-8 stays as it is
    EXPECT_TRUE(text::isAscii("Living room 2"));
    EXPECT_TRUE(text::isAscii(""));
    EXPECT_FALSE(text::isAscii("caf\u00E9"));
}

TEST(TextTest, BlankMeansNoVisibleCharacter) {
    struct Case {
        const char* what;
        std::string text;
        bool blank;
    };
    // Blank is wider than white space: format characters, controls and the Hangul filler count as
    // blank, while a lone combining mark or an invalid byte counts as content.
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ASCII spaces", "   ", true},
        {"tab, line feed, carriage return", "\t\n\r", true},
        {"no-break space", "\u00A0", true},
        {"zero-width space", "\u200B", true},
        {"zero-width non-joiner and joiner", "\u200C\u200D", true},
        {"word joiner", "\u2060", true},
        {"byte-order mark", "\uFEFF", true},
        {"ideographic space", "\u3000", true},
        {"other space separators", "\u2002\u2009\u202F\u205F\u1680", true},
        {"line and paragraph separators", "\u2028\u2029", true},
        {"other format characters", "\u00AD\u200E\u2066\U000E0001", true},
        {"control characters", "\x01\x7F", true},
        {"Hangul filler", "\u3164", true},
        {"a mix of them", " \u00A0\u200B\u3000\uFEFF ", true},
        {"a letter", "a", false},
        {"a letter among spaces", "\u00A0 a\u200B", false},
        {"a digit", "7", false},
        {"punctuation", ".", false},
        {"a non-Latin letter", "\u6C34", false},
        {"an emoji", "\U0001F4A1", false},
        {"a combining mark alone", "\u0301", false},
        {"invalid UTF-8", "\xff", false},
        {"spaces then invalid UTF-8", "  \xC3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text::isBlank(c.text), c.blank);
    }
}

}  // namespace
