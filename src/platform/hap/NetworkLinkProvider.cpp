/*
 * Turns paired network accessories into links, finds and pairs new ones, and takes pairings back.
 * Links that name the same pairing id share one NetworkDevice, which the links own and the map
 * here only watches. Pairing, verifying and removing need the controller identity, which is loaded
 * from the home storage or made on first need. A removal that fails is written to the same
 * storage, and a later announcement from discovery starts it again at the address just seen. Work
 * that finishes later comes back through callbacks that hold the provider weakly or not at all, so
 * it can be destroyed meanwhile.
 */
#include "platform/hap/NetworkLinkProvider.h"

#include "platform/hap/Connection.h"
#include "platform/hap/Json.h"
#include "platform/hap/NetworkLink.h"
#include "platform/hap/SetupCode.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/oslog/Logger.h"

namespace hap {

namespace {

// Names of the entries in the home storage. Data kept under an old name is no longer found, so
// changing the first makes a new identity that accessories paired before do not know, and changing
// the second loses the removals still owed.
constexpr const char* identityKey = "network.controller";
constexpr const char* removalsKey = "network.pendingRemovals";

const oslog::Logger& pairingLog() {
    static const oslog::Logger logger("org.domivo.hap", "pairing");
    return logger;
}

// The address to reach an advertised accessory at: an IPv4 one when there is one.
std::string preferredAddress(const DiscoveredAccessory& a) {
    // A dot in the text is the test for IPv4, and the first address that has one wins whatever its
    // place in the list.
    for (const auto& address : a.addresses) {
        if (address.find('.') != std::string::npos) return address;
    }
    // With no addresses at all the result is empty: pairAccessory then reports that there is no
    // address, and retryRemoval keeps the host it had stored.
    return a.addresses.empty() ? std::string() : a.addresses.front();
}

}  // namespace

std::shared_ptr<NetworkLinkProvider> NetworkLinkProvider::make(std::shared_ptr<hk::HomeStorage> storage, Options options,
                                                               runloop::RunLoop& loop) {
    // The constructor is private, so make_shared cannot reach it. Discovery starts only once the
    // shared pointer exists, because startDiscovery registers weak_from_this(), which is still
    // empty inside the constructor.
    auto provider = std::shared_ptr<NetworkLinkProvider>(new NetworkLinkProvider(std::move(storage), std::move(options), loop));
    if (provider->options_.discover) provider->startDiscovery();
    return provider;
}

NetworkLinkProvider::NetworkLinkProvider(std::shared_ptr<hk::HomeStorage> storage, Options options, runloop::RunLoop& loop)
    : storage_(std::move(storage)), options_(std::move(options)), loop_(loop) {}

NetworkLinkProvider::~NetworkLinkProvider() = default;

void NetworkLinkProvider::startDiscovery() {
    discovery_ = Discovery::make(Discovery::Options{}, loop_);
    // The listener is set before the start, so that accessories found right away have somewhere to
    // be reported.
    discovery_->setListener(weak_from_this());
    discovery_->start();
}

// Answers from memory first, then from the stored entry, and makes a new identity only when the
// storage has no entry at all. An entry that is there but unreadable gives none and is left as it
// is: writing a new key over it would cut the controller off from the accessories that know the
// old one.
std::optional<ControllerIdentity> NetworkLinkProvider::identity() {
    if (identity_) return identity_;
    if (!storage_) return std::nullopt;
    if (auto kept = storage_->deviceSideEntry(identityKey)) {
        auto doc = parseJson(*kept);
        if (doc && doc->is_object() && doc->contains("pairingId") && doc->contains("privateKey") &&
            (*doc)["pairingId"].is_string() && (*doc)["privateKey"].is_string()) {
            auto bytes = bytesFromHex((*doc)["privateKey"].get<std::string>());
            SecretBytes secret(bytes ? ByteView(*bytes) : ByteView());
            if (bytes) std::fill(bytes->begin(), bytes->end(), 0);
            if (auto key = crypto::Ed25519Key::fromPrivateKey(secret)) {
                identity_ = ControllerIdentity{(*doc)["pairingId"].get<std::string>(), std::move(*key)};
                return identity_;
            }
        }
        pairingLog().info("The controller identity kept in the home database cannot be read; pairing is not possible");
        return std::nullopt;
    }
    // First use: a new identity, kept before it is used.
    ControllerIdentity made{hk::Uuid::random().toString(), crypto::Ed25519Key::generate()};
    SecretBytes key = made.longTermKey.privateKey();
    nlohmann::json j{{"pairingId", made.pairingId}, {"privateKey", hexText(key.view())}};
    std::string text = j.dump();
    auto error = storage_->setDeviceSideEntry(identityKey, text);
    std::fill(text.begin(), text.end(), '\0');
    if (error) {
        pairingLog().info("The controller identity could not be kept: %{public}s", error->localizedDescription());
        return std::nullopt;
    }
    // Set only after the storage has accepted the entry. An identity used but not kept would be
    // gone after a restart, and accessories paired with it would not recognise the next one.
    identity_ = std::move(made);
    return identity_;
}

std::shared_ptr<NetworkDevice> NetworkLinkProvider::deviceFor(const std::string& pairingId) const {
    auto it = devices_.find(pairingId);
    // The pointers are weak, so an id whose links are all gone can still have an entry; lock()
    // then gives null, just as for an unknown id.
    return it == devices_.end() ? nullptr : it->second.lock();
}

// Reuses the device while it is alive; the address in the given state is then not applied.
// Otherwise a new device takes over the entry. The caller must keep the returned pointer, since
// the map does not keep the device alive.
std::shared_ptr<NetworkDevice> NetworkLinkProvider::deviceAt(const NetworkAccessoryState& where) {
    if (auto existing = deviceFor(where.pairingId)) return existing;
    std::weak_ptr<NetworkLinkProvider> weak = weak_from_this();
    auto device = NetworkDevice::make(
        where,
        [weak]() -> std::optional<ControllerIdentity> {
            // The device asks for the identity when it needs it. If it outlives the provider, it
            // gets none.
            auto self = weak.lock();
            return self ? self->identity() : std::nullopt;
        },
        options_.device, loop_);
    devices_[where.pairingId] = device;
    return device;
}

std::shared_ptr<hk::AccessoryLink> NetworkLinkProvider::makeLink(const hk::AccessoryRecord& accessory) {
    if (accessory.deviceKind != networkDeviceKind) return nullptr;
    auto where = NetworkAccessoryState::decode(accessory.deviceState);
    if (!where) {
        pairingLog().info("The network accessory %{public}s has no usable pairing kept; it stays not reachable",
                          accessory.uniqueIdentifier.toString());
        return nullptr;
    }
    auto device = deviceAt(*where);
    auto link = NetworkLink::make(accessory, *where, device);
    std::weak_ptr<NetworkLinkProvider> weak = weak_from_this();
    link->setRemovedHandler([weak](NetworkLink& removed) {
        if (auto self = weak.lock()) self->linkRemoved(removed);
    });
    // The first link of a device starts its session on a later turn, once the platform has
    // set every link's client.
    loop_.post([weak = std::weak_ptr(device)] {
        // Posted for each link made, so a bridge with three accessories gets three start calls on
        // its one device. A device whose links are gone before this turn is not brought back.
        if (auto d = weak.lock()) d->start();
    });
    return link;
}

std::vector<hk::NearbyAccessory> NetworkLinkProvider::nearbyAccessories() {
    std::vector<hk::NearbyAccessory> out;
    if (!discovery_) return out;
    for (const auto& a : discovery_->accessories()) {
        // Paired accessories are not offered, and one without a device id has nothing to derive a
        // distinct identifier from.
        if (a.paired || a.deviceId.empty()) continue;
        hk::NearbyAccessory n;
        n.displayName = a.name;
        n.category = hk::AccessoryCategory(categoryTypeFor(a.categoryIdentifier));
        // Derived from the device id and accessory 1. pairAccessory derives the same value from
        // discovery's list to find the user's choice again, so the two places must agree.
        n.accessory.uniqueIdentifier = accessoryIdentifier(a.deviceId, 1);
        n.accessory.name = a.name;
        n.accessory.model = a.model;
        n.accessory.categoryType = n.category.categoryType();
        n.accessory.deviceKind = networkDeviceKind;
        n.pairsWithCode = true;
        out.push_back(std::move(n));
    }
    return out;
}

std::optional<std::string> NetworkLinkProvider::nearbyNote() const {
    // Only a browse that is unavailable gives a note. When discovery was never started there is
    // none.
    if (!discovery_ || discovery_->status().state != DiscoveryStatus::State::unavailable) return std::nullopt;
    return "Accessories on the network cannot be found: " + discovery_->status().reason + " Add them by address.";
}

void NetworkLinkProvider::pairAccessory(const hk::PairingTarget& target, const std::string& setupCode, PairCompletion done) {
    // Posts the failure to a later turn, so these early refusals do not call done while
    // pairAccessory is still running. The posted part copies done and the error and does not need
    // the provider.
    auto fail = [this, done](const Error& error) {
        loop_.post([done, error] { done(std::nullopt, platformError(error)); });
    };
    auto code = SetupCode::parse(setupCode);
    if (!code) return fail(code.error());
    std::string host = target.host;
    std::uint16_t port = target.port;
    // Pairing by address leaves the category at 0 and the name empty; accessoryRecords then judges
    // the category by the services and uses a general name for an accessory that gives none.
    std::uint16_t category = 0;
    std::string name;
    if (target.nearby) {
        std::optional<DiscoveredAccessory> found;
        if (discovery_) {
            for (const auto& a : discovery_->accessories()) {
                if (accessoryIdentifier(a.deviceId, 1) == *target.nearby) found = a;
            }
        }
        if (!found) return fail(Error::make(ErrorKind::connection, "the accessory is no longer announced on the network"));
        host = preferredAddress(*found);
        port = found->port;
        category = found->categoryIdentifier;
        name = found->name;
    }
    if (host.empty() || port == 0) return fail(Error::make(ErrorKind::connection, "no address to reach it at"));
    auto me = identity();
    if (!me) return fail(Error::make(ErrorKind::protocol, "the controller identity cannot be kept in the home database"));

    auto options = options_.device;
    // The callbacks hold the connection they were given to, as nothing else here owns it. They
    // capture the loop and copies of the settings instead of the provider, so pairing can go on
    // after the provider is gone.
    auto setup = Connection::make({host, port, options.connectTimeout, options.requestTimeout}, loop_);
    auto& loop = loop_;
    // Pair-setup on one connection; pair-verify and the database on a second, as every later session does.
    setup->connect([setup, me = *me, code = std::move(*code), host, port, category, name, options, done, &loop](OptionalError error) mutable {
        if (error) return done(std::nullopt, platformError(*error));
        setup->pairSetup(me, std::move(code), [setup, me, host, port, category, name, options, done, &loop](Result<AccessoryPairing> pairing) {
            setup->close();
            if (!pairing) {
                pairingLog().info("Pairing with the accessory at %{public}s:%{public}ld failed: %{public}s", host,
                                  static_cast<long>(port), pairing.error().description());
                return done(std::nullopt, platformError(pairing.error()));
            }
            pairingLog().info("Paired with the accessory %{public}s at %{public}s:%{public}ld", pairing->pairingId, host,
                              static_cast<long>(port));
            // Accessory 1 is only a starting value; accessoryRecords puts each accessory's own aid
            // into the state it stores.
            NetworkAccessoryState where{pairing->pairingId, pairing->longTermPublicKey, host, port, 1};
            auto session = Connection::make({host, port, options.connectTimeout, options.requestTimeout}, loop);
            session->connect([session, me, where, category, name, done](OptionalError connectError) {
                if (connectError) return done(std::nullopt, platformError(*connectError));
                session->pairVerify(me, AccessoryPairing{where.pairingId, where.longTermPublicKey},
                                    [session, where, category, name, done](OptionalError verifyError) {
                    if (verifyError) return done(std::nullopt, platformError(*verifyError));
                    session->accessories([session, where, category, name, done](Result<AccessoryDatabase> database) {
                        session->close();
                        if (!database) return done(std::nullopt, platformError(database.error()));
                        auto records = accessoryRecords(*database, where, category, name);
                        // front() and begin() + 1 below need at least one record. With three
                        // records the first becomes the accessory and the other two its bridged
                        // ones.
                        if (records.empty()) {
                            return done(std::nullopt, platformError(Error::make(ErrorKind::protocol, "the accessory describes no accessories")));
                        }
                        hk::PairedAccessory paired;
                        paired.accessory = std::move(records.front());
                        paired.bridgedAccessories.assign(std::make_move_iterator(records.begin() + 1),
                                                         std::make_move_iterator(records.end()));
                        done(std::move(paired), std::nullopt);
                    });
                });
            });
        });
    });
}

void NetworkLinkProvider::abandonPairing(const hk::PairedAccessory& paired) {
    if (paired.accessory.deviceKind != networkDeviceKind) return;
    auto where = NetworkAccessoryState::decode(paired.accessory.deviceState);
    auto me = identity();
    if (!where || !me) return;
    // This device serves the one request and is not entered in devices_. The callback's copy of
    // the pointer keeps it alive until the answer comes, and a failure is logged but not
    // remembered.
    auto device = NetworkDevice::make(*where, [me] { return std::optional(*me); }, options_.device, loop_);
    device->removePairing(me->pairingId, [device, id = where->pairingId](OptionalError error) {
        if (error) pairingLog().info("The pairing with %{public}s could not be undone: %{public}s", id, error->description());
    });
}

void NetworkLinkProvider::linkRemoved(NetworkLink& link) {
    // The accessory the pairing belongs to is the first of its device (a bridge, or a lone
    // accessory); its bridged accessories go with it.
    if (link.aid() != 1) return;
    auto device = link.device();
    auto me = identity();
    if (!device || !me) return;
    // Copied now, because the callback runs later and may store it for a retry.
    NetworkAccessoryState where = device->where();
    std::string id = where.pairingId;
    std::weak_ptr<NetworkLinkProvider> weak = weak_from_this();
    // The callback holds the device so that it lives until the answer, even when its links are
    // gone by then. The result is logged or printed in either case, but the stored list changes
    // only while the provider exists.
    device->removePairing(me->pairingId, [weak, device, where](OptionalError error) {
        auto self = weak.lock();
        if (!error) {
            pairingLog().info("Removed the pairing with the network accessory %{public}s", where.pairingId);
            if (self) self->forgetRemoval(where.pairingId);
            return;
        }
        oslog::printLine("The accessory " + where.pairingId + " at " + where.host + ":" + std::to_string(where.port) +
                         " could not be reached, so it still keeps its pairing with Domivo. Reset the accessory to its "
                         "factory settings to pair it again; Domivo removes the pairing itself if it meets the accessory again.");
        if (self) self->rememberRemoval(where);
    });
}

// Missing storage, a missing entry and text that is not a JSON array all read as an empty list.
// Elements that do not decode are skipped, so they are also gone from the list once it is written
// again.
std::vector<NetworkAccessoryState> NetworkLinkProvider::readRemovals() {
    std::vector<NetworkAccessoryState> out;
    if (!storage_) return out;
    auto kept = storage_->deviceSideEntry(removalsKey);
    if (!kept) return out;
    auto doc = parseJson(*kept);
    if (!doc || !doc->is_array()) return out;
    for (const auto& entry : *doc) {
        if (!entry.is_string()) continue;
        if (auto where = NetworkAccessoryState::decode(entry.get<std::string>())) out.push_back(std::move(*where));
    }
    return out;
}

std::vector<std::string> NetworkLinkProvider::pendingRemovals() {
    std::vector<std::string> out;
    for (const auto& r : readRemovals()) out.push_back(r.pairingId);
    return out;
}

void NetworkLinkProvider::rememberRemoval(const NetworkAccessoryState& where) {
    auto removals = readRemovals();
    // An older entry for the same pairing id goes first, so the list keeps one per device, with
    // its latest address. With A and B stored, remembering A again gives B, A.
    std::erase_if(removals, [&](const NetworkAccessoryState& r) { return r.pairingId == where.pairingId; });
    removals.push_back(where);
    writeRemovals(removals);
}

void NetworkLinkProvider::writeRemovals(const std::vector<NetworkAccessoryState>& removals) {
    if (!storage_) return;
    if (removals.empty()) {
        storage_->setDeviceSideEntry(removalsKey, std::nullopt);
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    // Each element is a string that itself holds encoded JSON, to match the string check and the
    // decode in readRemovals.
    for (const auto& r : removals) list.push_back(r.encode());
    storage_->setDeviceSideEntry(removalsKey, list.dump());
}

void NetworkLinkProvider::forgetRemoval(const std::string& pairingId) {
    auto removals = readRemovals();
    auto before = removals.size();
    std::erase_if(removals, [&](const NetworkAccessoryState& r) { return r.pairingId == pairingId; });
    if (removals.size() != before) writeRemovals(removals);
}

// Starts a remembered removal again for a device that has been announced. An id that is not in the
// list, or whose removal is already running, is left alone, as announcements can repeat while the
// first request is still under way.
void NetworkLinkProvider::retryRemoval(const std::string& pairingId, const std::string& host, std::uint16_t port) {
    if (removing_[pairingId]) return;
    for (auto where : readRemovals()) {
        if (where.pairingId != pairingId) continue;
        auto me = identity();
        if (!me) return;
        // The address just seen replaces the stored one, which may be out of date; an empty host
        // or port 0 leaves that part as it was. Only this copy changes, not the list in storage.
        if (!host.empty()) where.host = host;
        if (port) where.port = port;
        removing_[pairingId] = true;
        auto device = NetworkDevice::make(where, [me] { return std::optional(*me); }, options_.device, loop_);
        std::weak_ptr<NetworkLinkProvider> weak = weak_from_this();
        device->removePairing(me->pairingId, [weak, device, pairingId](OptionalError error) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared whatever the outcome, so that after a failure the next announcement can try
            // again. The stored entry goes only on success.
            self->removing_.erase(pairingId);
            if (!error) {
                pairingLog().info("Removed the pairing left on the network accessory %{public}s", pairingId);
                self->forgetRemoval(pairingId);
            }
        });
        return;
    }
}

void NetworkLinkProvider::didFindAccessory(Discovery&, const DiscoveredAccessory& accessory) {
    // Discovery's device id is looked up as the pairing id. A live device gets its new address
    // before the reconnect is asked for, and the return keeps a device still in use from reaching
    // the removal below.
    if (auto device = deviceFor(accessory.deviceId)) {
        device->moveTo(preferredAddress(accessory), accessory.port);
        device->reconnectNow();
        return;
    }
    // A paired accessory whose home let it go while it could not be reached.
    if (accessory.paired) retryRemoval(accessory.deviceId, preferredAddress(accessory), accessory.port);
}

void NetworkLinkProvider::didUpdateAccessory(Discovery& discovery, const DiscoveredAccessory& accessory,
                                             const AccessoryChanges& changes) {
    // New addresses, a new port or new status flags are handled like a fresh find, so they can
    // move a session or retry a removal. The next check is separate, and one update may pass both:
    // HAP accessories raise the configuration number when their database changes, so it is read
    // again.
    if (changes.addresses || changes.port || changes.statusFlags) didFindAccessory(discovery, accessory);
    if (changes.configurationNumber) {
        if (auto device = deviceFor(accessory.deviceId)) device->refreshDatabase();
    }
}

}  // namespace hap
