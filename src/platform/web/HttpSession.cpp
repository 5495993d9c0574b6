/*
 * Runs one browser connection as a loop: doRead() parses a request, handle() picks the answer,
 * send() writes it, and onWrite() either closes or goes back to doRead(). The pending read, write
 * or first-screen callback holds a shared pointer to the session, so it lives exactly as long as
 * work is outstanding, while the host is held weakly and locked again at each step. An idle timer
 * covers reading and writing, and closed_ makes callbacks that arrive late do nothing. Requests
 * pass the token check before any file is served, and a WebSocket handshake leaves the loop by
 * giving the socket away in upgrade().
 */
#include "platform/web/HttpSession.h"

#include "platform/runloop/RunLoop.h"
#include "platform/web/AccessPages.h"
#include "platform/web/AccessToken.h"
#include "platform/web/ServerOptions.h"
#include "platform/web/SessionHost.h"
#include "platform/web/StaticFiles.h"
#include "platform/web/WebSocketSession.h"

#include <boost/beast/websocket/rfc6455.hpp>

namespace web {

namespace http = boost::beast::http;

namespace {

// "/ws?x=1" gives "/ws". The result is a view into the target, so the request must outlive it.
std::string_view pathOf(std::string_view target) {
    auto q = target.find_first_of("?#");
    return q == std::string_view::npos ? target : target.substr(0, q);
}

// A refusal a person reads: one of the access pages, under its own policy (its style is
// inline, allowed by a nonce made for this response).
HttpSession::Response accessPage(const HttpSession::Request& request, http::status status,
                                 AccessPages::Page (*make)(std::string_view nonce)) {
    // The generated token's text is used only as the nonce of this one page; it grants no access.
    AccessPages::Page page = make(AccessToken::generate().text());
    HttpSession::Response response{status, request.version()};
    HttpSession::addSecurityHeaders(response);
    // Must follow addSecurityHeaders(): set() replaces the general policy written there, which has
    // no nonce and would block the page's inline style.
    response.set("Content-Security-Policy", page.contentSecurityPolicy);
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(page.html);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// Whether a page has the app's root element, where a first screen is drawn.
bool hasFirstScreenPlace(std::string_view page) { return page.find("<main id=\"app\"") != std::string_view::npos; }

// A Link header's value without its modulepreload entries.
std::string withoutModulePreload(std::string_view link) {
    // Entries are split at ", <", so a comma inside an entry's parameters does not cut it. For
    // "</a.js>; rel=modulepreload, </b.css>; rel=preload" the first entry is dropped, the prefix
    // is removed up to the second "<", and "</b.css>; rel=preload" is returned. When all entries
    // are dropped the result is empty, and the caller then sends no Link header.
    std::string out;
    while (!link.empty()) {
        auto comma = link.find(", <");
        std::string_view entry = link.substr(0, comma);
        if (entry.find("rel=modulepreload") == std::string_view::npos) {
            if (!out.empty()) out += ", ";
            out += entry;
        }
        if (comma == std::string_view::npos) break;
        link.remove_prefix(comma + 2);
    }
    return out;
}

}  // namespace

// Registration happens here and not in the constructor, because the host is given a shared pointer
// and none exists until construction is done. A socket whose peer has already gone yields no
// endpoint; peer_ then keeps its default and the first read reports the failure.
std::shared_ptr<HttpSession> HttpSession::create(const std::shared_ptr<SessionHost>& server,
                                                 boost::asio::ip::tcp::socket socket) {
    auto session = std::shared_ptr<HttpSession>(new HttpSession(server, std::move(socket)));
    boost::system::error_code ec;
    auto peer = session->socket_.remote_endpoint(ec);
    if (!ec) session->peer_ = peer.address();
    session->id_ = server->addHttpSession(session, session->peer_);
    return session;
}

HttpSession::HttpSession(const std::shared_ptr<SessionHost>& server, boost::asio::ip::tcp::socket socket)
    : server_(server), loop_(server->loop()), socket_(std::move(socket)) {}

// Covers a session that ends without close(). After close() or upgrade() the same id is removed a
// second time.
HttpSession::~HttpSession() {
    cancelIdleTimer();
    if (auto server = server_.lock()) server->removeHttpSession(id_);
}

void HttpSession::start() { doRead(); }

// May be called repeatedly and from inside callbacks: closed_ is set before anything else, so a
// nested call returns at once. Closing the socket ends a pending read or write with an error, and
// its handler then finds closed_ set. Shutdown errors are ignored because the peer may have gone
// first.
void HttpSession::close() {
    if (closed_) return;
    closed_ = true;
    cancelIdleTimer();
    if (auto server = server_.lock()) server->removeHttpSession(id_);
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void HttpSession::armIdleTimer() {
    cancelIdleTimer();
    auto server = server_.lock();
    if (!server) return;
    // The timer holds the session weakly, so a waiting timer does not keep a finished connection
    // alive. idleTimer_ is cleared before close(), which would otherwise cancel the timer that is
    // just firing.
    idleTimer_ = loop_.after(server->options().httpIdleTimeout, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->idleTimer_.reset();
            self->close();
        }
    });
}

void HttpSession::cancelIdleTimer() {
    if (idleTimer_) loop_.cancel(*idleTimer_);
    idleTimer_.reset();
}

void HttpSession::doRead() {
    auto server = server_.lock();
    if (!server || closed_) return;
    // A parser takes a single message, so each request gets a new one, with its limits set before
    // the read begins. buffer_ is kept across requests, since it may already hold the start of the
    // next one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server->options().maxHeaderBytes));
    parser_->body_limit(server->options().maxBodyBytes);
    // The read completes only when the whole message is in, so this limits the time for a full
    // request, headers and body, and not the gap between two packets.
    armIdleTimer();
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                         self->onRead(ec);
                     });
}

