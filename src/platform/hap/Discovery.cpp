/*
 * Turns Avahi's callbacks into accessory events for the listener. start() makes the client, whose
 * state callback opens the browser once the daemon can be used; the browser then adds or drops one
 * Resolver per service instance. Resolved data goes through table_, and the events it yields pass
 * through report() to tell(), which posts them on the loop. A failed client or browser is rebuilt
 * on a later turn by reconnectAfter(), while a failed resolution is retried by itself. Avahi holds
 * raw pointers to this object and its resolvers, so the handles are freed before either goes, the
 * client last.
 */
#include "platform/hap/Discovery.h"

#include "platform/oslog/Logger.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <net/if.h>

namespace hap {

namespace {

const oslog::Logger& discoveryLog() {
    static const oslog::Logger logger("org.domivo.hap", "discovery");
    return logger;
}

// How many service instances are resolved at once; strangers on the network decide how many
// there are.
constexpr std::size_t maxResolvers = 1024;

// Returns an empty string when the address cannot be printed.
std::string addressText(const AvahiAddress& address, AvahiIfIndex interfaceIndex) {
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    if (!avahi_address_snprint(text, sizeof text, &address)) return {};
    std::string out(text);
    const auto* bytes = address.data.ipv6.address;
    // Link-local is fe80::/10, so only the top two bits of the second byte count: FE BF matches
    // (BF & C0 = 80), FE C0 does not. Such an address is usable only together with its interface,
    // hence the "%eth0" style suffix; an unspecified interface index is negative and adds none.
    const bool linkLocal = address.proto == AVAHI_PROTO_INET6 && bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    char name[IF_NAMESIZE] = {};
    if (linkLocal && interfaceIndex > 0 && if_indextoname(static_cast<unsigned>(interfaceIndex), name)) {
        out += '%';
        out += name;
    }
    return out;
}

// The entries in the order of the record.
std::vector<std::string> txtEntries(AvahiStringList* list) {
    std::vector<std::string> out;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        // With the limit at 64 the loop stops once it holds 65 entries, so a huge record is not
        // copied whole and still counts as over the limit.
        if (out.size() > maxTxtEntries) break;  // enough to be refused as too many
        out.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)), avahi_string_list_get_size(item));
    }
    return out;
}

}  // namespace

// One service instance being resolved. Avahi keeps the address of this object as userdata, so it
// lives behind a unique_ptr in resolvers_ and does not move. Its destructor frees the handle and
// cancels the retry, so erasing the map entry is enough to stop both.
struct Discovery::Resolver {
    Discovery* owner;
    ServiceInstance instance;
    AvahiServiceResolver* handle = nullptr;
    std::optional<runloop::TimerId> retry;

    Resolver(Discovery& owner, ServiceInstance instance) : owner(&owner), instance(std::move(instance)) {}
    ~Resolver() {
        if (handle) avahi_service_resolver_free(handle);
        if (retry) owner->loop_.cancel(*retry);
    }
};

struct Discovery::Callbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* userdata) {
        static_cast<Discovery*>(userdata)->clientStateChanged(client, state);
    }

    static void browse(AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol, AvahiBrowserEvent event,
                       const char* name, const char*, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Discovery*>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->serviceAppeared({interfaceIndex, protocol, name ? name : "", domain ? domain : ""});
            break;
        case AVAHI_BROWSER_REMOVE:
            self->serviceVanished({interfaceIndex, protocol, name ? name : "", domain ? domain : ""});
            break;
        case AVAHI_BROWSER_FAILURE: {
            // The client is only read here; replacing it is left to the timer, because this code
            // runs inside one of the client's own callbacks.
            AvahiClient* client = self->client_;
            self->setStatus(DiscoveryStatus::State::unavailable,
                            std::string("Browsing for accessories failed: ") +
                                avahi_strerror(client ? avahi_client_errno(client) : AVAHI_ERR_FAILURE) + ".");
            self->reconnectAfter(self->options_.retryInterval);
            break;
        }
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void resolve(AvahiServiceResolver*, AvahiIfIndex interfaceIndex, AvahiProtocol, AvahiResolverEvent event,
                        const char*, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                        AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* resolver = static_cast<Resolver*>(userdata);
        // A found result leaves the handle open, so Avahi can call again with further addresses or
        // a changed TXT record.
        if (event == AVAHI_RESOLVER_FOUND) {
            resolver->owner->resolved(*resolver, address ? addressText(*address, interfaceIndex) : std::string(), port,
                                      txtEntries(txt));
        } else {
            resolver->owner->resolveFailed(*resolver);
        }
    }
};

// The constructor is private, which rules out make_shared. The object must be held by a shared_ptr
// because tell() relies on weak_from_this().
std::shared_ptr<Discovery> Discovery::make(Options options, runloop::RunLoop& loop) {
    return std::shared_ptr<Discovery>(new Discovery(std::move(options), loop));
}

