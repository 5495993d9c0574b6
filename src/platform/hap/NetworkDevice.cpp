/*
 * Keeps one session to a paired device and shares it among the links of the accessories behind it.
 * An attempt goes through connect, pair-verify and a database read, and then each live link is
 * handed its own part of the database; events that come later are routed to links by accessory id.
 * A failed attempt or a lost session leads to a retry timer, whose delay grows until a session
 * opens. Callbacks hold the device weakly and compare the attempt number they started with to the
 * current one, so raising that number is what cancels work still on its way.
 */
#include "platform/hap/NetworkDevice.h"

#include "platform/hap/NetworkLink.h"
#include "platform/oslog/Logger.h"

#include <algorithm>
#include <random>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hap {

namespace {

const oslog::Logger& deviceLog() {
    static const oslog::Logger logger("org.domivo.hap", "session");
    return logger;
}

// The factor spreads retries out, so devices lost at the same moment do not all come back in step:
// a delay of 4 s becomes 3.2 to 4.8 s. The generator is seeded once and shared by the devices that
// bring no jitter of their own.
double defaultJitter() {
    static std::minstd_rand generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.8, 1.2)(generator);
}

// Hands back to the system the pages that reading a database leaves free: its text and its
// parsed form are large next to what is kept of them, and glibc keeps freed pages otherwise.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

std::shared_ptr<NetworkDevice> NetworkDevice::make(NetworkAccessoryState where, IdentitySource identity, Options options,
                                                   runloop::RunLoop& loop) {
    // The device must be owned by a shared_ptr, since its callbacks reach it through
    // weak_from_this(). The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<NetworkDevice>(new NetworkDevice(std::move(where), std::move(identity), std::move(options), loop));
}

NetworkDevice::NetworkDevice(NetworkAccessoryState where, IdentitySource identity, Options options, runloop::RunLoop& loop)
    : where_(std::move(where)), identity_(std::move(identity)), options_(std::move(options)), loop_(loop),
      nextDelay_(options_.firstRetryDelay) {
    // Filled in here so that scheduleRetry() can call it without a check.
    if (!options_.jitter) options_.jitter = defaultJitter;
}

NetworkDevice::~NetworkDevice() {
    if (retryTimer_) loop_.cancel(*retryTimer_);
    if (connection_) connection_->close();
}

// Without a session the link just waits in links_ and is told when one opens. During a session it
// has missed that moment, so it also joins lateLinks_.
void NetworkDevice::attach(const std::shared_ptr<NetworkLink>& link, std::uint64_t aid) {
    links_[aid] = link;
    if (!up_) return;
    lateLinks_.push_back(link);
    // Only the first waiting link starts a read. Links that attach before the answer share it, so
    // three in a row cost one request.
    if (lateLinks_.size() == 1) readDatabase([](NetworkDevice& self, Result<AccessoryDatabase> database) { self.openLateLinks(database); });
}

void NetworkDevice::openLateLinks(const Result<AccessoryDatabase>& database) {
    // The list is emptied before any link is called, so a link attached from one of these calls is
    // again the first in the list and starts a new read.
    auto late = std::exchange(lateLinks_, {});
    if (!database) {
        deviceLog().info("The database of the network accessory %{public}s could not be read again: %{public}s",
                         where_.pairingId, database.error().message);
        return;
    }
    for (auto& weak : late) {
        if (auto link = weak.lock()) link->sessionDidOpen(database->accessory(link->aid()));
    }
}

void NetworkDevice::detach(std::uint64_t aid) { links_.erase(aid); }

void NetworkDevice::start() {
    // A waiting retry counts as under way, so calling this repeatedly does not cut the delay
    // short.
    if (stopped_ || up_ || connecting_ || retryTimer_) return;
    connect();
}

void NetworkDevice::reconnectNow() {
    if (stopped_ || up_ || connecting_) return;
    if (retryTimer_) loop_.cancel(*retryTimer_);
    retryTimer_.reset();
    // The delay starts over too: if this attempt fails, the next one follows after the first,
    // short delay.
    nextDelay_ = options_.firstRetryDelay;
    connect();
}

void NetworkDevice::moveTo(const std::string& host, std::uint16_t port) {
    if (host == where_.host && port == where_.port) return;
    where_.host = host;
    where_.port = port;
    if (up_) return;  // the session stays where it is until it ends
    // Raising the number makes the callbacks of the attempt in progress return early, and clearing
    // connecting_ lets reconnectNow() begin another.
    if (connecting_) ++attempt_, connecting_ = false;  // what the old address answers no longer counts
    reconnectNow();
}