void HttpSession::onRead(const boost::system::error_code& ec) {
    cancelIdleTimer();
    if (closed_) return;
    if (ec == http::error::end_of_stream || ec == boost::asio::error::operation_aborted) return close();
    // There is no finished request to answer at this point, hence the null pointer. The connection
    // closes after both limit refusals because the rest of the oversized message is still unread
    // and would be taken for the next request.
    if (ec == http::error::header_limit) return send(plain(nullptr, http::status::request_header_fields_too_large, "Request headers too large\n"), true);
    if (ec == http::error::body_limit) return send(plain(nullptr, http::status::payload_too_large, "Request body too large\n"), true);
    // The test compares categories, so bad_target merely stands for Beast's HTTP errors as a
    // group. Socket errors such as a connection reset belong to another category and get no
    // answer.
    if (ec) {
        // A malformed request gets a plain refusal; a connection that simply went away is closed.
        if (ec.category() == http::make_error_code(http::error::bad_target).category())
            return send(plain(nullptr, http::status::bad_request, "Bad request\n"), true);
        return close();
    }
    handle(parser_->release());
}

// With a null request the answer is HTTP/1.1 (11) and does not keep the connection alive.
// prepare_payload() comes last because it derives Content-Length from the body.
HttpSession::Response HttpSession::plain(const Request* request, http::status status, std::string_view text) const {
    Response response{status, request ? request->version() : 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    addSecurityHeaders(response);
    response.body() = std::string(text);
    response.keep_alive(request ? request->keep_alive() : false);
    response.prepare_payload();
    return response;
}

// Extra sources are added after 'self'; a style source of 'sha256-…' gives "style-src 'self'
// 'sha256-…'", and an empty one leaves 'self' alone. default-src 'none' blocks every kind of load
// that has no directive of its own, so a new kind of resource in the client needs an entry here.
void HttpSession::addSecurityHeaders(Response& response, std::string_view scriptSources, std::string_view styleSources) {
    response.set(http::field::server, "Domivo");
    std::string scripts = "script-src 'self'";
    if (!scriptSources.empty()) scripts += " " + std::string(scriptSources);
    std::string styles = "style-src 'self'";
    if (!styleSources.empty()) styles += " " + std::string(styleSources);
    response.set("Content-Security-Policy",
                 "default-src 'none'; " + scripts + "; " + styles + "; img-src 'self' data:; "
                 "font-src 'self'; connect-src 'self'; manifest-src 'self'; base-uri 'none'; "
                 "form-action 'none'; frame-ancestors 'none'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
}

void HttpSession::handle(Request request) {
    auto server = server_.lock();
    if (!server) return close();
    // Done ahead of the upgrade branch so that a handshake reports its token as well. This only
    // reports; refusing is left to the checks further down and in upgrade().
    if (server->tokenRequired()) {
        std::string_view target(request.target().data(), request.target().size());
        std::string_view cookie(request[http::field::cookie].data(), request[http::field::cookie].size());
        if (server->hasValidToken(target, cookie)) server->tokenShown(id_);
    }
    // Has to precede the path and method checks: a handshake is itself a GET for /ws, and would
    // otherwise be told that the path is for WebSockets only.
    if (boost::beast::websocket::is_upgrade(request)) return upgrade(std::move(request));

    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto response = plain(&request, http::status::method_not_allowed, "Method not allowed\n");
        response.set(http::field::allow, "GET, HEAD");
        return send(std::move(response), !request.keep_alive());
    }
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = pathOf(target);
    if (path == "/ws")
        return send(plain(&request, http::status::upgrade_required, "WebSocket only\n"), !request.keep_alive());

    if (server->tokenRequired()) {
        std::string_view cookie(request[http::field::cookie].data(), request[http::field::cookie].size());
        if (auto offered = server->tokenFromQuery(target)) {
            // The cookie is left out on purpose: a wrong token in the address is refused even when
            // the browser also holds a valid cookie.
            if (!server->hasValidToken(target, {})) {
                server->refused(peer_, "refused a request with a wrong access token");
                return send(accessPage(request, http::status::forbidden, &AccessPages::wrongToken), !request.keep_alive());
            }
            // Keep the token in a cookie and take it out of the address bar.
            Response response{http::status::see_other, request.version()};
            addSecurityHeaders(response);
            // path has already lost its query, so the token is not carried into the new address.
            // The 303 makes the browser come back with a GET, which then passes on the cookie just
            // set.
            response.set(http::field::location, AccessPages::landingPath(path));
            response.set(http::field::set_cookie, server->tokenCookie());
            response.set(http::field::cache_control, "no-store");
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            return send(std::move(response), !request.keep_alive());
        }
        // No token was offered in the address here, so the cookie alone decides.
        if (!server->hasValidToken({}, cookie)) {
            server->refused(peer_, "refused a request without the access token");
            return send(accessPage(request, http::status::unauthorized, &AccessPages::needsAccessLink),
                        !request.keep_alive());
        }
    }

    // The joined client first (index.html naming it, and its files under hashed names), then
    // the folder's files as they are.
    if (auto built = server->files().built(target)) {
        // A page load: the page comes with its first screen drawn (a scene per browser only:
        // a mirrored source has no screen of a tab's own to draw).
        if ((path == "/" || path == "/index.html") && request.method() == http::verb::get && server->hasScenePerBrowser() &&
            hasFirstScreenPlace(built->body))
            return serveFirstScreen(std::move(request), std::move(built->body), std::move(built->etag),
                                    std::move(built->link), std::move(built->scriptSources));
        // Also reached by a HEAD for the page and by a page without the root element; these get
        // the stored page with its ETag, not a drawn one.
        return serveFile(request, std::move(built->body), built->contentType, built->etag, built->cacheControl,
                         built->link, built->scriptSources);
    }
    auto file = server->files().resolve(target);
    if (!file) return send(plain(&request, http::status::not_found, "Not found\n"), !request.keep_alive());
    // Always revalidate (cheap with the ETag), so a changed client is never served stale.
    if (request[http::field::if_none_match] == file->etag)
        return serveFile(request, std::nullopt, file->contentType, file->etag, "no-cache", {});
    // Read only once the ETag has failed to match, so revalidating an unchanged file never loads
    // its contents here.
    auto body = StaticFiles::read(file->path);
    if (!body) return send(plain(&request, http::status::internal_server_error, "Cannot read the file\n"), true);
    serveFile(request, std::move(*body), file->contentType, file->etag, "no-cache", {});
}

void HttpSession::serveFile(const Request& request, std::optional<std::string> body, const std::string& contentType,
                            const std::string& etag, std::string_view cacheControl, std::string_view link,
                            std::string_view scriptSources) {
    // A missing body means the caller has already matched the ETag. Otherwise the header must
    // equal the ETag as a whole; anything else gets the full answer.
    if (!body || request[http::field::if_none_match] == etag) {
        Response response{http::status::not_modified, request.version()};
        addSecurityHeaders(response, scriptSources);
        response.set(http::field::etag, etag);
        response.set(http::field::cache_control, std::string(cacheControl));
        response.keep_alive(request.keep_alive());
        return send(std::move(response), !request.keep_alive());
    }
    Response response{http::status::ok, request.version()};
    addSecurityHeaders(response, scriptSources);
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, std::string(cacheControl));
    response.set(http::field::etag, etag);
    if (!link.empty()) response.set(http::field::link, std::string(link));
    response.keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
        // A HEAD answer announces the size of the body but carries none. prepare_payload() would
        // count the empty body and announce 0.
        response.content_length(body->size());
    } else {
        response.body() = std::move(*body);
        response.prepare_payload();
    }
    send(std::move(response), !request.keep_alive());
}

