/*
 * Checks how a predicate is judged, both for single comparisons and for a window of time within
 * the day. A verdict has two parts, whether it holds and a reason, and the tests look at both: a
 * verdict that holds has no reason, and one that does not must explain itself. The comparisons go
 * through tables of a current value, an operator and an operand, while the time window is given
 * moments in UTC together with the zone in which to read them.
 */
#include "platform/calendar/TimeZone.h"
#include "platform/hk/PredicateEvaluation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using hk::PredicateOperator;
using hk::Value;
using namespace std::chrono;

namespace {

// Kept apart from whole() so that the tables can mix fractional and whole numbers on purpose: a
// comparison has to work by value across the two.
Value num(double v) { return hk::Number::fromDouble(v); }
Value whole(std::int64_t v) { return hk::Number::fromInt(v); }
Value text(const char* s) { return Value(std::string(s)); }

TEST(PredicateEvaluationTest, EveryOperatorComparesTheCurrentValue) {
    struct Case {
        Value current;
        PredicateOperator op;
        Value operand;
        bool holds;
    };
    // The values sit on and beside the limits. For between both bounds count: 22 lies within {18,
    // 22} and 23 does not. For like, * takes any run of characters and ? exactly one, so "S*n ?"
    // fits "Salon 2" but not "Salon 22", which has one character left over. The large pair is 2^53
    // + 1 and 2^53; turned into doubles, both would become 2^53 and the first would no longer be
    // greater.
    const Case cases[] = {
        {num(900), PredicateOperator::greaterThanOrEqualTo, whole(850), true},
        {num(850), PredicateOperator::greaterThanOrEqualTo, whole(850), true},
        {num(849.5), PredicateOperator::greaterThanOrEqualTo, whole(850), false},
        {num(849.5), PredicateOperator::lessThan, whole(850), true},
        {whole(850), PredicateOperator::lessThan, whole(850), false},
        {whole(850), PredicateOperator::lessThanOrEqualTo, num(850.0), true},
        {whole(851), PredicateOperator::greaterThan, whole(850), true},
        {whole(850), PredicateOperator::greaterThan, whole(850), false},
        // Whole numbers beyond a double's precision compare exactly.
        {whole(9007199254740993), PredicateOperator::greaterThan, whole(9007199254740992), true},
        {hk::Number::fromBool(true), PredicateOperator::equalTo, whole(1), true},
        {whole(1), PredicateOperator::notEqualTo, whole(0), true},
        {whole(1), PredicateOperator::notEqualTo, num(1.0), false},
        // Texts: canonical equivalence (é precomposed and decomposed) and scalar order.
        {text("caf\xC3\xA9"), PredicateOperator::equalTo, text("cafe\xCC\x81"), true},
        {text("abc"), PredicateOperator::lessThan, text("abd"), true},
        {text("Salon"), PredicateOperator::beginsWith, text("Sal"), true},
        {text("Salon"), PredicateOperator::beginsWith, text("lon"), false},
        {text("Salon"), PredicateOperator::endsWith, text("lon"), true},
        {text("Salon"), PredicateOperator::contains, text("alo"), true},
        {text("Salon"), PredicateOperator::contains, text("x"), false},
        {text("Salon 2"), PredicateOperator::matches, text("Sal[a-z]+ [0-9]"), true},
        {text("Salon 2"), PredicateOperator::matches, text("Sal"), false},  // the whole text
        {text("Salon 2"), PredicateOperator::like, text("S*n ?"), true},
        {text("Salon 22"), PredicateOperator::like, text("S*n ?"), false},
        {whole(3), PredicateOperator::in, text("{1, 3, 5}"), true},
        {whole(4), PredicateOperator::in, text("{1, 3, 5}"), false},
        {text("eco"), PredicateOperator::in, text("{\"eco\", \"boost\"}"), true},
        {num(20.5), PredicateOperator::between, text("{18, 22}"), true},
        {whole(22), PredicateOperator::between, text("{18, 22}"), true},
        {whole(23), PredicateOperator::between, text("{18, 22}"), false},
        // Kinds that do not fit never hold.
        {text("900"), PredicateOperator::greaterThan, whole(850), false},
        {whole(5), PredicateOperator::contains, text("5"), false},
        {Value(), PredicateOperator::equalTo, Value(), false},
    };
    for (const auto& c : cases) {
        // Names the comparison in a failure message, as the rows have no names of their own.
        SCOPED_TRACE(c.current.description() + " " + hk::predicateOperatorSymbol(c.op) + " " + c.operand.description());
        auto verdict = hk::compareValues(c.current, c.op, c.operand);
        EXPECT_EQ(verdict.holds, c.holds);
        // The reason must be empty exactly when the comparison holds. A row expected to fail
        // therefore also fails the test if no explanation is given.
        EXPECT_EQ(verdict.reason.empty(), c.holds) << verdict.reason;
    }
}

// Covers comparisons that cannot be decided, because the operand is malformed, the kinds have no
// order or no current value is known. They must come back as a verdict that does not hold, with a
// reason a reader can act on.
TEST(PredicateEvaluationTest, UnusableOperandsSayWhy) {
    struct Case {
        PredicateOperator op;
        Value current, operand;
        const char* reason;
    };
    const Case cases[] = {
        {PredicateOperator::matches, text("a"), text("(unclosed"), "not a valid regular expression"},
        {PredicateOperator::between, whole(3), text("{1}"), "BETWEEN needs two bounds"},
        {PredicateOperator::greaterThan, text("a"), whole(1), "cannot be ordered"},
        {PredicateOperator::equalTo, Value(), whole(1), "has no value yet"},
    };
    for (const auto& c : cases) {
        auto verdict = hk::compareValues(c.current, c.op, c.operand);
        EXPECT_FALSE(verdict.holds);
        // Only a part of the reason is looked for, so the text around it may change freely.
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }
}

// The start, 22:00, is later than the end, 06:30, so the window runs over midnight: a time is
// inside when it is after the start or before the end. A plain check for lying between the two
// would reject both 23:00 and 06:29.
TEST(PredicateEvaluationTest, ATimeWindowWrapsMidnight) {
    auto zone = *calendar::TimeZone::load("Europe/Paris");
    // Turns a local time on one fixed June day into UTC. Paris is two hours ahead then, so 23:00
    // becomes 21:00 UTC, and the evaluation must convert it back with the zone before comparing.
    // The window carries no date, so 06:29 and 23:00 of the same day can both be inside.
    auto at = [&](int h, int m) { return zone.toUtc(local_days(2026y / June / 10d) + hours(h) + minutes(m)); };
    auto night = hk::Predicate::timeWindow(hk::DateComponents::hourMinute(22, 0), hk::DateComponents::hourMinute(6, 30));
    EXPECT_TRUE(hk::evaluatePredicate(*night, at(23, 0), zone).holds);
    EXPECT_TRUE(hk::evaluatePredicate(*night, at(6, 29), zone).holds);
    // The end itself is already outside: 06:29 holds and 06:30 does not.
    auto morning = hk::evaluatePredicate(*night, at(6, 30), zone);
    EXPECT_FALSE(morning.holds);
    // The reason must show the local time with its zone abbreviation, not the UTC time that was
    // passed in.
    EXPECT_NE(morning.reason.find("06:30:00 CEST is outside"), std::string::npos) << morning.reason;
}

}  // namespace
