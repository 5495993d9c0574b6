#include "platform/web/Server.h"

#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/resources/Resources.h"
#include "platform/web/DescriptorLimit.h"
#include "platform/web/FrameSource.h"
#include "platform/web/HttpSession.h"
#include "platform/web/InputMessage.h"
#include "platform/web/Listener.h"
#include "platform/web/WebSocketSession.h"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

namespace web {

namespace {

constexpr std::string_view cookieName = "domivo_token";

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first address of this machine that another one on the network could reach.
std::string networkAddress() {
    std::string found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        if (std::string_view(text).substr(0, 4) != "127.") found = text;
    }
    ::freeifaddrs(list);
    return found;
}

const char* channelName(oslog::Channel channel) { return channel == oslog::Channel::log ? "log" : "stdout"; }

}  // namespace

std::shared_ptr<Server> Server::create(ServerOptions options, std::shared_ptr<FrameSource> source) {
    return std::shared_ptr<Server>(new Server(std::move(options), std::move(source), {}));
}

std::shared_ptr<Server> Server::create(ServerOptions options, SceneSet::Factory scenes) {
    return std::shared_ptr<Server>(new Server(std::move(options), nullptr, std::move(scenes)));
}

Server::Server(ServerOptions options, std::shared_ptr<FrameSource> source, SceneSet::Factory scenes)
    : options_(std::move(options)),
      source_(std::move(source)),
      loop_(runloop::RunLoop::main()),
      scenes_(scenes ? std::make_unique<SceneSet>(loop_, std::move(scenes), options_.sceneKeepAlive,
                                                  options_.maxDetachedScenes)
                     : nullptr),
      files_(options_.webRoot.empty() ? resources::path("web") : options_.webRoot),
      logger_(std::make_unique<oslog::Logger>(options_.logSubsystem, options_.logCategory)),
      logPosted_(std::make_shared<std::atomic<bool>>(false)) {
    refusals_ = std::make_unique<RefusalLog>(loop_, options_.refusalSummaryInterval, options_.refusalAddressesTracked,
                                             [this](const std::string& line) { warn(line); });
}

Server::~Server() { stop(); }

std::optional<std::string> Server::start() {
    if (running_) return std::nullopt;
    auto resolved = ListenAddress::resolve(options_.listenAddress);
    if (!resolved) return resolved.error();
    listen_ = std::move(resolved).value();

    if (!listen_->isLoopback() || options_.requireTokenOnLoopback) {
        std::string error;
        token_ = AccessToken::loadOrCreate(options_.tokenFile, error);
        if (!token_) return "the web display needs an access token to serve the network: " + error;
    }

    // One socket per address, all on the same port (the first one picks it when asked to).
    // A name's address that this machine cannot use (IPv6 switched off, say) is passed
    // over while another one serves; any other failure stops the start.
    std::optional<std::string> firstError;
    std::uint16_t port = options_.port;
    for (const auto& address : listen_->addresses()) {
        auto listener = std::make_shared<Listener>(loop_.context(), weak_from_this());
        boost::system::error_code code;
        if (auto error = listener->open({address, port}, &code)) {
            bool unusable = code == boost::system::errc::address_not_available ||
                            code == boost::system::errc::address_family_not_supported;
            if (listen_->isNumeric() || !unusable) {
                listeners_.clear();
                return error;
            }
            if (!firstError) firstError = error;
            continue;
        }
        port = listener->port();
        listeners_.push_back(std::move(listener));
    }
    if (listeners_.empty()) return firstError;
    port_ = port;
    std::size_t pendingCap = options_.maxPendingConnections;
    if (pendingCap == 0) pendingCap = std::max<std::size_t>(descriptorLimit() / 2, 16);
    pending_.emplace(options_.maxPendingPerAddress, pendingCap);
    for (auto& listener : listeners_) listener->run();
    running_ = true;
    // The page still works from the separate files; say why it is not joined.
    if (const auto& why = files_.joinFailure())
        warn("the web client is served as separate files, not joined: " + *why);

    if (source_) {
        source_->setChangeHandler([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->broadcastFrame();
        });
    }
    // Observers run on the appending thread: raise a flag and post one task to the loop.
    logObserver_ = oslog::LogRing::shared().addObserver(
        [flag = logPosted_, weak = weak_from_this(), loop = &loop_](const oslog::Message&) {
            if (flag->exchange(true)) return;
            loop->post([flag, weak] {
                flag->store(false);
                if (auto self = weak.lock()) self->onLogAppended();
            });
        });
    return std::nullopt;
}