// Returns the values in header order, duplicates included: for the name "a", "a=1; b=2;a=x=y"
// gives "1" and "x=y", as only the first "=" separates. Pieces without "=" are skipped. The views
// point into cookieHeader and must not outlive it.
std::vector<std::string_view> HttpSession::cookieValues(std::string_view cookieHeader, std::string_view name) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    std::vector<std::string_view> values;
    while (!cookieHeader.empty()) {
        auto semi = cookieHeader.find(';');
        std::string_view pair = trim(cookieHeader.substr(0, semi));
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) values.push_back(trim(pair.substr(eq + 1)));
        if (semi == std::string_view::npos) break;
        cookieHeader.remove_prefix(semi + 1);
    }
    return values;
}

// Only the first cookie of that name counts; if it is malformed, later ones are not tried. An
// empty result means that no scene was handed over.
std::string HttpSession::handedOverScene(std::string_view cookieHeader) {
    auto values = cookieValues(cookieHeader, sceneCookie);
    if (values.empty()) return {};
    std::string_view value = values.front();
    // A scene identifier: hex digits, nothing else (it is looked up, never echoed unchecked).
    bool valid = !value.empty() && value.size() <= 64;
    // The cast matters: isxdigit() is undefined for negative values, which bytes above 127 can be
    // where char is signed.
    for (char c : value)
        if (!std::isxdigit(static_cast<unsigned char>(c))) valid = false;
    return valid ? std::string(value) : std::string();
}

