#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/web/SessionHost.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class SessionHost;

// One HTTP connection: serves the client's files, keep-alive, until it asks to become a
// WebSocket, which is then checked and handed to a WebSocketSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    static std::shared_ptr<HttpSession> create(const std::shared_ptr<SessionHost>& server,
                                               boost::asio::ip::tcp::socket socket);
    ~HttpSession();

    void start();
    void close();

    // The headers every response carries: a strict Content-Security-Policy and friends.
    // `scriptSources` are further sources the policy's script-src allows (the hashes of a
    // page's inline scripts), separated by spaces.
    // `styleSources` the same for style-src (the hash of a page's inline style).
    static void addSecurityHeaders(Response& response, std::string_view scriptSources = {},
                                   std::string_view styleSources = {});

    // The cookie a reloading page hands its scene over in (set by the client as the page
    // goes, read and cleared by the next load of the page).
    static constexpr std::string_view sceneCookie = "domivo_scene";
    // The scene named by that cookie in a Cookie header, or "" when there is none or it is
    // not of a scene identifier's form.
    static std::string handedOverScene(std::string_view cookieHeader);
    // The values of every cookie called `name` in a Cookie header, in order, blanks trimmed.
    static std::vector<std::string_view> cookieValues(std::string_view cookieHeader, std::string_view name);

private:
    HttpSession(const std::shared_ptr<SessionHost>& server, boost::asio::ip::tcp::socket socket);

    void doRead();
    void onRead(const boost::system::error_code& ec);
    void handle(Request request);
    void upgrade(Request request);
    // A file's response: 304 when `body` is absent or the browser holds this ETag already.
    void serveFile(const Request& request, std::optional<std::string> body, const std::string& contentType,
                   const std::string& etag, std::string_view cacheControl, std::string_view link,
                   std::string_view scriptSources = {});
    // index.html with the first screen of the scene it opens (or hands over) drawn in it.
    void serveFirstScreen(Request request, std::string index, std::string etag, std::string link,
                          std::string scriptSources);
    void send(Response response, bool closeAfter);
    void onWrite(const boost::system::error_code& ec, bool closeAfter);
    Response plain(const Request* request, boost::beast::http::status status, std::string_view text) const;
    void armIdleTimer();
    void cancelIdleTimer();

    std::weak_ptr<SessionHost> server_;
    runloop::RunLoop& loop_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<Response> response_;
    std::uint64_t id_ = 0;
    boost::asio::ip::address peer_;  // where the connection comes from, for the refusal lines
    std::optional<runloop::TimerId> idleTimer_;
    bool closed_ = false;
};

}  // namespace web
