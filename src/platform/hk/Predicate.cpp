/*
 * Builds immutable conditions and their text. Both factories go through one constructor, which
 * takes the fields of both kinds; the factory fills those its kind doesn't use with placeholders.
 * The text is composed once, there, so later changes to the characteristic's label don't alter it.
 */
#include "platform/hk/Predicate.h"

#include "platform/hk/DescriptionText.h"

#include <utility>

namespace hk {

// The switch has no default, which lets a compiler warn when a new operator is left out.
const char* predicateOperatorSymbol(PredicateOperator op) {
    switch (op) {
        case PredicateOperator::lessThan: return "<";
        case PredicateOperator::lessThanOrEqualTo: return "<=";
        case PredicateOperator::greaterThan: return ">";
        case PredicateOperator::greaterThanOrEqualTo: return ">=";
        case PredicateOperator::equalTo: return "==";
        case PredicateOperator::notEqualTo: return "!=";
        case PredicateOperator::matches: return "MATCHES";
        case PredicateOperator::like: return "LIKE";
        case PredicateOperator::beginsWith: return "BEGINSWITH";
        case PredicateOperator::endsWith: return "ENDSWITH";
        case PredicateOperator::in: return "IN";
        case PredicateOperator::contains: return "CONTAINS";
        case PredicateOperator::between: return "BETWEEN";
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return "?";
}

Predicate::Predicate(Kind kind, std::shared_ptr<Characteristic> characteristic, PredicateOperator op, Value value,
                     DateComponents start, DateComponents end)
    : kind_(kind),
      characteristic_(std::move(characteristic)),
      operator_(op),
      value_(std::move(value)),
      start_(std::move(start)),
      end_(std::move(end)) {
    // Reads the members, not the parameters, which have been moved from by now.
    if (kind_ == Kind::characteristicComparison) {
        format_ = "characteristic " + describe::characteristicLabel(characteristic_) + " " +
                  predicateOperatorSymbol(operator_) + " " + describe::valueText(value_);
    } else {
        // The start belongs to the window and the end doesn't: from 8:30 to 19:45, 8:30 matches
        // the text and 19:45 does not.
        format_ = "time >= {" + start_.description() + "} AND time < {" + end_.description() + "}";
    }
}

std::shared_ptr<Predicate> Predicate::characteristicComparison(std::shared_ptr<Characteristic> characteristic,
                                                               PredicateOperator op, Value value) {
    return std::make_shared<Predicate>(Kind::characteristicComparison, std::move(characteristic), op,
                                       std::move(value), DateComponents{}, DateComponents{});
}

// The null characteristic, `between` and empty value are fillers; the text of a time window uses
// none of them.
std::shared_ptr<Predicate> Predicate::timeWindow(DateComponents start, DateComponents end) {
    return std::make_shared<Predicate>(Kind::timeWindow, nullptr, PredicateOperator::between, Value(),
                                       std::move(start), std::move(end));
}

std::string Predicate::debugDescription() const {
    return std::string(kind_ == Kind::timeWindow ? "Predicate(time window: " : "Predicate(comparison: ") + format_ +
           ")";
}

}  // namespace hk
