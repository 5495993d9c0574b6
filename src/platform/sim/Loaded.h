#pragma once

#include <optional>
#include <string>
#include <utility>

namespace sim {

// The result of loading a resource: the loaded value, or a message that says what is wrong
// and where ("catalog.json: kinds[3] (thermostat): services[0]: unknown service \"thermostatt\"").
template <class T>
class Loaded {
public:
    static Loaded success(T value) {
        Loaded l;
        l.value_.emplace(std::move(value));
        return l;
    }
    static Loaded failure(std::string message) {
        Loaded l;
        l.error_ = std::move(message);
        return l;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const std::string& error() const { return error_; }

private:
    Loaded() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace sim