Discovery::Discovery(Options options, runloop::RunLoop& loop) : options_(std::move(options)), loop_(loop), poll_(loop) {}

Discovery::~Discovery() {
    // The timer's callback holds a plain `this`, so it must not outlive the object. Freeing the
    // client also frees whatever still belongs to it, so resolvers and browser go first; the other
    // way round they would be freed twice.
    if (reconnectTimer_) loop_.cancel(*reconnectTimer_);
    resolvers_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    if (client_) avahi_client_free(client_);
}

void Discovery::start() {
    if (started_) return;
    started_ = true;
    // Set before connect(), whose callback may already move the status on; afterwards it would
    // overwrite that newer status.
    setStatus(DiscoveryStatus::State::starting);
    connect();
}

void Discovery::connect() {
    int error = 0;
    // The state callback runs inside this call already, with the new client.
    AvahiClient* client = avahi_client_new(poll_.api(), AVAHI_CLIENT_NO_FAIL, &Callbacks::client, this, &error);
    // On failure this also clears the pointer the callback may have stored for a client that no
    // longer exists.
    client_ = client;
    if (client) return;
    browser_ = nullptr;  // freed with the client that failed
    resolvers_.clear();
    setStatus(DiscoveryStatus::State::unavailable,
              error == AVAHI_ERR_NO_DAEMON
                  ? std::string("The system message bus (D-Bus) cannot be reached.")
                  : std::string("The Avahi client could not start: ") + avahi_strerror(error) + ".");
    reconnectAfter(options_.retryInterval);
}

void Discovery::disconnect() {
    resolvers_.clear();
    if (browser_) avahi_service_browser_free(browser_);
    browser_ = nullptr;
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    // After a reconnection a fault that persists is logged once more.
    loggedTxtErrors_.clear();
    for (auto& event : table_.clear()) report(std::move(event));
}

void Discovery::reconnectAfter(runloop::Duration delay) {
    // At most one reconnection is pending and the latest request wins: an immediate one replaces a
    // wait of ten seconds.
    if (reconnectTimer_) loop_.cancel(*reconnectTimer_);
    reconnectTimer_ = loop_.after(delay, [this] {
        // Cleared first, since connect() may fail and store a new timer here, whose id a later
        // reset would lose.
        reconnectTimer_.reset();
        disconnect();
        connect();
    });
}

void Discovery::clientStateChanged(AvahiClient* client, int state) {
    // The first call comes from inside avahi_client_new, before connect() has the pointer to
    // store.
    client_ = client;
    switch (state) {
    case AVAHI_CLIENT_CONNECTING:
        // The daemon is not on the bus (yet); the client waits for it to appear.
        resolvers_.clear();
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
        // The client itself is kept, and no reconnection is set: it reports a running state when
        // the daemon appears, and browsing starts from there.
        for (auto& event : table_.clear()) report(std::move(event));
        setStatus(DiscoveryStatus::State::unavailable, "The Avahi daemon is not running.");
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon can pass through several of these states, for example registering and then
        // running; a second browser would report every service twice.
        if (browser_) break;
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, options_.serviceType.c_str(),
                                             nullptr, static_cast<AvahiLookupFlags>(0), &Callbacks::browse, this);
        if (!browser_) {
            setStatus(DiscoveryStatus::State::unavailable,
                      std::string("Avahi refused to browse for accessories: ") + avahi_strerror(avahi_client_errno(client)) + ".");
            reconnectAfter(options_.retryInterval);
            break;
        }
        setStatus(DiscoveryStatus::State::browsing);
        break;
    case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
            // The daemon or the bus went away: start afresh at once (a new client waits for
            // the daemon, or finds no bus and says so).
            reconnectAfter(runloop::Duration::zero());
        } else {
            setStatus(DiscoveryStatus::State::unavailable,
                      std::string("The Avahi daemon failed: ") + avahi_strerror(avahi_client_errno(client)) + ".");
            reconnectAfter(options_.retryInterval);
        }
        break;
    default:
        break;
    }
}

void Discovery::serviceAppeared(const ServiceInstance& instance) {
    // A repeated announcement keeps the resolver it has. An instance beyond the limit is dropped,
    // not queued.
    if (resolvers_.contains(instance) || resolvers_.size() >= maxResolvers) return;
    // The entry goes into the map before resolving starts, because a retry finds its resolver by
    // looking the instance up there.
    auto& resolver = *resolvers_.emplace(instance, std::make_unique<Resolver>(*this, instance)).first->second;
    resolve(resolver);
}