void HttpSession::serveFirstScreen(Request request, std::string index, std::string etag, std::string link,
                                   std::string scriptSources) {
    auto server = server_.lock();
    if (!server) return close();
    std::string_view cookie(request[http::field::cookie].data(), request[http::field::cookie].size());
    std::string kept = handedOverScene(cookie);
    // Keeps what the answer needs after this function has returned. It sits behind a shared
    // pointer so that the callback can be copied without copying the page.
    struct Held {
        Request request;
        std::string index, etag, link, scriptSources;
        bool handedOver;
    };
    auto held = std::make_shared<Held>(Held{std::move(request), std::move(index), std::move(etag), std::move(link),
                                            std::move(scriptSources), cookie.find(sceneCookie) != std::string_view::npos});
    // The session waits for the answer (no request is read meanwhile): the callback holds it.
    server->firstScreen(kept, 0, [self = shared_from_this(), held](std::optional<FirstScreen> first) {
        // The host may have closed the session during the wait. No idle timer runs meanwhile:
        // onRead() cancelled it and send() arms the next.
        if (self->closed_) return;
        const Request& request = held->request;
        // Without a screen, or when the page lacks a place for it, the stored page goes out with
        // its ETag and the client draws everything itself.
        auto page = first ? pageWithFirstScreen(held->index, first->markup, first->sceneId, first->kept) : std::nullopt;
        if (!page)
            return self->serveFile(request, std::move(held->index), "text/html; charset=utf-8", held->etag, "no-cache",
                                   held->link, held->scriptSources);
        Response response{http::status::ok, request.version()};
        // The policy must name the hash of the page's position rules, or the browser ignores that
        // <style> and the drawn rows lose their places.
        addSecurityHeaders(response, held->scriptSources, page->styleSource);
        response.set(http::field::content_type, "text/html; charset=utf-8");
        // The page names the tab's scene (a secret of the tab) and shows this moment's screen:
        // never kept by a cache.
        response.set(http::field::cache_control, "no-store");
        // The module is fetched as the page's own link says (preloaded, not compiled: it starts
        // once the drawn screen is painted), so the header announces the other files only.
        if (auto link = withoutModulePreload(held->link); !link.empty()) response.set(http::field::link, link);
        // The handed-over scene is taken: the cookie goes.
        if (held->handedOver)
            response.set(http::field::set_cookie, std::string(sceneCookie) + "=; Path=/; Max-Age=0; SameSite=Strict");
        response.keep_alive(request.keep_alive());
        response.body() = std::move(page->html);
        response.prepare_payload();
        self->send(std::move(response), !request.keep_alive());
    });
}

