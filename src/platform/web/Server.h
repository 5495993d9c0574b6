#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/web/AccessToken.h"
#include "platform/web/PendingConnections.h"
#include "platform/web/RefusalLog.h"
#include "platform/web/SceneSet.h"
#include "platform/web/ListenAddress.h"
#include "platform/web/ServerOptions.h"
#include "platform/web/SessionHost.h"
#include "platform/web/StaticFiles.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oslog {
class Logger;
}

namespace web {

class FrameSource;
class Listener;
struct InputMessage;
class HttpSession;
class WebSocketSession;

// The web display: serves the browser client over HTTP and the screens over one WebSocket
// endpoint ("/ws").
//
// Made with a scene factory, each browser tab gets a scene of its own (its own window, its
// own navigation and width): the tab says hello with the identifier of the scene it had
// (kept in its session storage) and gets that scene back while it is kept (see SceneSet),
// or a new one; the server answers with the scene's identifier, then its frames. Made with
// one frame source, every browser mirrors that source.
//
// Runs on RunLoop::main() like everything else. After each loop turn in which the frame
// source reports a change, the frame is encoded once and the same text is handed to every
// session; a session that is still writing keeps only the latest frame. The console pane's
// lines (oslog::LogRing::shared()) are streamed to every session as they arrive.
class Server : public SessionHost, public std::enable_shared_from_this<Server> {
public:
    static std::shared_ptr<Server> create(ServerOptions options, std::shared_ptr<FrameSource> source);
    static std::shared_ptr<Server> create(ServerOptions options, SceneSet::Factory scenes);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Resolves the listen address (a host name stands for each of its addresses, all of
    // them this machine's), loads (or creates) the access token when one is required and
    // opens a listening socket on each address. Returns an error text when it cannot.
    std::optional<std::string> start();
    // Closes the listening socket and every connection. Also done by the destructor.
    void stop();

    const ServerOptions& options() const override { return options_; }
    // The port listened on (the one picked when options().port was 0).
    std::uint16_t port() const { return port_; }
    bool tokenRequired() const override;
    // The address to open in a browser; carries the access token when one is required,
    // so print it to the terminal only, never to a log channel.
    std::string url() const;

    // Encodes the current frame and sends it to every browser (the change handler does
    // this; main() may call it once after start-up).
    void broadcastFrame();

    // What has been sent: for tests and diagnostics.
    std::size_t sessionCount() const { return webSockets_.size(); }
    // HTTP connections open, and those of them not let in yet.
    std::size_t httpConnectionCount() const { return httpSessions_.size(); }
    std::size_t pendingConnectionCount() const { return pending_ ? pending_->size() : 0; }
    std::shared_ptr<const std::string> currentFrame() const { return frame_; }
    std::uint64_t framesEncoded() const { return framesEncoded_; }
    // The scenes made for browser tabs (null without a scene factory).
    const SceneSet* scenes() const { return scenes_.get(); }

private:
    // ---- SessionHost: what the listener and the sessions may ask (see SessionHost.h) ----
    runloop::RunLoop& loop() override { return loop_; }
    const StaticFiles& files() const override { return files_; }
    bool hasValidToken(std::string_view target, std::string_view cookieHeader) const override;
    bool isOwnOrigin(std::string_view host, std::string_view origin) const override;
    std::optional<std::string> tokenFromQuery(std::string_view target) const override;
    std::string tokenCookie() const override;
    std::uint64_t addHttpSession(const std::shared_ptr<HttpSession>& session, const boost::asio::ip::address& from) override;
    void removeHttpSession(std::uint64_t id) override;
    void tokenShown(std::uint64_t id) override;
    bool makeRoomForConnection() override;
    std::uint64_t addWebSocket(const std::shared_ptr<WebSocketSession>& session) override;
    void removeWebSocket(std::uint64_t id) override;
    std::shared_ptr<const std::string> frameForNewSession(std::uint64_t id) override;
    bool hasScenePerBrowser() const override { return scenes_ != nullptr; }
    void firstScreen(std::string_view kept, double width, std::function<void(std::optional<FirstScreen>)> done) override;
    std::shared_ptr<const std::string> logBatchAfter(std::uint64_t after, std::uint64_t& upTo) override;
    std::uint64_t logStartForNewSession() const override;
    std::uint64_t lastLogSequence() const override;
    void handleInput(std::uint64_t id, std::string_view text) override;
    void warn(const std::string& line) const override;
    void refused(const boost::asio::ip::address& from, std::string_view reason) override;

    Server(ServerOptions options, std::shared_ptr<FrameSource> source, SceneSet::Factory scenes);
    void onLogAppended();
    // A tab's hello: attaches its connection to its scene (kept or new) and starts its frames.
    void sayHello(std::uint64_t id, const InputMessage& message);
    // Encodes a scene's frame and sends it to the scene's connection when it changed.
    void sendSceneFrame(const std::string& sceneId);
    // Sends a new scene's first frame once the loop turns its making started have run (at
    // most `turnsLeft` more turns), so that a new tab gets its screens filled in at once.
    void sendFirstSceneFrame(const std::string& sceneId, int turnsLeft);
    // Runs `then` once the loop turns a new scene's making started have run (at most
    // `turnsLeft` more turns), or as soon as the scene has gone (not when the server has).
    void settle(const std::string& sceneId, int turnsLeft, std::function<void()> then);
    // The markup of a scene's current frame for a page, or nothing.
    std::optional<FirstScreen> drawFirstScreen(SceneSet::Scene& scene, bool kept);
    std::shared_ptr<WebSocketSession> webSocket(std::uint64_t id) const;
    void closeHttpSession(std::uint64_t id);

    ServerOptions options_;
    std::shared_ptr<FrameSource> source_;
    runloop::RunLoop& loop_;
    std::unique_ptr<SceneSet> scenes_;
    StaticFiles files_;
    std::unique_ptr<oslog::Logger> logger_;
    std::optional<AccessToken> token_;
    std::optional<ListenAddress> listen_;                // resolved by start()
    std::vector<std::shared_ptr<Listener>> listeners_;  // one per address
    std::uint16_t port_ = 0;
    bool running_ = false;

    std::uint64_t nextSessionId_ = 1;
    std::map<std::uint64_t, std::weak_ptr<HttpSession>> httpSessions_;
    std::map<std::uint64_t, std::weak_ptr<WebSocketSession>> webSockets_;
    std::optional<PendingConnections> pending_;  // while running
    std::unique_ptr<RefusalLog> refusals_;

    std::shared_ptr<const std::string> frame_;
    std::uint64_t framesEncoded_ = 0;

    // The log ring calls its observers on the appending thread; they only raise this flag
    // and post one task to the loop.
    std::shared_ptr<std::atomic<bool>> logPosted_;
    int logObserver_ = 0;
    struct LogBatch {
        std::uint64_t after = 0;
        std::uint64_t upTo = 0;
        std::uint64_t last = 0;  // the ring's last sequence when it was encoded
        std::shared_ptr<const std::string> text;
    } logCache_;
};

}  // namespace web
