/*
 * Checks base::Result as the holder of a value or an error, including a value that can only be
 * moved and a form without a value.
 */
#include "platform/base/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Result<int> parsePositive(int n) {
    // Zero is refused too, so the smallest accepted number is 1.
    if (n <= 0) return base::failure("not positive: " + std::to_string(n));
    return n;
}

TEST(Result, HoldsTheValueOrTheErrorEvenWhenBothAreTexts) {
    auto good = parsePositive(3);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 3);
    EXPECT_EQ(parsePositive(-1).valueOr(7), 7);
    auto bad = parsePositive(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not positive: -1");

    // Value and error of the same type: which side is which is never guessed.
    base::Result<std::string, std::string> text = std::string("value");
    // The error side is chosen by base::failure alone; the plain text above became the value
    // although both types are std::string.
    base::Result<std::string, std::string> refusal = base::failure(std::string("error"));
    EXPECT_TRUE(text.ok());
    EXPECT_EQ(*text, "value");
    EXPECT_FALSE(refusal.ok());
    EXPECT_EQ(refusal.error(), "error");
}

TEST(Result, MovesOutMoveOnlyValuesAndHasAVoidForm) {
    base::Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
    // Calling value() on the moved result hands over the unique_ptr itself, which could not be
    // copied out.
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 5);

    base::Result<void> done;
    EXPECT_TRUE(done);
    base::Result<void> failed = base::failure("disk full");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
}

}  // namespace