// All checks come before the socket is handed over, while a plain HTTP refusal can still be sent.
// Each refusal closes the connection.
void HttpSession::upgrade(Request request) {
    auto server = server_.lock();
    if (!server) return close();
    std::string_view target(request.target().data(), request.target().size());
    if (pathOf(target) != "/ws") return send(plain(&request, http::status::not_found, "Not found\n"), true);
    std::string_view host(request[http::field::host].data(), request[http::field::host].size());
    std::string_view origin(request[http::field::origin].data(), request[http::field::origin].size());
    // Browsers let a page from any site open a WebSocket here, and may attach this site's cookies,
    // so a valid cookie alone does not show that our own page is asking.
    if (!server->isOwnOrigin(host, origin)) {
        server->refused(peer_, "refused a WebSocket from another origin");
        return send(plain(&request, http::status::forbidden, "Forbidden origin\n"), true);
    }
    std::string_view cookie(request[http::field::cookie].data(), request[http::field::cookie].size());
    if (server->tokenRequired() && !server->hasValidToken(target, cookie)) {
        server->refused(peer_, "refused a WebSocket without the access token");
        return send(plain(&request, http::status::unauthorized, "Access token required\n"), true);
    }
    // The connection now belongs to the WebSocket session.
    closed_ = true;
    // With closed_ set, a later close() returns early and never touches the socket given away
    // below. Nothing new is started on this session, so it is destroyed once the read handler that
    // led here lets go of it.
    cancelIdleTimer();
    server->removeHttpSession(id_);
    WebSocketSession::create(server, std::move(socket_))->run(std::move(request));
}

void HttpSession::send(Response response, bool closeAfter) {
    if (closed_) return;
    // The write refers to the message until it completes, so it is kept in a member. One slot is
    // enough, because the next request is read only after onWrite() has cleared it.
    response_ = std::move(response);
    armIdleTimer();  // a browser that does not take the response is dropped as well
    http::async_write(socket_, *response_,
                      [self = shared_from_this(), closeAfter](const boost::system::error_code& ec, std::size_t) {
                          self->onWrite(ec, closeAfter);
                      });
}

// A failed write, including one cut off by the idle timer, ends the session; otherwise the loop
// goes on with the next request, part of which may already be in buffer_.
void HttpSession::onWrite(const boost::system::error_code& ec, bool closeAfter) {
    cancelIdleTimer();
    response_.reset();
    if (ec || closeAfter) return close();
    doRead();
}

}  // namespace web
