#pragma once

// Loopback clients and a scripted frame source for the web display's tests. Everything
// runs on the test's manual-clock loop: a client starts an operation, and the test runs
// the loop (a bounded number of polls, never a sleep) until the result is in.

#include "platform/runloop/RunLoop.h"
#include "platform/web/FrameSource.h"
#include "platform/web/InputMessage.h"
#include "platform/web/Server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs the loop until `done` holds, polling at most `polls` times. Loopback traffic
// needs only a handful of polls; the bound keeps a broken test from hanging.
inline bool runUntil(runloop::RunLoop& loop, const std::function<bool()>& done, int polls = 200000) {
    for (int i = 0; i < polls; ++i) {
        if (done()) return true;
        loop.runUntilIdle();
    }
    return done();
}

// A frame source whose state is a JSON value the test sets; records the input it gets.
class FakeFrameSource : public web::FrameSource {
public:
    nlohmann::json state = {{"type", "frame"}, {"title", "Start"}};
    std::vector<nlohmann::json> inputs;
    int encodes = 0;
    std::optional<std::string> refuseWith;  // when set, every input is dropped with this reason
    std::function<void(const nlohmann::json&)> onInput;  // after an input is recorded

    std::string encodeFrame() override {
        ++encodes;
        return state.dump();
    }
    std::optional<std::string> applyInput(const web::InputMessage& message) override {
        if (refuseWith) return refuseWith;
        inputs.push_back(message.fields);
        if (onInput) onInput(message.fields);
        return std::nullopt;
    }
    void setChangeHandler(std::function<void()> changed) override { changed_ = std::move(changed); }
    // The address of what it shows (a scene's, for the browser's address bar).
    std::string path;
    std::string address() const override { return path; }

    // What the toolkit does after a turn that changed the screens.
    void change(nlohmann::json next) {
        state = std::move(next);
        if (changed_) changed_();
    }

private:
    std::function<void()> changed_;
};

// One HTTP exchange on its own connection: raw request text out, parsed response in.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
public:
    explicit HttpExchange(asio::io_context& context) : socket(context) {}

    tcp::socket socket;
    std::optional<http::response<http::string_body>> response;
    beast::error_code error;
    bool finished = false;

    void start(std::uint16_t port, std::string rawRequest) {
        request_ = std::move(rawRequest);
        socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->finish(ec);
            asio::async_write(self->socket, asio::buffer(self->request_),
                              [self]([[maybe_unused]] beast::error_code ec, std::size_t) {
                                  // The server may answer and close before it has read everything.
                                  self->readResponse();
                              });
        });
    }

private:
    void readResponse() {
        parser_.emplace();
        parser_->body_limit(64 * 1024 * 1024);
        http::async_read(socket, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->response = self->parser_->release();
            self->finish(ec);
        });
    }
    void finish(beast::error_code ec) {
        error = ec;
        finished = true;
    }

    std::string request_;
    beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::string_body>> parser_;
};

// A browser-like WebSocket client.
class SocketClient : public std::enable_shared_from_this<SocketClient> {
public:
    explicit SocketClient(asio::io_context& context) : ws(context) {}

    websocket::stream<tcp::socket> ws;
    bool connected = false;
    bool failed = false;
    bool closed = false;
    beast::error_code error;
    std::optional<http::status> refusal;  // the status of a refused upgrade
    std::vector<std::string> received;