void NetworkDevice::stop() {
    stopped_ = true;
    if (retryTimer_) loop_.cancel(*retryTimer_);
    retryTimer_.reset();
    // Done before close(), so that neither the close handler nor an answer still due acts on the
    // device. Since stopped_ is not cleared again, start() and reconnectNow() do nothing from here
    // on.
    ++attempt_;
    connecting_ = false;
    if (connection_) connection_->close();
    connection_.reset();
    up_ = false;
}

// Without a session nothing is read, as the next one reads the database anyway. If the read fails,
// the links keep what they have.
void NetworkDevice::refreshDatabase() {
    readDatabase([](NetworkDevice& self, Result<AccessoryDatabase> database) {
        if (!database) return;
        // Iterates over a copy: the locked pointer may turn out to be the last owner of a link,
        // whose destructor then calls detach() and erases from links_.
        auto links = self.links_;
        for (auto& [aid, link] : links) {
            if (auto l = link.lock()) l->databaseDidChange(database->accessory(aid));
        }
    });
}

void NetworkDevice::readDatabase(std::function<void(NetworkDevice&, Result<AccessoryDatabase>)> use) {
    if (!up_ || !connection_) return;
    std::weak_ptr<NetworkDevice> weak = weak_from_this();
    std::uint64_t attempt = attempt_;
    connection_->accessories([weak, attempt, use = std::move(use)](Result<AccessoryDatabase> database) {
        auto self = weak.lock();
        // Both checks are needed: up_ is false once the session has closed, and the number differs
        // if another attempt has begun since.
        if (!self || self->attempt_ != attempt || !self->up_) return;
        use(*self, std::move(database));
        // Posted rather than called, so that it runs after this callback has returned and the
        // database it was given is gone.
        self->loop_.post(releaseFreedMemory);
    });
}

// Starts one attempt. The nested callbacks hold the connection, which keeps it alive until
// sessionOpened() takes it over; until then connection_ does not show it.
void NetworkDevice::connect() {
    auto identity = identity_ ? identity_() : std::nullopt;
    if (!identity) {
        // A missing identity is treated like a failed attempt, so the source is asked again after
        // the retry delay.
        attemptFailed(Error::make(ErrorKind::protocol, "the controller has no identity to pair with"));
        return;
    }
    connecting_ = true;
    std::uint64_t attempt = ++attempt_;
    auto connection = Connection::make({where_.host, where_.port, options_.connectTimeout, options_.requestTimeout}, loop_);
    std::weak_ptr<NetworkDevice> weak = weak_from_this();
    // Each step checks that this attempt is still the one that counts.
    auto current = [weak, attempt]() -> std::shared_ptr<NetworkDevice> {
        auto self = weak.lock();
        return self && self->attempt_ == attempt ? self : nullptr;
    };
    AccessoryPairing accessory{where_.pairingId, where_.longTermPublicKey};
    connection->connect([current, connection, identity = *identity, accessory](OptionalError error) {
        auto self = current();
        if (!self) return;
        if (error) return self->attemptFailed(*error);
        connection->pairVerify(identity, accessory, [current, connection](OptionalError verifyError) {
            auto self = current();
            if (!self) return;
            if (verifyError) return self->attemptFailed(*verifyError);
            connection->accessories([current, connection](Result<AccessoryDatabase> database) {
                auto self = current();
                if (!self) return;
                if (!database) return self->attemptFailed(database.error());
                self->sessionOpened(connection, std::move(*database));
            });
        });
    });
}

void NetworkDevice::sessionOpened(std::shared_ptr<Connection> connection, AccessoryDatabase database) {
    connecting_ = false;
    // The state is complete before the links are told, so a link can use connection() from within
    // sessionDidOpen().
    up_ = true;
    nextDelay_ = options_.firstRetryDelay;
    connection_ = std::move(connection);
    lateLinks_.clear();  // the database below is theirs too
    std::weak_ptr<NetworkDevice> weak = weak_from_this();
    connection_->setEventHandler([weak](const std::vector<CharacteristicValue>& values) {
        if (auto self = weak.lock()) self->routeEvent(values);
    });
    std::uint64_t attempt = attempt_;
    // The number ties the handler to this session: after stop() has raised it, a close is passed
    // over and no retry follows.
    connection_->setCloseHandler([weak, attempt](const Error& error) {
        auto self = weak.lock();
        if (self && self->attempt_ == attempt) self->sessionClosed(error);
    });
    logReachability(true, {});
    auto links = links_;
    for (auto& [aid, link] : links) {
        if (auto l = link.lock()) l->sessionDidOpen(database.accessory(aid));
    }
    loop_.post(releaseFreedMemory);
}

