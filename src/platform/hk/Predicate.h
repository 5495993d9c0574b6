#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Value.h"

#include <memory>
#include <string>

namespace hk {

// Comparison operators of predicates; the values are the platform's own.
enum class PredicateOperator : int {
    lessThan = 0,
    lessThanOrEqualTo = 1,
    greaterThan = 2,
    greaterThanOrEqualTo = 3,
    equalTo = 4,
    notEqualTo = 5,
    matches = 6,
    like = 7,
    beginsWith = 8,
    endsWith = 9,
    in = 10,
    contains = 99,
    between = 100,
};

// The symbol of an operator in a predicate format: "<", "<=", ">", ">=", "==", "!=", "MATCHES", ...
const char* predicateOperatorSymbol(PredicateOperator op);

// The condition of an event trigger. Made by EventTrigger's two factories: a comparison
// of a characteristic's value, or a time window between two times of day. Immutable.
class Predicate {
public:
    enum class Kind { characteristicComparison, timeWindow };

    static std::shared_ptr<Predicate> characteristicComparison(std::shared_ptr<Characteristic> characteristic,
                                                               PredicateOperator op, Value value);
    static std::shared_ptr<Predicate> timeWindow(DateComponents start, DateComponents end);

    Kind kind() const { return kind_; }
    // Characteristic comparison only.
    const std::shared_ptr<Characteristic>& characteristic() const { return characteristic_; }
    PredicateOperator operatorType() const { return operator_; }
    const Value& value() const { return value_; }
    // Time window only.
    const DateComponents& startComponents() const { return start_; }
    const DateComponents& endComponents() const { return end_; }

    // The condition as text, fixed when the predicate is made:
    //   characteristic 00000093-0000-1000-8000-0026BB765291 of "CO2 Sensor" >= 850
    //   time >= {hour: 8, minute: 30} AND time < {hour: 19, minute: 45}
    const std::string& predicateFormat() const { return format_; }
    std::string description() const { return format_; }
    std::string debugDescription() const;

    Predicate(Kind kind, std::shared_ptr<Characteristic> characteristic, PredicateOperator op, Value value,
              DateComponents start, DateComponents end);

private:
    Kind kind_;
    std::shared_ptr<Characteristic> characteristic_;
    PredicateOperator operator_ = PredicateOperator::equalTo;
    Value value_;
    DateComponents start_;
    DateComponents end_;
    std::string format_;
};

}  // namespace hk
