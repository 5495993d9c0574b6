/*
 * Implements Avahi's poll table with asio descriptor waits and loop timers. The handles given to
 * Avahi are the raw pointers of Watch and Timeout objects, which also serve as keys of the owning
 * maps. A watch cycles through arm, which waits or posts, and dispatch, which calls Avahi and arms
 * again, until release ends it. A generation number tells a wait that still counts from one
 * overtaken by an update, a callback or a release.
 */
#include "platform/hap/AvahiLoopPoll.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace hap {

// A watch waits on its own duplicate of the descriptor: the epoll reactor under asio accepts
// a descriptor only once, while D-Bus may watch one socket for reading and writing apart.
struct AvahiLoopPoll::Watch : std::enable_shared_from_this<Watch> {
    Watch(AvahiLoopPoll& owner, int fd, int copy, AvahiWatchEvent wanted, AvahiWatchCallback callback, void* userdata)
        : owner(&owner), fd(fd), wanted(wanted), callback(callback), userdata(userdata),
          descriptor(owner.loop_.context(), copy) {}

    AvahiLoopPoll* owner;
    // The caller's own descriptor, used for poll and handed to the callback but not closed here;
    // the duplicate in descriptor serves the asio waits and is closed by release.
    int fd;
    AvahiWatchEvent wanted;
    AvahiWatchCallback callback;
    void* userdata;
    boost::asio::posix::stream_descriptor descriptor;
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    // Bumped whenever the waits under way no longer count (new events wanted, a callback ran).
    std::uint64_t generation = 0;
    bool inCallback = false;
    bool freed = false;

    // The events the descriptor has now, of those wanted (errors and hang-ups always).
    short readyNow() const {
        // The cast works because Avahi's watch events have the values of poll(2). The zero
        // time-out makes this a check that does not block the loop.
        pollfd p{fd, static_cast<short>(wanted), 0};
        if (::poll(&p, 1, 0) <= 0) return 0;
        return static_cast<short>(p.revents & (wanted | POLLERR | POLLHUP | POLLNVAL));
    }

    // Starts a fresh wait for the wanted events and makes earlier ones void. Cancelling alone is
    // not enough, as a completion already queued can still arrive without an error; the generation
    // check stops that one.
    void arm() {
        if (freed) return;
        const std::uint64_t current = ++generation;
        descriptor.cancel();
        if (wanted == 0) return;
        auto self = shared_from_this();
        // Data that was there before the wait might cause no new edge, so readiness is checked
        // first. The dispatch is posted, so that Avahi is not called back from inside its own
        // watch_new or watch_update.
        if (readyNow() != 0) {
            owner->loop_.post([self, current] {
                if (!self->freed && self->generation == current) self->dispatch();
            });
            return;
        }
        auto onReady = [self, current](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted || self->freed || self->generation != current) return;
            self->dispatch();
        };
        using Base = boost::asio::posix::descriptor_base;
        if (wanted & AVAHI_WATCH_IN) descriptor.async_wait(Base::wait_read, onReady);
        if (wanted & AVAHI_WATCH_OUT) descriptor.async_wait(Base::wait_write, onReady);
    }

    // Polls again before calling Avahi, since the data may have been consumed between the wake-up
    // and this turn. The callback may update or free this watch, so the arming is left until it
    // has returned.
    void dispatch() {
        auto self = shared_from_this();  // the callback may free the watch
        const short ready = readyNow();
        if (ready == 0) {  // a wake-up that nothing is left of
            arm();
            return;
        }
        ++generation;  // the other direction's wait, if any, is answered by this call too
        const bool closed = (ready & POLLNVAL) != 0;
        // Avahi has no event for an invalid descriptor, so that case is passed on as an error.
        happened = static_cast<AvahiWatchEvent>(closed ? POLLERR : ready);
        inCallback = true;
        callback(reinterpret_cast<AvahiWatch*>(this), fd, happened, userdata);
        inCallback = false;
        // Outside a callback, watch_get_events reports nothing.
        happened = static_cast<AvahiWatchEvent>(0);
        // A descriptor closed under the watch would be ready for ever: wait for an update.
        if (!freed && !closed) arm();
    }

    // Sets freed first, so that handlers still queued return without touching owner, which may be
    // gone by then. The duplicate is taken out of asio and closed here.
    void release() {
        freed = true;
        ++generation;
        boost::system::error_code ignored;
        descriptor.cancel(ignored);
        if (descriptor.is_open()) ::close(descriptor.release());
    }
};

