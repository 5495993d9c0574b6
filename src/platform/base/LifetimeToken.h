#pragma once

#include <memory>
#include <utility>

namespace base {

// Marks how long its owner lives, for tasks the owner posts to the loop or hands to a
// timer: a task bound with bind() (or one that checks a Watch) does nothing once the owner,
// and with it the token, is gone. The owner keeps the token as a member, declared last, so
// that it dies first; tasks keep only a Watch, which holds no ownership.
//
//   loop.post(lifetime_.bind([this] { flush(); }));  // skipped if `this` was destroyed
//
// Not copyable or movable: a token belongs to one object for that object's whole life.
class LifetimeToken {
public:
    // A weak view of a token: alive() while the token exists and has not been invalidated.
    class Watch {
    public:
        Watch() = default;
        bool alive() const { return !state_.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifetimeToken;
        explicit Watch(std::weak_ptr<const char> state) : state_(std::move(state)) {}
        std::weak_ptr<const char> state_;
    };

    LifetimeToken() = default;
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    Watch watch() const { return Watch(state_); }

    // Wraps `task` so that it runs only while this token lives; its result, if any, is
    // dropped.
    template <class Task>
    auto bind(Task task) const {
        return [watch = watch(), task = std::move(task)](auto&&... args) mutable {
            if (watch.alive()) task(std::forward<decltype(args)>(args)...);
        };
    }

    // Every Watch taken so far stops being alive; later ones follow the token afresh.
    void invalidate() { state_ = std::make_shared<const char>('\0'); }

private:
    std::shared_ptr<const char> state_ = std::make_shared<const char>('\0');
};

}  // namespace base