void Server::stop() {
    if (!running_) return;
    running_ = false;
    if (logObserver_) oslog::LogRing::shared().removeObserver(logObserver_);
    logObserver_ = 0;
    if (source_) source_->setChangeHandler({});
    for (auto& listener : listeners_) listener->close();
    listeners_.clear();
    auto http = std::move(httpSessions_);
    auto sockets = std::move(webSockets_);
    httpSessions_.clear();
    webSockets_.clear();
    for (auto& [id, weak] : http)
        if (auto s = weak.lock()) s->close();
    for (auto& [id, weak] : sockets)
        if (auto s = weak.lock()) s->close();
    pending_.reset();
    if (scenes_) scenes_->clear();
    refusals_->flush();
}

bool Server::tokenRequired() const { return token_.has_value(); }

std::string Server::url() const {
    std::string host = options_.listenAddress;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    if (!ec && address.is_unspecified()) {
        std::string found = networkAddress();
        host = found.empty() ? std::string("localhost") : found;
    } else if (!ec && address.is_v6()) {
        host = "[" + host + "]";
    } else if (ec && !token_ && listen_ && lower(host) != "localhost") {
        // A name of this machine's loopback other than localhost: without a token a browser
        // may only come by a loopback name (the origin check), so the address is shown.
        const auto& first = listen_->addresses().front();
        host = first.is_v6() ? "[" + first.to_string() + "]" : first.to_string();
    }
    std::string url = "http://" + host + ":" + std::to_string(port_) + "/";
    if (token_) url += "?token=" + token_->text();
    return url;
}

std::optional<std::string> Server::tokenFromQuery(std::string_view target) const {
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, 6) == "token=") return std::string(pair.substr(6));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool Server::hasValidToken(std::string_view target, std::string_view cookieHeader) const {
    if (!token_) return true;
    if (auto offered = tokenFromQuery(target); offered && token_->matches(*offered)) return true;
    auto offered = HttpSession::cookieValues(cookieHeader, cookieName);
    return std::any_of(offered.begin(), offered.end(), [&](std::string_view value) { return token_->matches(value); });
}

