#pragma once

#include "platform/calendar/TimeZone.h"
#include "platform/hk/Predicate.h"

#include <chrono>
#include <string>

namespace hk {

// What a trigger's condition says at one instant: whether it holds, and when it does not,
// why (for the log line of a firing that did not happen).
struct PredicateVerdict {
    bool holds = true;
    std::string reason;  // empty when it holds
};

// Evaluates a predicate at `now`, in the home's time zone:
// - a characteristic comparison reads the characteristic's current value. Numbers compare
//   numerically, texts by the platform's text comparison; MATCHES is a regular expression
//   (the whole text), LIKE a pattern with * and ?, BEGINSWITH, ENDSWITH and CONTAINS test
//   parts of a text; IN and BETWEEN take a list of values written "{a, b, ...}" (or
//   "a, b"), BETWEEN's two bounds included. A value of the wrong kind, an absent value or
//   an unusable pattern does not hold, and the reason says so.
// - a time window holds while the wall-clock time of day lies in [start, end), wrapping
//   midnight when end is earlier.
PredicateVerdict evaluatePredicate(const Predicate& predicate, std::chrono::sys_seconds now,
                                   const calendar::TimeZone& zone);

// The comparison on its own: `current <op> operand`.
PredicateVerdict compareValues(const Value& current, PredicateOperator op, const Value& operand);

}  // namespace hk
