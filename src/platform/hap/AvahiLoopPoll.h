#pragma once

#include "platform/runloop/RunLoop.h"

#include <avahi-common/watch.h>

#include <map>
#include <memory>

namespace hap {

// Avahi's polling interface on the loop: file descriptor watches wait on the loop's
// io_context (asio stream descriptors), time-outs are loop timers. So the Avahi client needs
// no thread of its own and every one of its callbacks runs on the loop.
//
// Watches behave as poll(2) does (level-triggered): after each callback a watch whose
// descriptor is still ready is called again on a later turn, as asio itself reports
// readiness only once per change. Avahi's time-outs are absolute times of the system clock;
// each becomes a loop timer for the time left, so a manual clock drives them in tests.
// Everything must be freed (the Avahi client first) before this goes.
class AvahiLoopPoll {
public:
    explicit AvahiLoopPoll(runloop::RunLoop& loop);
    ~AvahiLoopPoll();
    AvahiLoopPoll(const AvahiLoopPoll&) = delete;
    AvahiLoopPoll& operator=(const AvahiLoopPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }
    runloop::RunLoop& loop() const { return loop_; }

    // Watches and time-outs still alive (tests).
    std::size_t watchCount() const { return watches_.size(); }
    std::size_t timeoutCount() const { return timeouts_.size(); }

private:
    struct Watch;
    struct Timeout;

    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                                void* userdata);
    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events);
    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch);
    static void watchFree(AvahiWatch* watch);
    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                                    void* userdata);
    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv);
    static void timeoutFree(AvahiTimeout* timeout);

    runloop::RunLoop& loop_;
    AvahiPoll api_{};
    // Owned here; asio handlers hold them too while they wait, so a watch freed from its own
    // callback (or with a wait under way) stays valid until that wait is over.
    std::map<Watch*, std::shared_ptr<Watch>> watches_;
    std::map<Timeout*, std::unique_ptr<Timeout>> timeouts_;
};

}  // namespace hap