void Discovery::serviceVanished(const ServiceInstance& instance) {
    // The resolver goes first, so no late result can put the service back into the table.
    resolvers_.erase(instance);
    report(table_.removed(instance));
}

void Discovery::resolve(Resolver& resolver) {
    const ServiceInstance& at = resolver.instance;
    resolver.handle = avahi_service_resolver_new(client_, at.interfaceIndex, at.protocol, at.name.c_str(),
                                                 options_.serviceType.c_str(), at.domain.c_str(), AVAHI_PROTO_UNSPEC,
                                                 static_cast<AvahiLookupFlags>(0), &Callbacks::resolve, &resolver);
    // A refusal by Avahi is treated like an accessory that does not answer: it is tried again
    // after retryInterval.
    if (!resolver.handle) resolveFailed(resolver);
}

void Discovery::resolved(Resolver& resolver, const std::string& address, std::uint16_t port,
                         const std::vector<std::string>& txt) {
    auto outcome = table_.resolved(resolver.instance, address, port, txt);
    if (outcome.txtError) {
        // Faults are kept by service name, not by instance, so a service seen over both IPv4 and
        // IPv6 with the same fault is logged once. A readable record erases the entry, and a fault
        // that returns is logged again.
        logTxtError(resolver.instance.name, *outcome.txtError);
    } else {
        loggedTxtErrors_.erase(resolver.instance.name);
    }
    report(std::move(outcome.event));
}

void Discovery::resolveFailed(Resolver& resolver) {
    // Avahi gives up after a while when the accessory does not answer; what was found stays
    // until the browser says the service is gone, and the resolution is tried again later.
    if (resolver.handle) avahi_service_resolver_free(resolver.handle);
    // Cleared so that the Resolver's destructor does not free the handle a second time.
    resolver.handle = nullptr;
    if (resolver.retry) return;
    // The callback carries a copy of the instance and looks it up again instead of holding a
    // reference to the resolver.
    resolver.retry = loop_.after(options_.retryInterval, [this, instance = resolver.instance] {
        auto it = resolvers_.find(instance);
        if (it == resolvers_.end()) return;
        // The timer has fired; were its id kept, the next failure would take a retry to be pending
        // and set none.
        it->second->retry.reset();
        resolve(*it->second);
    });
}

void Discovery::setStatus(DiscoveryStatus::State state, std::string reason) {
    DiscoveryStatus now{state, std::move(reason)};
    // The reason is part of the comparison, so a new reason for being unavailable is still
    // reported.
    if (now == status_) return;
    status_ = now;
    if (state == DiscoveryStatus::State::unavailable && status_.reason != loggedReason_) {
        discoveryLog().info("Accessories on the network cannot be found: %{public}s", status_.reason);
        // Remembered so that the recovery line appears only after a logged outage; a first start
        // that goes well logs nothing.
        loggedReason_ = status_.reason;
    } else if (state == DiscoveryStatus::State::browsing && !loggedReason_.empty()) {
        discoveryLog().info("Accessories on the network can be found again");
        loggedReason_.clear();
    }
    // The listener gets a copy of this very status, even if status_ has changed again by the time
    // the posted call runs.
    tell([now](DiscoveryListener& listener, Discovery& self) { listener.didChangeStatus(self, now); });
}

void Discovery::report(std::optional<AdvertisementTable::Event> event) {
    if (!event) return;
    using Kind = AdvertisementTable::Event::Kind;
    switch (event->kind) {
    case Kind::found:
        tell([a = std::move(event->accessory)](DiscoveryListener& l, Discovery& self) { l.didFindAccessory(self, a); });
        break;
    case Kind::changed:
        tell([a = std::move(event->accessory), c = event->changes](DiscoveryListener& l, Discovery& self) {
            l.didUpdateAccessory(self, a, c);
        });
        break;
    case Kind::gone:
        tell([a = std::move(event->accessory)](DiscoveryListener& l, Discovery& self) { l.didLoseAccessory(self, a); });
        break;
    }
}

void Discovery::logTxtError(const std::string& service, const Error& error) {
    // Forgetting all of them costs no more than some repeated log lines.
    if (loggedTxtErrors_.size() >= AdvertisementTable::maxServices) loggedTxtErrors_.clear();  // bounded memory
    auto& logged = loggedTxtErrors_[service];
    if (logged == error.message) return;
    logged = error.message;
    discoveryLog().info("The accessory %{public}s is left out: %{public}s", service, error.message);
}

void Discovery::tell(std::function<void(DiscoveryListener&, Discovery&)> call) {
    // The listener is looked up when the call runs, so one set in the meantime receives it. The
    // locked pointers keep both objects alive throughout the call, even if the listener drops its
    // last reference to the Discovery.
    loop_.post([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto listener = self->listener_.lock()) call(*listener, *self);
    });
}

}  // namespace hap
