#include "platform/web/WebSocketSession.h"

#include "platform/runloop/RunLoop.h"
#include "platform/web/HttpSession.h"
#include "platform/web/ServerOptions.h"
#include "platform/web/SessionHost.h"
#include "platform/web/StaticFiles.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace web {

namespace websocket = boost::beast::websocket;

namespace {

// The raw value of `key` in the target's query ("" for a key without "="), or none.
std::optional<std::string_view> queryValue(std::string_view target, std::string_view key) {
    const auto query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto equals = pair.find('=');
        if (pair.substr(0, equals) != key) continue;
        return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
    return std::nullopt;
}

// The width in "/ws?width=N" (whole points, 1 to 100,000); none otherwise.
std::optional<int> widthIn(std::string_view target) {
    auto digits = queryValue(target, "width");
    if (!digits) return std::nullopt;
    int width = 0;
    auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), width);
    if (ec == std::errc() && end == digits->data() + digits->size() && width > 0 && width <= 100000) return width;
    return std::nullopt;
}

// A query value with its %XX escapes decoded; none when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]), low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The hello a page may give in the socket's address, "/ws?hello&width=N&scene=ID&path=P"
// (each field but "hello" optional, the values percent-encoded), as the hello message it
// stands for, so that the scene is opened and its first frame made while the page is still
// loading, without a message from the page first. Nothing when the address says no hello;
// a field that cannot be decoded gives a hello the server refuses, with the reason.
std::optional<std::string> helloIn(std::string_view target) {
    if (!queryValue(target, "hello")) return std::nullopt;
    nlohmann::json hello = {{"type", "hello"}};
    if (auto width = queryValue(target, "width")) {
        int points = 0;
        auto [end, ec] = std::from_chars(width->data(), width->data() + width->size(), points);
        if (ec == std::errc() && end == width->data() + width->size()) hello["width"] = points;
        else hello["width"] = "malformed";
    }
    if (auto scene = queryValue(target, "scene"); scene && !scene->empty()) {
        auto decoded = percentDecoded(*scene);
        hello["scene"] = decoded ? nlohmann::json(*decoded) : nlohmann::json(false);
    }
    if (auto path = queryValue(target, "path")) {
        auto decoded = percentDecoded(*path);
        hello["path"] = decoded ? nlohmann::json(*decoded) : nlohmann::json(false);
    }
    return hello.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<WebSocketSession> WebSocketSession::create(const std::shared_ptr<SessionHost>& server,
                                                           boost::asio::ip::tcp::socket socket) {
    return std::shared_ptr<WebSocketSession>(new WebSocketSession(server, std::move(socket)));
}

WebSocketSession::WebSocketSession(const std::shared_ptr<SessionHost>& server, boost::asio::ip::tcp::socket socket)
    : server_(server),
      loop_(server->loop()),
      ws_(std::move(socket)),
      limiter_(server->options().inputRatePerSecond, server->options().inputBurst) {}

WebSocketSession::~WebSocketSession() {
    if (tick_) loop_.cancel(*tick_);
    if (id_ != 0)
        if (auto server = server_.lock()) server->removeWebSocket(id_);
}

void WebSocketSession::run(Request request) {
    auto server = server_.lock();
    if (!server) return;
    const ServerOptions& options = server->options();
    const std::string_view target(request.target().data(), request.target().size());
    firstWidth_ = widthIn(target);
    if (server->hasScenePerBrowser()) helloInAddress_ = helloIn(target);
    ws_.read_message_max(options.maxMessageBytes);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(boost::beast::http::field::server, "Domivo");
    }));
    // Pongs (and pings) count as signs of life.
    ws_.control_callback([weak = weak_from_this()](websocket::frame_type kind, boost::beast::string_view) {
        auto self = weak.lock();
        if (!self) return;
        self->lastHeard_ = self->loop_.now();
        if (kind == websocket::frame_type::pong) self->pinging_ = false;
    });
    lastHeard_ = loop_.now();
    auto tickEvery = std::min({options.pingInterval, options.socketIdleTimeout, options.writeStallTimeout}) / 4;
    if (tickEvery < std::chrono::milliseconds(1)) tickEvery = std::chrono::milliseconds(1);
    tick_ = loop_.every(tickEvery, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->onTick();
    });
    ws_.async_accept(request, [self = shared_from_this()](const boost::system::error_code& ec) { self->onAccept(ec); });
}

void WebSocketSession::onAccept(const boost::system::error_code& ec) {
    if (closed_) return;
    auto server = server_.lock();
    if (ec || !server) return close();
    open_ = true;
    id_ = server->addWebSocket(shared_from_this());
    logSentUpTo_ = server->logStartForNewSession();
    if (firstWidth_ && !server->hasScenePerBrowser()) {
        // (With a scene per browser the hello brings the width to the tab's own scene.)
        // The width goes to the window first; the frame is taken on a later task, after the
        // window has reported what the width changed (and the server encoded it).
        server->handleInput(id_, R"({"type":"width","points":)" + std::to_string(*firstWidth_) + "}");
        waitingForWidth_ = true;
        loop_.post([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->closed_) return;
            auto host = self->server_.lock();
            if (!host) return self->close();
            self->waitingForWidth_ = false;
            self->pending_ = host->frameForNewSession(self->id_);
            self->doWrite();
        });
    } else if (helloInAddress_) {
        // The page's scene opens now; its first frame follows once its screens are filled in.
        server->handleInput(id_, *helloInAddress_);
        helloInAddress_.reset();
    } else {
        pending_ = server->frameForNewSession(id_);
    }
    doRead();
    doWrite();
}

