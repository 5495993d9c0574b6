#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace base {

// A visitor made of lambdas, for std::visit: std::visit(Overloaded{[](A&) {...}, [](B&) {...}}, v).
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A callback that runs at most once, however many copies of it are called and however
// often: the first call runs `callback` and lets it go, every later call does nothing. An
// empty callback stays harmless to call.
template <class... Args>
std::function<void(Args...)> once(std::function<void(Args...)> callback) {
    auto held = std::make_shared<std::function<void(Args...)>>(std::move(callback));
    return [held](Args... args) {
        if (auto callback = std::exchange(*held, nullptr)) callback(std::forward<Args>(args)...);
    };
}

}  // namespace base