std::string Server::tokenCookie() const {
    if (!token_) return {};
    // Lax, not Strict: an access link opened from a mail or a chat is a navigation from
    // another site, and must carry the cookie on to the display. Lax still keeps it off
    // other sites' requests that are not top-level navigations; the WebSocket's own origin
    // check stays in any case.
    return std::string(cookieName) + "=" + token_->text() + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

bool Server::isOwnOrigin(std::string_view host, std::string_view origin) const {
    if (host.empty() || origin.empty()) return false;
    if (lower(origin) != "http://" + lower(host)) return false;
    if (token_) return true;  // the token decides; the host may be any name of this machine
    // Serving loopback without a token: only loopback names, so a page whose own name
    // merely resolves to this machine cannot reach the display.
    std::string name = lower(host);
    std::string port;
    if (auto colon = name.rfind(':'); colon != std::string::npos && name.find(']', colon) == std::string::npos) {
        port = name.substr(colon + 1);
        name.resize(colon);
    }
    if (port != std::to_string(port_)) return false;
    if (name == "localhost" || name == "[::1]") return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(name, ec);
    return !ec && address.is_v4() && address.is_loopback();
}

std::uint64_t Server::addHttpSession(const std::shared_ptr<HttpSession>& session, const boost::asio::ip::address& from) {
    std::uint64_t id = nextSessionId_++;
    httpSessions_[id] = session;
    if (!pending_) return id;
    for (const auto& evicted : pending_->admit(id, from)) {
        closeHttpSession(evicted.id);
        refused(evicted.from, evicted.over == PendingConnections::Over::address
                                  ? "closed an unauthenticated connection: too many from its address"
                                  : "closed an unauthenticated connection: too many in all");
    }
    return id;
}

void Server::removeHttpSession(std::uint64_t id) {
    httpSessions_.erase(id);
    if (pending_) pending_->release(id);
}

void Server::tokenShown(std::uint64_t id) {
    if (token_ && pending_) pending_->release(id);
}

bool Server::makeRoomForConnection() {
    if (!pending_) return false;
    auto oldest = pending_->oldest();
    if (!oldest) return false;
    pending_->release(oldest->first);
    closeHttpSession(oldest->first);
    refused(oldest->second, "closed an unauthenticated connection: out of file descriptors");
    return true;
}

void Server::closeHttpSession(std::uint64_t id) {
    auto it = httpSessions_.find(id);
    if (it == httpSessions_.end()) return;
    auto session = it->second.lock();
    httpSessions_.erase(it);
    if (session) session->close();
}

std::uint64_t Server::addWebSocket(const std::shared_ptr<WebSocketSession>& session) {
    std::uint64_t id = nextSessionId_++;
    webSockets_[id] = session;
    return id;
}

void Server::removeWebSocket(std::uint64_t id) {
    webSockets_.erase(id);
    if (scenes_) scenes_->detach(id);
}

std::shared_ptr<WebSocketSession> Server::webSocket(std::uint64_t id) const {
    auto it = webSockets_.find(id);
    return it == webSockets_.end() ? nullptr : it->second.lock();
}

void Server::broadcastFrame() {
    if (scenes_) {
        for (const auto& id : scenes_->ids()) sendSceneFrame(id);
        return;
    }
    if (!source_) return;
    std::string text = source_->encodeFrame();
    ++framesEncoded_;
    if (frame_ && *frame_ == text) return;  // nothing a browser would see has changed
    frame_ = std::make_shared<const std::string>(std::move(text));
    std::vector<std::shared_ptr<WebSocketSession>> sessions;
    for (auto& [id, weak] : webSockets_)
        if (auto s = weak.lock()) sessions.push_back(std::move(s));
    for (auto& s : sessions) s->sendFrame(frame_);
}

std::shared_ptr<const std::string> Server::frameForNewSession(std::uint64_t id) {
    if (scenes_) {
        // The frames of a scene start with the tab's hello.
        auto* scene = scenes_->sceneOf(id);
        if (!scene || scene->settling) return nullptr;
        if (!scene->frame) {
            scene->frame = std::make_shared<const std::string>(scene->source->encodeFrame());
            ++framesEncoded_;
        }
        return scene->frame;
    }
    if (!frame_ && source_) {
        frame_ = std::make_shared<const std::string>(source_->encodeFrame());
        ++framesEncoded_;
    }
    return frame_;
}

std::uint64_t Server::lastLogSequence() const { return oslog::LogRing::shared().lastSequence(); }

std::uint64_t Server::logStartForNewSession() const {
    std::uint64_t last = lastLogSequence();
    return last > options_.logBacklog ? last - options_.logBacklog : 0;
}

std::shared_ptr<const std::string> Server::logBatchAfter(std::uint64_t after, std::uint64_t& upTo) {
    std::uint64_t last = lastLogSequence();
    if (logCache_.text && logCache_.after == after && logCache_.last == last) {
        upTo = logCache_.upTo;
        return logCache_.text;
    }
    auto messages = oslog::LogRing::shared().since(after);
    if (messages.empty()) return nullptr;
    if (messages.size() > options_.logBatchSize) messages.resize(options_.logBatchSize);
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& m : messages) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.time.time_since_epoch()).count();
        lines.push_back({{"seq", m.sequence},
                         {"time", ms},
                         {"channel", channelName(m.channel)},
                         {"subsystem", m.subsystem},
                         {"category", m.category},
                         {"text", m.text}});
    }
    nlohmann::json message = {{"type", "log"}, {"messages", std::move(lines)}};
    upTo = messages.back().sequence;
    auto text = std::make_shared<const std::string>(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    logCache_ = LogBatch{after, upTo, last, text};
    return text;
}