bool WebSocketSession::takeFrameControl(std::string_view text) {
    // Both are short; anything longer is input for the window.
    if (text.size() > 64 || (text.find("\"ack\"") == std::string_view::npos && text.find("\"resync\"") == std::string_view::npos))
        return false;
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return false;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return false;
    if (*type == "ack") {
        const auto seq = message.find("seq");
        if (seq != message.end() && seq->is_number_unsigned()) history_.acknowledge(seq->get<std::uint64_t>());
        return true;
    }
    if (*type == "resync") {
        // A whole frame on request: within the input allowance, like any other request.
        if (!limiter_.allow(loop_.now())) return true;
        history_.forgetAcknowledged();
        if (auto server = server_.lock(); server && !waitingForWidth_) {
            if (!pending_) pending_ = server->frameForNewSession(id_);
            if (!writing_) doWrite();
        }
        return true;
    }
    return false;
}

void WebSocketSession::sendFrame(std::shared_ptr<const std::string> frame) {
    if (!open_ || closed_ || !frame) return;
    if (pending_) ++framesSkipped_;
    pending_ = std::move(frame);
    if (!writing_) doWrite();
}

void WebSocketSession::sendMessage(std::shared_ptr<const std::string> message) {
    if (!open_ || closed_ || !message) return;
    messages_.push_back(std::move(message));
    if (!writing_) doWrite();
}

void WebSocketSession::logAppended() {
    if (open_ && !closed_ && !writing_) doWrite();
}

void WebSocketSession::doWrite() {
    if (writing_ || closed_) return;
    auto server = server_.lock();
    if (!server) return close();
    // Frames first, but after a frame any waiting console lines go before the next one,
    // so a busy screen cannot starve the console.
    bool logsWaiting = server->lastLogSequence() > logSentUpTo_;
    std::shared_ptr<const std::string> next;
    const bool frameReady = pending_ && !waitingForWidth_;
    if (!messages_.empty()) {
        next = std::move(messages_.front());
        messages_.pop_front();
    } else if (frameReady && !(lastWasFrame_ && logsWaiting)) {
        auto frame = std::move(pending_);
        pending_.reset();
        // What this browser lacks of the frame; nothing when it was sent this very frame.
        next = history_.messageFor(frame);
        if (!next) return doWrite();
        lastWasFrame_ = true;
    } else if (logsWaiting) {
        std::uint64_t upTo = logSentUpTo_;
        next = server->logBatchAfter(logSentUpTo_, upTo);
        logSentUpTo_ = std::max(upTo, logSentUpTo_);
        lastWasFrame_ = false;
        if (!next) {
            logSentUpTo_ = server->lastLogSequence();
            if (pending_ && !waitingForWidth_) return doWrite();
            return;
        }
    } else {
        return;
    }
    inFlight_ = std::move(next);
    writing_ = true;
    writeStarted_ = loop_.now();
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(*inFlight_),
                    [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->onWrite(ec); });
}

void WebSocketSession::onWrite(const boost::system::error_code& ec) {
    writing_ = false;
    inFlight_.reset();
    if (ec || closed_) return close();
    doWrite();
}

void WebSocketSession::doRead() {
    if (closed_) return;
    ws_.async_read(buffer_, [self = shared_from_this()](const boost::system::error_code& ec, std::size_t bytes) {
        self->onRead(ec, bytes);
    });
}

void WebSocketSession::onRead(const boost::system::error_code& ec, std::size_t) {
    if (closed_) return;
    auto server = server_.lock();
    if (!server) return close();
    if (ec) {
        if (ec == websocket::error::message_too_big)
            server->warn("dropped an oversized message from a browser and closed its connection");
        return close();
    }
    lastHeard_ = loop_.now();
    std::string text = boost::beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    bool isText = ws_.got_text();
    // Acknowledgements come with every frame: they are not input and use no input allowance
    // (a request for a whole frame does).
    if (isText && takeFrameControl(text)) return doRead();
    if (!limiter_.allow(loop_.now())) {
        if (!overLimit_) server->warn("a browser sends input faster than allowed; dropping it until it slows down");
        overLimit_ = true;
    } else {
        overLimit_ = false;
        if (!isText)
            server->warn("dropped a binary message from a browser");
        else
            server->handleInput(id_, text);
    }
    doRead();
}

void WebSocketSession::onTick() {
    if (closed_) return;
    auto server = server_.lock();
    if (!server) return close();
    const ServerOptions& options = server->options();
    auto now = loop_.now();
    if (writing_ && now - writeStarted_ >= options.writeStallTimeout) {
        server->warn("disconnected a browser that stopped reading");
        return close();
    }
    if (now - lastHeard_ >= options.socketIdleTimeout) {
        server->warn("disconnected a browser that went silent");
        return close();
    }
    if (open_ && !pinging_ && !writing_ && now - lastHeard_ >= options.pingInterval) {
        pinging_ = true;
        ws_.async_ping({}, [self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) self->close();
        });
    }
}

void WebSocketSession::close() {
    if (closed_) return;
    closed_ = true;
    open_ = false;
    pending_.reset();
    messages_.clear();
    if (tick_) loop_.cancel(*tick_);
    tick_.reset();
    if (id_ != 0)
        if (auto server = server_.lock()) server->removeWebSocket(id_);
    id_ = 0;
    // Closing the socket ends the pending read and write; their handlers then see closed_.
    boost::system::error_code ignored;
    auto& socket = ws_.next_layer();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace web
