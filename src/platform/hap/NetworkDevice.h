#pragma once

#include "platform/hap/AccessoryDatabase.h"
#include "platform/hap/Connection.h"
#include "platform/hap/NetworkRecords.h"
#include "platform/hap/Pairing.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hap {

class NetworkLink;

// One paired network device (a bridge, or a lone accessory) and its session: every link of
// an accessory behind it shares it. The device is reachable while the session is up: it
// connects, runs pair-verify and reads the accessory database, then tells its links. A lost
// session (or a failed attempt) is tried again after a delay that starts at one second and
// doubles up to a minute, each jittered; reconnectNow() tries at once (the accessory was
// announced again, or moved). Each change between reachable and not is logged once.
//
// The accessory database is not kept: each link takes what it needs from it when a session
// opens (a bridge describes thousands of characteristics, which the platform's records hold
// already). A link that comes while the session is up has it read again.
class NetworkDevice : public std::enable_shared_from_this<NetworkDevice> {
public:
    using IdentitySource = std::function<std::optional<ControllerIdentity>()>;

    struct Options {
        runloop::Duration connectTimeout = std::chrono::seconds(10);
        runloop::Duration requestTimeout = std::chrono::seconds(10);
        runloop::Duration firstRetryDelay = std::chrono::seconds(1);
        runloop::Duration maxRetryDelay = std::chrono::seconds(60);
        // A factor for each retry delay; none: uniform between 0.8 and 1.2.
        std::function<double()> jitter;
    };

    static std::shared_ptr<NetworkDevice> make(NetworkAccessoryState where, IdentitySource identity, Options options,
                                               runloop::RunLoop& loop = runloop::RunLoop::main());
    ~NetworkDevice();
    NetworkDevice(const NetworkDevice&) = delete;
    NetworkDevice& operator=(const NetworkDevice&) = delete;

    const std::string& pairingId() const { return where_.pairingId; }
    const NetworkAccessoryState& where() const { return where_; }

    void attach(const std::shared_ptr<NetworkLink>& link, std::uint64_t aid);
    void detach(std::uint64_t aid);
    // Connects unless a session is up or on its way; the first call starts the device.
    void start();
    // Tries at once instead of waiting for the retry delay.
    void reconnectNow();
    // The accessory is now at this address (its advertisement changed).
    void moveTo(const std::string& host, std::uint16_t port);
    // Closes the session and stops trying.
    void stop();
    // The accessory's database changed (a new configuration number): reads it again over the
    // session and tells the links.
    void refreshDatabase();

    bool isUp() const { return up_; }
    const std::shared_ptr<Connection>& connection() const { return connection_; }
    // The delay before the next attempt, while one is waiting.
    std::optional<runloop::Duration> pendingRetryDelay() const { return retryTimer_ ? std::optional(lastDelay_) : std::nullopt; }

    // Removes the controller's pairing from the accessory (over the session, or a new one).
    void removePairing(const std::string& controllerPairingId, std::function<void(OptionalError)> done);

private:
    NetworkDevice(NetworkAccessoryState where, IdentitySource identity, Options options, runloop::RunLoop& loop);

    void connect();
    void sessionOpened(std::shared_ptr<Connection> connection, AccessoryDatabase database);
    void attemptFailed(const Error& error);
    void sessionClosed(const Error& error);
    void scheduleRetry();
    void logReachability(bool reachable, const std::string& reason);
    void routeEvent(const std::vector<CharacteristicValue>& values);
    // Reads the database over the session and gives it to `use`, unless the session ends first.
    void readDatabase(std::function<void(NetworkDevice&, Result<AccessoryDatabase>)> use);
    void openLateLinks(const Result<AccessoryDatabase>& database);

    NetworkAccessoryState where_;
    IdentitySource identity_;
    Options options_;
    runloop::RunLoop& loop_;
    std::map<std::uint64_t, std::weak_ptr<NetworkLink>> links_;
    std::shared_ptr<Connection> connection_;
    // Links attached while the session was up, waiting for the database to be read for them.
    std::vector<std::weak_ptr<NetworkLink>> lateLinks_;
    bool up_ = false;
    bool connecting_ = false;
    bool stopped_ = false;
    // Counts attempts, so that the answer of one given up on is passed over.
    std::uint64_t attempt_ = 0;
    std::optional<runloop::TimerId> retryTimer_;
    runloop::Duration nextDelay_;
    runloop::Duration lastDelay_{};
    std::optional<bool> loggedReachable_;
};

}  // namespace hap
