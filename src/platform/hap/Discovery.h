#pragma once

#include "platform/hap/AdvertisementTable.h"
#include "platform/hap/AvahiLoopPoll.h"
#include "platform/hap/DiscoveredAccessory.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace hap {

// Where the search for accessories stands.
struct DiscoveryStatus {
    enum class State {
        idle,         // not started
        starting,     // waiting for the daemon's first answer
        browsing,     // listening for accessories
        unavailable,  // the system's DNS-SD daemon cannot be used now; `reason` says why
    };
    State state = State::idle;
    std::string reason;  // unavailable: a sentence for a person ("The Avahi daemon is not running.")

    bool operator==(const DiscoveryStatus&) const = default;
};

class Discovery;

// Told about accessories coming, changing and going, and about the status, always on the
// loop and never inside a call made to the Discovery. Empty by default.
class DiscoveryListener {
public:
    virtual ~DiscoveryListener() = default;
    virtual void didChangeStatus(Discovery&, const DiscoveryStatus&) {}
    virtual void didFindAccessory(Discovery&, const DiscoveredAccessory&) {}
    virtual void didUpdateAccessory(Discovery&, const DiscoveredAccessory&, const AccessoryChanges&) {}
    virtual void didLoseAccessory(Discovery&, const DiscoveredAccessory&) {}
};

// Finds network accessories on the local network: browses their DNS-SD service through the
// system's daemon (Avahi, over D-Bus), resolves each to its addresses, port and TXT record,
// and reports what it finds to its listener.
//
// Without a daemon it says so (status unavailable, one log line) and keeps trying quietly:
// Avahi's client waits for the daemon to appear on the bus, and a missing bus is tried again
// every `retryInterval`. When the daemon goes away, every accessory is reported gone.
// Runs on the loop's io_context with no thread of its own. An advertisement whose TXT record
// cannot be read is left out, with one log line per service and fault.
class Discovery : public std::enable_shared_from_this<Discovery> {
public:
    struct Options {
        std::string serviceType = "_hap._tcp";
        runloop::Duration retryInterval = std::chrono::seconds(10);
    };

    static std::shared_ptr<Discovery> make(Options options, runloop::RunLoop& loop = runloop::RunLoop::main());
    static std::shared_ptr<Discovery> make() { return make(Options{}); }
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    void setListener(std::weak_ptr<DiscoveryListener> listener) { listener_ = std::move(listener); }
    // Begins browsing; calling it again changes nothing.
    void start();

    const DiscoveryStatus& status() const { return status_; }
    // The accessories found so far (already updated when the listener hears of them).
    std::vector<DiscoveredAccessory> accessories() const { return table_.accessories(); }

private:
    struct Resolver;
    struct Callbacks;  // Avahi's C callbacks, calling back in here
    friend struct Callbacks;

    Discovery(Options options, runloop::RunLoop& loop);

    void connect();
    // Frees the client and everything it made; every accessory found is reported gone.
    void disconnect();
    // Frees the client on a later turn (never inside its callback) and connects again after `delay`.
    void reconnectAfter(runloop::Duration delay);
    void clientStateChanged(AvahiClient* client, int state);
    void serviceAppeared(const ServiceInstance& instance);
    void serviceVanished(const ServiceInstance& instance);
    void resolve(Resolver& resolver);
    void resolved(Resolver& resolver, const std::string& address, std::uint16_t port, const std::vector<std::string>& txt);
    void resolveFailed(Resolver& resolver);

    void setStatus(DiscoveryStatus::State state, std::string reason = {});
    void report(std::optional<AdvertisementTable::Event> event);
    void logTxtError(const std::string& service, const Error& error);
    // Posts a call to the listener, made only if this and the listener are still there.
    void tell(std::function<void(DiscoveryListener&, Discovery&)> call);

    Options options_;
    runloop::RunLoop& loop_;
    AvahiLoopPoll poll_;
    AvahiClient* client_ = nullptr;  // freed here; the browser and resolvers before it
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<ServiceInstance, std::unique_ptr<Resolver>> resolvers_;
    AdvertisementTable table_;
    std::weak_ptr<DiscoveryListener> listener_;
    DiscoveryStatus status_;
    std::optional<runloop::TimerId> reconnectTimer_;
    bool started_ = false;
    // The unavailability last logged, so a retry that fails the same way stays quiet.
    std::string loggedReason_;
    // The TXT fault last logged per service name.
    std::map<std::string, std::string> loggedTxtErrors_;
};

}  // namespace hap
