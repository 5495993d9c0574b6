#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/web/FrameDiff.h"
#include "platform/web/RateLimiter.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace web {

class SessionHost;

// One browser's WebSocket: frames and console lines out, input messages in.
//
// Frames travel as differences against the frame this browser acknowledged last (see
// FrameHistory); acknowledgements ("ack") and requests for a whole frame ("resync", within
// the input allowance) are answered here and never reach the window. A browser that gives its width in the socket's
// address (/ws?width=N) gets its first frame only once that width is applied, so the
// first frame it draws is laid out for it.
//
// At most one write is in flight. While it is, a newer frame replaces the one waiting
// (a slow browser skips frames, it never builds up a queue); console lines wait in the
// log ring and are sent from where this browser left off. A browser that leaves a write
// unread past the stall bound, or goes silent past the idle bound, is disconnected.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    static std::shared_ptr<WebSocketSession> create(const std::shared_ptr<SessionHost>& server,
                                                    boost::asio::ip::tcp::socket socket);
    ~WebSocketSession();

    // Completes the upgrade of `request`.
    void run(Request request);

    // Makes `frame` the next one this browser gets, replacing any that waits.
    void sendFrame(std::shared_ptr<const std::string> frame);
    // Sends `message` before any frame that waits (messages are never skipped).
    void sendMessage(std::shared_ptr<const std::string> message);
    // New console lines are in the log ring.
    void logAppended();
    void close();

    // For tests: frames handed to this session that were replaced before they were written.
    std::uint64_t framesSkipped() const { return framesSkipped_; }
    const FrameHistory& frameHistory() const { return history_; }

private:
    WebSocketSession(const std::shared_ptr<SessionHost>& server, boost::asio::ip::tcp::socket socket);

    void onAccept(const boost::system::error_code& ec);
    void doRead();
    void onRead(const boost::system::error_code& ec, std::size_t bytes);
    void doWrite();
    void onWrite(const boost::system::error_code& ec);
    void onTick();
    // Answers an acknowledgement or a resync request; false for any other message.
    bool takeFrameControl(std::string_view text);

    std::weak_ptr<SessionHost> server_;
    runloop::RunLoop& loop_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::uint64_t id_ = 0;
    bool open_ = false;
    bool closed_ = false;

    std::deque<std::shared_ptr<const std::string>> messages_;  // to write before frames
    std::shared_ptr<const std::string> pending_;   // the latest frame not yet written
    std::shared_ptr<const std::string> inFlight_;  // what is being written now
    bool writing_ = false;
    bool lastWasFrame_ = false;
    std::uint64_t logSentUpTo_ = 0;
    std::uint64_t framesSkipped_ = 0;
    FrameHistory history_;
    std::optional<int> firstWidth_;  // from the socket's address
    bool waitingForWidth_ = false;   // no frame goes until the width is applied
    std::optional<std::string> helloInAddress_;  // the hello the socket's address gave, as a message

    RateLimiter limiter_;
    bool overLimit_ = false;  // warned once until the browser slows down
    runloop::TimePoint lastHeard_{};
    runloop::TimePoint writeStarted_{};
    bool pinging_ = false;
    std::optional<runloop::TimerId> tick_;
};

}  // namespace web
