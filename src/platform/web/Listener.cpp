#include "platform/web/Listener.h"

#include "platform/web/HttpSession.h"
#include "platform/web/Server.h"

namespace web {

Listener::Listener(boost::asio::io_context& context, std::weak_ptr<Server> server)
    : acceptor_(context), server_(std::move(server)) {}

std::optional<std::string> Listener::open(const boost::asio::ip::tcp::endpoint& endpoint,
                                          boost::system::error_code* code) {
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (code) *code = ec;
    if (ec) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return "cannot listen on " + endpoint.address().to_string() + " port " + std::to_string(endpoint.port()) +
               ": " + ec.message();
    }
    return std::nullopt;
}

void Listener::run() { doAccept(); }

void Listener::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::uint16_t Listener::port() const {
    boost::system::error_code ec;
    auto endpoint = acceptor_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

void Listener::doAccept() {
    acceptor_.async_accept([self = shared_from_this()](const boost::system::error_code& ec,
                                                       boost::asio::ip::tcp::socket socket) {
        self->onAccept(ec, std::move(socket));
    });
}

void Listener::onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
    auto server = server_.lock();
    if (!server) return;
    if (!ec) {
        // Frames and input are small and interactive: send them at once, not after an ACK.
        boost::system::error_code ignored;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        HttpSession::create(server, std::move(socket))->start();
        doAccept();
        return;
    }
    // A failed accept (a connection reset before it was taken, too many open files) does
    // not stop the listener; it tries again a moment later rather than spinning.
    server->loop().after(std::chrono::milliseconds(50), [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->acceptor_.is_open()) self->doAccept();
    });
}

}  // namespace web