    // Connects to ws://<host>/ws with the given Origin (none when empty) and Cookie.
    void connect(std::uint16_t port, std::string host, std::string origin, std::string cookie = {},
                 std::string target = "/ws", bool readAtOnce = true, int receiveBuffer = 0) {
        host_ = std::move(host);
        target_ = std::move(target);
        readAtOnce_ = readAtOnce;
        ws.read_message_max(128 * 1024 * 1024);
        ws.set_option(websocket::stream_base::decorator([origin, cookie](websocket::request_type& request) {
            if (!origin.empty()) request.set(http::field::origin, origin);
            if (!cookie.empty()) request.set(http::field::cookie, cookie);
        }));
        auto& socket = ws.next_layer();
        if (!socket.is_open()) socket.open(tcp::v4());  // a test may open it early, to hold its descriptor
        socket.set_option(tcp::no_delay(true));
        if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->fail(ec);
            self->ws.async_handshake(self->handshakeResponse_, self->host_, self->target_,
                                     [self](beast::error_code ec) {
                                         if (ec) {
                                             if (self->handshakeResponse_.result_int() != 0 &&
                                                 self->handshakeResponse_.result() != http::status::switching_protocols)
                                                 self->refusal = self->handshakeResponse_.result();
                                             return self->fail(ec);
                                         }
                                         self->connected = true;
                                         if (self->readAtOnce_) self->startReading();
                                     });
        });
    }

    void startReading() {
        if (reading_) return;
        reading_ = true;
        doRead();
    }

    void send(std::string text, bool binary = false) {
        outbox_.push_back({std::move(text), binary});
        if (!writing_) doWrite();
    }

    bool sendQueueEmpty() const { return outbox_.empty() && !writing_; }

    std::vector<nlohmann::json> messagesOfType(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (auto& text : received) {
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_object() && j.value("type", "") == type) out.push_back(j);
        }
        return out;
    }

private:
    void doRead() {
        ws.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->closed = true;
                self->error = ec;
                return;
            }
            self->received.push_back(beast::buffers_to_string(self->buffer_.data()));
            self->buffer_.consume(self->buffer_.size());
            self->doRead();
        });
    }
    void doWrite() {
        if (outbox_.empty()) return;
        writing_ = true;
        ws.binary(outbox_.front().second);
        ws.async_write(asio::buffer(outbox_.front().first), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            self->outbox_.pop_front();
            if (ec) {
                self->closed = true;
                self->error = ec;
                return;
            }
            self->doWrite();
        });
    }
    void fail(beast::error_code ec) {
        failed = true;
        error = ec;
    }

    std::string host_;
    std::string target_;
    bool readAtOnce_ = true;
    bool reading_ = false;
    bool writing_ = false;
    websocket::response_type handshakeResponse_;
    beast::flat_buffer buffer_;
    std::deque<std::pair<std::string, bool>> outbox_;  // a deque: the front stays put while it is written
};

// A connection that is made and then sends nothing, as a flood's are; it reads whatever the
// server sends and notices when the server closes it.
class IdleConnection : public std::enable_shared_from_this<IdleConnection> {
public:
    explicit IdleConnection(asio::io_context& context) : socket(context) {}

    tcp::socket socket;
    std::string received;
    bool closedByServer = false;

    // Takes the socket's descriptor now, from `from` (any 127.x.x.x address).
    void open(const std::string& from = "127.0.0.1") {
        socket.open(tcp::v4());
        socket.bind({asio::ip::make_address(from), 0});
    }
    // Connects at once: on loopback the kernel completes the handshake whether or not the
    // server has accepted yet. Optionally sends `text` (a request), then reads until closed.
    void connect(std::uint16_t port, const std::string& text = {}) {
        if (!socket.is_open()) open();
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        if (!text.empty()) asio::write(socket, asio::buffer(text));
        doRead();
    }

private:
    void doRead() {
        socket.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) {
                self->closedByServer = true;
                return;
            }
            self->received.append(self->chunk_, n);
            self->doRead();
        });
    }
    char chunk_[512];
};

inline std::size_t countClosed(const std::vector<std::shared_ptr<IdleConnection>>& connections) {
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                  [](const auto& c) { return c->closedByServer; }));
}

// Lowers this process's descriptor limit so that exactly `free` more descriptors can be
// opened (the gaps below the highest open one are filled first), and restores it after.
class DescriptorCeiling {
public:
    explicit DescriptorCeiling(int free) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            if (fd > highest) {
                ::close(fd);
                break;
            }
            plugs_.push_back(fd);
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + free);
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorCeiling() {
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : plugs_) ::close(fd);
    }
    DescriptorCeiling(const DescriptorCeiling&) = delete;
    DescriptorCeiling& operator=(const DescriptorCeiling&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    std::vector<int> plugs_;
    bool ok_ = false;
};

}  // namespace webtest
