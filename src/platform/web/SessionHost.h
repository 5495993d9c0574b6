#pragma once

#include <boost/asio/ip/address.hpp>

#include "platform/web/FrameMarkup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runloop {
class RunLoop;
}

namespace web {

class HttpSession;
class StaticFiles;
class WebSocketSession;
struct ServerOptions;

// A page's first screen: the scene it shows (the page's socket resumes it) and its markup.
struct FirstScreen {
    std::string sceneId;
    bool kept = false;  // the scene the tab had (a reload), else a new one
    FrameMarkup markup;
};

// What a connection may ask of the server it belongs to, and all it may ask: the listener
// and the sessions hold one of these (weakly), never the server itself, so the server's
// own interface stays that of its owner.
class SessionHost {
public:
    virtual runloop::RunLoop& loop() = 0;
    virtual const StaticFiles& files() const = 0;
    virtual const ServerOptions& options() const = 0;

    // Whether a request may be served / upgraded: the token (query or cookie) when one is
    // required, and for an upgrade the Host and Origin of this server.
    virtual bool tokenRequired() const = 0;
    virtual bool hasValidToken(std::string_view target, std::string_view cookieHeader) const = 0;
    virtual bool isOwnOrigin(std::string_view host, std::string_view origin) const = 0;
    virtual std::optional<std::string> tokenFromQuery(std::string_view target) const = 0;
    virtual std::string tokenCookie() const = 0;

    // A new connection from `from`; it counts as not let in until it shows the token (or
    // becomes a WebSocket), and may push the oldest such connections out.
    virtual std::uint64_t addHttpSession(const std::shared_ptr<HttpSession>& session,
                                         const boost::asio::ip::address& from) = 0;
    virtual void removeHttpSession(std::uint64_t id) = 0;
    // The connection showed a valid access token: it no longer counts against the caps.
    virtual void tokenShown(std::uint64_t id) = 0;
    // Out of file descriptors: closes the connection not let in that has waited longest.
    // False when there is none.
    virtual bool makeRoomForConnection() = 0;
    virtual std::uint64_t addWebSocket(const std::shared_ptr<WebSocketSession>& session) = 0;
    virtual void removeWebSocket(std::uint64_t id) = 0;

    // The frame the browser of connection `id` starts from, or gets again on request
    // (encoded now if there is none yet). With a scene per browser: its scene's frame, null
    // until it has said hello.
    virtual std::shared_ptr<const std::string> frameForNewSession(std::uint64_t id) = 0;
    // Whether each browser has a scene of its own (its hello brings its width).
    virtual bool hasScenePerBrowser() const = 0;
    // The first screen a page is drawn with (see FirstScreen), handed to `done` once the
    // scene's screens have filled in; nothing when it cannot be drawn. `kept` names the scene
    // a reloading tab handed over (empty for none), `width` the window's width when the browser
    // told it (0 when not).
    virtual void firstScreen(std::string_view kept, double width,
                             std::function<void(std::optional<FirstScreen>)> done) = 0;
    // One console message with the log lines after `after` (at most logBatchSize of them);
    // `upTo` receives the last sequence it holds. Null when there is nothing newer.
    virtual std::shared_ptr<const std::string> logBatchAfter(std::uint64_t after, std::uint64_t& upTo) = 0;
    virtual std::uint64_t logStartForNewSession() const = 0;
    virtual std::uint64_t lastLogSequence() const = 0;
    // One input message from the browser of connection `id`, checked and applied to its
    // scene (or dropped with a warning line).
    virtual void handleInput(std::uint64_t id, std::string_view text) = 0;
    virtual void warn(const std::string& line) const = 0;
    // A refusal line: written at once the first time for an address and reason, then summed up.
    virtual void refused(const boost::asio::ip::address& from, std::string_view reason) = 0;

protected:
    ~SessionHost() = default;
};

}  // namespace web
