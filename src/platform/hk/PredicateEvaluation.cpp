/*
 * Decides whether a predicate holds at one instant and, when it does not, puts the reason into
 * words. evaluatePredicate either tests a time window against the calendar or reads the
 * characteristic's current value and hands it to compareValues, which chooses a test by operator.
 * Ranking operators and BETWEEN go through order, equality and IN through sameValue, and list
 * operands are first split by listItems. No state is kept between calls. An operand that cannot be
 * used gives a failed verdict with its own reason, so the log can tell it from a comparison that
 * was simply false.
 */
#include "platform/hk/PredicateEvaluation.h"

#include "platform/calendar/CalendarMatch.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/ComponentsConversion.h"
#include "platform/hk/Text.h"

#include <charconv>
#include <compare>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

namespace hk {

namespace {

PredicateVerdict holds() { return {}; }
PredicateVerdict fails(std::string reason) { return {false, std::move(reason)}; }

// Numeric order of two platform numbers: whole numbers exactly, anything else as doubles.
std::partial_ordering compareNumbers(const Number& a, const Number& b) {
    auto wa = a.asWholeNumber();
    auto wb = b.asWholeNumber();
    // Doubles cannot tell large neighbours apart: 9007199254740993 and 9007199254740992 would
    // compare equal after conversion, so the exact path comes first. In the fallback a NaN makes
    // the result unordered.
    if (wa && wb) return *wa <=> *wb;
    return a.doubleValue() <=> b.doubleValue();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A number written in a list item ("850", "-2.5"), or nothing.
std::optional<Number> parseNumber(std::string_view s) {
    long long whole = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), whole);
    // The integer must use up the whole item. For "-2.5" the first parse stops at the point, so
    // the double parse takes over; a whole number too large for long long also ends up there. Text
    // such as "12 lx" fails both and yields nothing.
    if (ec == std::errc() && end == s.data() + s.size()) return Number::fromInt(whole);
    double d = 0;
    auto [dend, dec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (dec == std::errc() && dend == s.data() + s.size()) return Number::fromDouble(d);
    return std::nullopt;
}

// The items of a list operand: "{850, 1000}", "[a, b]" or "a, b"; each a number when it reads
// as one, else a text (quotes taken off).
std::vector<Value> listItems(const Value& operand) {
    // The views below point into this string, so it has to stay alive until the items have been
    // copied out.
    std::string text = operand.isText() ? *operand.text() : operand.description();
    std::string_view s = trim(text);
    if (s.size() >= 2 && ((s.front() == '{' && s.back() == '}') || (s.front() == '[' && s.back() == ']') ||
                          (s.front() == '(' && s.back() == ')'))) {
        s = s.substr(1, s.size() - 2);
    }
    std::vector<Value> items;
    // "{}" and a blank operand give an empty list. Without this exit the loop would add one empty
    // text.
    if (trim(s).empty()) return items;
    while (true) {
        auto comma = s.find(',');
        std::string_view item = trim(s.substr(0, comma));
        // Quotes are checked before numbers, so "850" in quotes stays a text while a bare 850
        // becomes a number.
        if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
            items.emplace_back(std::string(item.substr(1, item.size() - 2)));
        } else if (auto n = parseNumber(item)) {
            items.emplace_back(*n);
        } else {
            items.emplace_back(std::string(item));
        }
        // The last item is the one with no comma after it. A trailing comma therefore adds an
        // empty text: "a," gives "a" and "".
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return items;
}

// Order of two values of the same kind (numbers or texts); unordered otherwise.
std::partial_ordering order(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return compareNumbers(*a.number(), *b.number());
    if (a.isText() && b.isText()) return text::compare(*a.text(), *b.text());
    // Mixed kinds are left unordered instead of being converted, which lets the callers report
    // them as a separate failure.
    return std::partial_ordering::unordered;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.isText() && b.isText()) return text::equal(*a.text(), *b.text());
    if (a.isNumber() && b.isNumber()) return *a.number() == *b.number();
    return a == b;
}

// LIKE: * any run of characters, ? one character (bytes of the NFC forms), everything else literal.
bool like(std::string_view textValue, std::string_view pattern) {
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < textValue.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == textValue[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let the star swallow one more byte and retry the rest of the
            // pattern. With "abcbd" and "a*bd", the first try matches "b" and fails at "c"; the
            // star then grows to "bc" and the remaining "bd" matches. Only the latest star needs
            // to be remembered.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, so the pattern matches only if nothing but stars was left of it.
    return p == pattern.size();
}

std::string shown(const Value& v) { return v.isText() ? "\"" + *v.text() + "\"" : v.description(); }

}  // namespace

PredicateVerdict compareValues(const Value& current, PredicateOperator op, const Value& operand) {
    const std::string symbol = predicateOperatorSymbol(op);
    auto verdict = [&](bool ok) {
        return ok ? holds() : fails("the value " + shown(current) + " is not " + symbol + " " + shown(operand));
    };
    // Tested before the operator, so an absent value fails even "not equal to".
    if (current.isAbsent()) return fails("the characteristic has no value yet");
    switch (op) {
        case PredicateOperator::lessThan:
        case PredicateOperator::lessThanOrEqualTo:
        case PredicateOperator::greaterThan:
        case PredicateOperator::greaterThanOrEqualTo: {
            auto o = order(current, operand);
            // Each comparison of an unordered result with 0 is false, so without this test the
            // reason would claim a failed ranking where none was possible.
            if (o == std::partial_ordering::unordered)
                return fails("the value " + shown(current) + " cannot be ordered against " + shown(operand));
            if (op == PredicateOperator::lessThan) return verdict(o < 0);
            if (op == PredicateOperator::lessThanOrEqualTo) return verdict(o <= 0);
            if (op == PredicateOperator::greaterThan) return verdict(o > 0);
            return verdict(o >= 0);
        }
        case PredicateOperator::equalTo: return verdict(sameValue(current, operand));
        case PredicateOperator::notEqualTo: return verdict(!sameValue(current, operand));
        case PredicateOperator::matches:
        case PredicateOperator::like:
        case PredicateOperator::beginsWith:
        case PredicateOperator::endsWith:
        case PredicateOperator::contains: {
            if (!current.isText() || !operand.isText())
                return fails("the value " + shown(current) + " and " + shown(operand) + " are not both texts");
            // Both sides are normalised because the tests below work on bytes: an accented letter
            // stored as one code point would otherwise differ from the same letter stored as base
            // plus combining mark.
            const std::string value = text::nfc(*current.text());
            const std::string other = text::nfc(*operand.text());
            if (op == PredicateOperator::matches) {
                try {
                    // The expression is compiled anew on each evaluation, and std::regex throws on
                    // a malformed pattern; the catch turns that into a failed verdict instead of
                    // letting it reach the caller.
                    return verdict(std::regex_match(value, std::regex(other, std::regex::ECMAScript)));
                } catch (const std::regex_error&) {
                    return fails("the pattern " + shown(operand) + " is not a valid regular expression");
                }
            }
            if (op == PredicateOperator::like) return verdict(like(value, other));
            // An empty operand holds here, and likewise for the two tests below, since each text
            // starts with, ends with and contains the empty text.
            if (op == PredicateOperator::beginsWith) return verdict(value.starts_with(other));
            if (op == PredicateOperator::endsWith) return verdict(value.ends_with(other));
            return verdict(value.find(other) != std::string::npos);
        }
        case PredicateOperator::in: {
            // The first equal item settles it; an empty list holds for no value.
            for (const auto& item : listItems(operand)) {
                if (sameValue(current, item)) return holds();
            }
            return verdict(false);
        }
        case PredicateOperator::between: {
            auto bounds = listItems(operand);
            // The count is strict: "{850, 1000,}" has three items and is refused.
            if (bounds.size() != 2) return fails("BETWEEN needs two bounds, not " + shown(operand));
            auto low = order(current, bounds[0]);
            auto high = order(current, bounds[1]);
            if (low == std::partial_ordering::unordered || high == std::partial_ordering::unordered)
                return fails("the value " + shown(current) + " cannot be ordered against " + shown(operand));
            // With "{850, 1000}", 850, 900 and 1000 hold and 1001 does not. The bounds are not
            // sorted, so "{1000, 850}" holds for nothing.
            return verdict(low >= 0 && high <= 0);
        }
    }
    return fails("unknown operator");
}

PredicateVerdict evaluatePredicate(const Predicate& predicate, std::chrono::sys_seconds now,
                                   const calendar::TimeZone& zone) {
    // A time window is settled before the characteristic is looked at, since it needs none.
    if (predicate.kind() == Predicate::Kind::timeWindow) {
        if (calendar::inWindow(toCalendar(predicate.startComponents()), toCalendar(predicate.endComponents()), now,
                               zone))
            return holds();
        return fails("the time " + formatWallClock(now, zone) + " is outside " + predicate.predicateFormat());
    }
    const auto& characteristic = predicate.characteristic();
    if (!characteristic) return fails("the predicate's characteristic is gone");
    auto verdict = compareValues(characteristic->value(), predicate.operatorType(), predicate.value());
    // Puts the whole predicate in front of the comparison's own reason, so the log line shows
    // which condition failed as well as why.
    if (!verdict.holds) verdict.reason = predicate.predicateFormat() + " does not hold: " + verdict.reason;
    return verdict;
}

}  // namespace hk
