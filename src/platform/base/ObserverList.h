#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace base {

// A scoped subscription: the observer is removed from its list when this is destroyed or
// reset. It may outlive the list (then it does nothing). Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// Observers that are told in the order they subscribed. Safe against changes made during a
// notification: an observer removed then gets no further call, not even the one under way;
// an observer added then is first told at the next notification. The list holds no
// ownership: an observer keeps its Subscription, so it is removed before it goes away.
template <class Observer>
class ObserverList {
public:
    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription subscribe(Observer& observer) {
        const std::uint64_t id = state_->next++;
        state_->entries.push_back({id, &observer});
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) state->remove(id);
        });
    }

    // Calls `call(observer)` for each observer subscribed when the notification began and
    // still subscribed when its turn comes.
    template <class Call>
    void notify(Call&& call) {
        auto state = state_;  // the list may be destroyed by an observer
        const std::size_t end = state->entries.size();
        ++state->depth;
        struct Exit {
            State& state;
            ~Exit() {
                if (--state.depth == 0 && state.dirty) state.compact();
            }
        } exit{*state};
        for (std::size_t i = 0; i < end; ++i) {
            if (Observer* observer = state->entries[i].observer) call(*observer);
        }
    }

    bool contains(const Observer& observer) const {
        for (const auto& entry : state_->entries) {
            if (entry.observer == &observer) return true;
        }
        return false;
    }
    bool empty() const { return size() == 0; }
    std::size_t size() const {
        std::size_t count = 0;
        for (const auto& entry : state_->entries) count += entry.observer != nullptr;
        return count;
    }

private:
    struct Entry {
        std::uint64_t id;
        Observer* observer;
    };
    struct State {
        std::vector<Entry> entries;
        std::uint64_t next = 1;
        int depth = 0;
        bool dirty = false;

        void remove(std::uint64_t id) {
            for (auto& entry : entries) {
                if (entry.id == id) entry.observer = nullptr;
            }
            dirty = true;
            if (depth == 0) compact();
        }
        // Entries are only erased outside notifications, so indices stay valid during one.
        void compact() {
            std::erase_if(entries, [](const Entry& entry) { return entry.observer == nullptr; });
            dirty = false;
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace base