void Server::onLogAppended() {
    std::vector<std::shared_ptr<WebSocketSession>> sessions;
    for (auto& [id, weak] : webSockets_)
        if (auto s = weak.lock()) sessions.push_back(std::move(s));
    for (auto& s : sessions) s->logAppended();
}

void Server::handleInput(std::uint64_t id, std::string_view text) {
    auto message = InputMessage::decode(text);
    if (!message) return warn("dropped " + message.error() + " from a browser");
    FrameSource* source = source_.get();
    if (message->type == "hello") {
        if (scenes_) return sayHello(id, *message);
        // Mirroring one source: only the width of the hello matters.
        auto width = message->fields.find("width");
        if (!source || width == message->fields.end() || !width->is_number()) return;
        auto asWidth = InputMessage::from(nlohmann::json{{"type", "width"}, {"points", *width}});
        if (asWidth) message = std::move(asWidth);
    } else if (scenes_) {
        auto* scene = scenes_->sceneOf(id);
        if (!scene) return warn("dropped input from a browser that has no scene yet");
        source = scene->source.get();
    }
    if (!source) return;
    std::optional<std::string> reason;
    try {
        reason = source->applyInput(*message);
    } catch (const std::exception& e) {
        // A message of the wrong shape must never take the display down.
        reason = std::string("malformed message (") + e.what() + ")";
    }
    if (reason) {
        if (reason->size() > 200) reason->resize(200);
        warn("dropped input from a browser: " + *reason);
    }
}

void Server::sayHello(std::uint64_t id, const InputMessage& message) {
    auto session = webSocket(id);
    if (!session) return;
    if (scenes_->sceneOf(id)) return warn("dropped a second hello from a browser");
    const auto& fields = message.fields;
    SceneRequest request;
    std::string wanted;
    // Everything in a hello is optional; what is there must have the right form.
    if (auto it = fields.find("scene"); it != fields.end() && !it->is_null()) {
        if (!it->is_string() || it->get_ref<const std::string&>().size() > 64)
            return warn("dropped a hello with a malformed scene identifier");
        wanted = it->get<std::string>();
    }
    if (auto it = fields.find("width"); it != fields.end() && !it->is_null()) {
        if (!it->is_number() || it->get<double>() < 1 || it->get<double>() > 100000)
            return warn("dropped a hello with a width out of range");
        request.width = it->get<double>();
    }
    if (auto it = fields.find("path"); it != fields.end() && !it->is_null()) {
        if (!it->is_string() || it->get_ref<const std::string&>().size() > 1024)
            return warn("dropped a hello with a malformed address");
        request.path = it->get<std::string>();
    }
    bool resumed = false;
    auto* scene = scenes_->attach(wanted, id, request, resumed);
    if (!scene) return warn("could not open a scene for a browser");
    bool otherWidth = false;
    if (!resumed) {
        scene->source->setChangeHandler([weak = weak_from_this(), sceneId = scene->id] {
            if (auto self = weak.lock()) self->sendSceneFrame(sceneId);
        });
    } else if (request.width > 0) {
        // The tab may have another width now (a phone turned while it was away, or a page
        // drawn before its width was known).
        auto asWidth = InputMessage::from(nlohmann::json{{"type", "width"}, {"points", request.width}});
        if (asWidth) scene->source->applyInput(*asWidth);
        otherWidth = request.width != scene->width;
        scene->width = request.width;
    }
    nlohmann::json answer = {{"type", "scene"}, {"id", scene->id}, {"resumed", resumed}};
    session->sendMessage(std::make_shared<const std::string>(answer.dump()));
    // At another width the screens lay themselves out again first (a split screen collapses),
    // so the page gets one frame at its width rather than the old one, then the new.
    if (resumed && !otherWidth) return sendSceneFrame(scene->id);
    scene->settling = true;
    sendFirstSceneFrame(scene->id, 16);
}

void Server::sendFirstSceneFrame(const std::string& sceneId, int turnsLeft) {
    settle(sceneId, turnsLeft, [this, sceneId] {
        auto* scene = scenes_->find(sceneId);
        if (!scene || !scene->settling) return;
        scene->settling = false;
        sendSceneFrame(sceneId);
    });
}