// One Avahi time-out, which outlives its timer: after firing, or when scheduled with a null time,
// it stays idle until updated or freed.
struct AvahiLoopPoll::Timeout {
    AvahiLoopPoll* owner;
    AvahiTimeoutCallback callback;
    void* userdata;
    std::optional<runloop::TimerId> timer;

    void cancel() {
        if (timer) owner->loop_.cancel(*timer);
        timer.reset();
    }

    void schedule(const struct timeval* tv) {
        cancel();
        if (!tv) return;
        timeval now{};
        gettimeofday(&now, nullptr);
        // The microsecond part may be negative and the sum still holds: from 9 s 900000 us to 10 s
        // 200000 us is 1 s minus 700000 us, so 300 ms. A time already past becomes a zero delay
        // below.
        auto left = std::chrono::seconds(tv->tv_sec - now.tv_sec) + std::chrono::microseconds(tv->tv_usec - now.tv_usec);
        auto delay = std::chrono::duration_cast<runloop::Duration>(left);
        if (delay < runloop::Duration::zero()) delay = runloop::Duration::zero();
        timer = owner->loop_.after(delay, [this] {
            // Cleared before the callback, which may schedule this time-out again; clearing
            // afterwards would lose the new timer's id, or touch a freed object.
            timer.reset();
            callback(reinterpret_cast<AvahiTimeout*>(this), userdata);  // may free this
        });
    }
};

AvahiLoopPoll::AvahiLoopPoll(runloop::RunLoop& loop) : loop_(loop) {
    api_.userdata = this;
    api_.watch_new = &AvahiLoopPoll::watchNew;
    api_.watch_update = &AvahiLoopPoll::watchUpdate;
    api_.watch_get_events = &AvahiLoopPoll::watchGetEvents;
    api_.watch_free = &AvahiLoopPoll::watchFree;
    api_.timeout_new = &AvahiLoopPoll::timeoutNew;
    api_.timeout_update = &AvahiLoopPoll::timeoutUpdate;
    api_.timeout_free = &AvahiLoopPoll::timeoutFree;
}

AvahiLoopPoll::~AvahiLoopPoll() {
    for (auto& [raw, watch] : watches_) watch->release();
    for (auto& [raw, timeout] : timeouts_) timeout->cancel();
}

AvahiWatch* AvahiLoopPoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                                    void* userdata) {
    auto* self = static_cast<AvahiLoopPoll*>(api->userdata);
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::shared_ptr<Watch> watch;
    try {
        // Once constructed, the watch owns the duplicate; if the constructor throws, the duplicate
        // is still ours to close.
        watch = std::make_shared<Watch>(*self, fd, copy, events, callback, userdata);
    } catch (const boost::system::system_error&) {  // the reactor refused the descriptor
        ::close(copy);
        return nullptr;
    }
    Watch* raw = watch.get();
    self->watches_.emplace(raw, watch);
    // Needs the shared pointer to exist already, because arm calls shared_from_this.
    raw->arm();
    return reinterpret_cast<AvahiWatch*>(raw);
}

void AvahiLoopPoll::watchUpdate(AvahiWatch* handle, AvahiWatchEvent events) {
    auto* watch = reinterpret_cast<Watch*>(handle);
    watch->wanted = events;
    if (!watch->inCallback) watch->arm();  // else the callback's end arms it
}

AvahiWatchEvent AvahiLoopPoll::watchGetEvents(AvahiWatch* handle) { return reinterpret_cast<Watch*>(handle)->happened; }

void AvahiLoopPoll::watchFree(AvahiWatch* handle) {
    auto* watch = reinterpret_cast<Watch*>(handle);
    AvahiLoopPoll* owner = watch->owner;
    watch->release();
    owner->watches_.erase(watch);  // a callback under way still holds it
}

AvahiTimeout* AvahiLoopPoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                                        void* userdata) {
    auto* self = static_cast<AvahiLoopPoll*>(api->userdata);
    auto timeout = std::make_unique<Timeout>(Timeout{self, callback, userdata, std::nullopt});
    Timeout* raw = timeout.get();
    self->timeouts_.emplace(raw, std::move(timeout));
    raw->schedule(tv);
    return reinterpret_cast<AvahiTimeout*>(raw);
}

void AvahiLoopPoll::timeoutUpdate(AvahiTimeout* handle, const struct timeval* tv) {
    reinterpret_cast<Timeout*>(handle)->schedule(tv);
}

void AvahiLoopPoll::timeoutFree(AvahiTimeout* handle) {
    auto* timeout = reinterpret_cast<Timeout*>(handle);
    timeout->cancel();
    timeout->owner->timeouts_.erase(timeout);
}

}  // namespace hap