void NetworkDevice::attemptFailed(const Error& error) {
    connecting_ = false;
    logReachability(false, error.message);
    scheduleRetry();
}

void NetworkDevice::sessionClosed(const Error& error) {
    // Cleared before the links hear of it, so connection() is already null when they are called.
    up_ = false;
    connection_.reset();
    lateLinks_.clear();  // the next session opens them
    logReachability(false, error.message);
    auto links = links_;
    for (auto& [aid, link] : links) {
        if (auto l = link.lock()) l->sessionDidClose();
    }
    scheduleRetry();
}

void NetworkDevice::scheduleRetry() {
    if (stopped_ || retryTimer_) return;
    // With the default options the base delay runs 1, 2, 4, 8, 16, 32 and then 60 s, as 64 is cut
    // to the maximum. The limit also holds after the jitter: at 60 s a factor of 1.2 gives 72, cut
    // to 60, while 0.8 gives 48.
    auto delay = std::chrono::duration_cast<runloop::Duration>(nextDelay_ * options_.jitter());
    lastDelay_ = std::min(delay, options_.maxRetryDelay);
    nextDelay_ = std::min(nextDelay_ * 2, options_.maxRetryDelay);
    std::weak_ptr<NetworkDevice> weak = weak_from_this();
    retryTimer_ = loop_.after(lastDelay_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Reset first, because connect() can fail at once for want of an identity, and
        // scheduleRetry() does nothing while a timer is set.
        self->retryTimer_.reset();
        self->connect();
    });
}

void NetworkDevice::logReachability(bool reachable, const std::string& reason) {
    // loggedReachable_ is empty at first, so the first outcome is logged either way. In a run of
    // failed attempts only the reason of the first appears.
    if (loggedReachable_ == reachable) return;
    loggedReachable_ = reachable;
    if (reachable) {
        deviceLog().info("The network accessory %{public}s at %{public}s:%{public}ld is reachable", where_.pairingId,
                         where_.host, static_cast<long>(where_.port));
    } else {
        deviceLog().info("The network accessory %{public}s at %{public}s:%{public}ld is not reachable: %{public}s",
                         where_.pairingId, where_.host, static_cast<long>(where_.port), reason);
    }
}

void NetworkDevice::routeEvent(const std::vector<CharacteristicValue>& values) {
    for (const auto& v : values) {
        auto it = links_.find(v.aid);
        // Values for an accessory without a link are dropped. The map is searched anew for each
        // value, so a link that goes away in between does no harm.
        if (it == links_.end()) continue;
        if (auto link = it->second.lock()) link->didReceiveValue(v.iid, v.value);
    }
}

void NetworkDevice::removePairing(const std::string& controllerPairingId, std::function<void(OptionalError)> done) {
    if (up_ && connection_) {
        auto connection = connection_;
        // The accessory closes the session once the pairing is gone; that is no loss to report.
        stopped_ = true;
        // An empty handler keeps sessionClosed() from running when the session ends.
        connection->setCloseHandler({});
        connection->removePairing(controllerPairingId, [connection, done](OptionalError error) {
            connection->close();
            done(error);
        });
        return;
    }
    // Ends a waiting retry or an attempt in progress before a separate connection is made for the
    // removal.
    stop();
    auto identity = identity_ ? identity_() : std::nullopt;
    if (!identity) {
        // Posted, so that `done` is not called before this method has returned.
        loop_.post([done] { done(Error::make(ErrorKind::protocol, "the controller has no identity")); });
        return;
    }
    auto connection = Connection::make({where_.host, where_.port, options_.connectTimeout, options_.requestTimeout}, loop_);
    AccessoryPairing accessory{where_.pairingId, where_.longTermPublicKey};
    // These callbacks hold the connection and copies of what they need, not the device, so the
    // removal can finish after the device is gone.
    connection->connect([connection, identity = *identity, accessory, controllerPairingId, done](OptionalError error) {
        if (error) return done(error);
        connection->pairVerify(identity, accessory, [connection, controllerPairingId, done](OptionalError verifyError) {
            if (verifyError) return done(verifyError);
            connection->removePairing(controllerPairingId, [connection, done](OptionalError removeError) {
                connection->close();
                done(removeError);
            });
        });
    });
}

}  // namespace hap