void Server::settle(const std::string& sceneId, int turnsLeft, std::function<void()> then) {
    // A new scene's screens fill in over the turns their making started: the home reaches the
    // home screen by a posted call, and its rows are loaded in the turn the display is told of
    // it. A frame taken at once would show an empty list, and the page would lay out its
    // screens twice (the first layout of a page is its most expensive). So the frame is taken
    // once a turn has passed in which nothing more was posted, or after `turnsLeft` turns when
    // the loop keeps busy (live devices).
    const std::uint64_t postedBefore = loop_.postedCount();
    loop_.post([weak = weak_from_this(), sceneId, turnsLeft, postedBefore, then = std::move(then)]() mutable {
        auto self = weak.lock();
        if (!self || !self->scenes_) return;
        // A scene gone meanwhile (or no longer settling) ends the wait at once: `then` finds out.
        auto* scene = self->scenes_->find(sceneId);
        if (scene && scene->settling && turnsLeft > 0 && self->loop_.postedCount() > postedBefore + 1)
            return self->settle(sceneId, turnsLeft - 1, std::move(then));
        then();
    });
}

void Server::firstScreen(std::string_view kept, double width, std::function<void(std::optional<FirstScreen>)> done) {
    if (!scenes_) return done(std::nullopt);
    // A reload hands its scene over: the page shows what that scene shows now.
    if (!kept.empty()) {
        if (auto* scene = scenes_->find(kept)) return done(drawFirstScreen(*scene, true));
    }
    SceneRequest request;
    request.width = width;
    auto* scene = scenes_->reserve(request);
    if (!scene) return done(std::nullopt);
    scene->source->setChangeHandler([weak = weak_from_this(), sceneId = scene->id] {
        if (auto self = weak.lock()) self->sendSceneFrame(sceneId);
    });
    scene->settling = true;
    settle(scene->id, 16, [this, sceneId = scene->id, done = std::move(done)] {
        auto* settled = scenes_->find(sceneId);
        if (!settled) return done(std::nullopt);
        settled->settling = false;
        auto first = drawFirstScreen(*settled, false);
        // A scene no page names would only wait to expire, and push out scenes tabs come back to.
        if (!first && settled->connection == 0) scenes_->discard(sceneId);
        done(std::move(first));
        // A socket that came for it meanwhile gets its frame now.
        sendSceneFrame(sceneId);
    });
}

std::optional<FirstScreen> Server::drawFirstScreen(SceneSet::Scene& scene, bool kept) {
    // The frame last sent to the scene's page is what it shows; a scene that has sent none
    // yet is asked for its frame.
    std::shared_ptr<const std::string> text = scene.frame;
    if (!text) {
        text = std::make_shared<const std::string>(scene.source->encodeFrame());
        ++framesEncoded_;
    }
    auto frame = nlohmann::json::parse(*text, nullptr, false);
    if (frame.is_discarded()) return std::nullopt;
    auto markup = FrameMarkup::write(frame);
    if (!markup) return std::nullopt;
    return FirstScreen{scene.id, kept, std::move(*markup)};
}

void Server::sendSceneFrame(const std::string& sceneId) {
    auto* scene = scenes_ ? scenes_->find(sceneId) : nullptr;
    if (!scene || scene->connection == 0 || scene->settling) return;
    auto session = webSocket(scene->connection);
    if (!session) return;
    // The address goes with the frame that shows it (messages are written before frames).
    if (auto address = scene->source->address(); address != scene->address) {
        scene->address = address;
        nlohmann::json message = {{"type", "address"}, {"path", address}};
        session->sendMessage(std::make_shared<const std::string>(message.dump()));
    }
    std::string text = scene->source->encodeFrame();
    ++framesEncoded_;
    if (scene->frame && *scene->frame == text) return;
    scene->frame = std::make_shared<const std::string>(std::move(text));
    session->sendFrame(scene->frame);
}

void Server::warn(const std::string& line) const { logger_->info("%{public}s", line); }

void Server::refused(const boost::asio::ip::address& from, std::string_view reason) { refusals_->refused(from, reason); }

}  // namespace web
