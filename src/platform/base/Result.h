#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The error side of a Result, made with base::failure(e) so that a Result whose value and
// error have the same type (a text, say) is never ambiguous.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> failure(E&& error) {
    return {std::forward<E>(error)};
}

// A value, or the error that kept it from being made. Implicit from either side:
//   Result<Storyboard> load() { if (bad) return base::failure("line 3: ..."); return storyboard; }
// Test it before taking the value: `if (!r) report(r.error()); else use(*r);`.
template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using Value = T;
    using Error = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return check(), std::get<0>(state_); }
    const T& value() const& { return check(), std::get<0>(state_); }
    T&& value() && { return check(), std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        assert(!ok() && "the result holds a value, not an error");
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!ok() && "the result holds a value, not an error");
        return std::get<1>(std::move(state_));
    }

    template <class U>
    T valueOr(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const { assert(ok() && "the result holds an error, not a value"); }
    std::variant<T, E> state_;
};

// Success without a value, or the error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using Value = void;
    using Error = E;

    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Failure<F> failure) : error_(std::move(failure.error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const& {
        assert(!ok() && "the result is a success, not an error");
        return *error_;
    }
    E&& error() && {
        assert(!ok() && "the result is a success, not an error");
        return std::move(*error_);
    }

private:
    std::optional<E> error_;
};

}  // namespace base
