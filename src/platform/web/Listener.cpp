#include "platform/web/Listener.h"

#include "platform/runloop/RunLoop.h"
#include "platform/web/HttpSession.h"
#include "platform/web/ServerOptions.h"
#include "platform/web/SessionHost.h"
#include "platform/web/StaticFiles.h"

#include <fcntl.h>
#include <unistd.h>

namespace web {

Listener::Listener(boost::asio::io_context& context, std::weak_ptr<SessionHost> server)
    : acceptor_(context), server_(std::move(server)) {}

Listener::~Listener() { closeReserve(); }

bool Listener::openReserve() {
    if (reserve_ < 0) reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return reserve_ >= 0;
}

void Listener::closeReserve() {
    if (reserve_ >= 0) ::close(reserve_);
    reserve_ = -1;
}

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
    openReserve();
    return std::nullopt;
}

void Listener::run() { doAccept(); }

void Listener::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    closeReserve();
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
        if (acceptingOnReserve_ && !restoreReserve(*server)) {
            // Nothing to make room with: this connection cannot be served.
            boost::system::error_code ignored;
            auto peer = socket.remote_endpoint(ignored);
            socket.close(ignored);
            openReserve();
            server->refused(peer.address(), "refused a connection: out of file descriptors");
            doAccept();
            return;
        }
        // Frames and input are small and interactive: send them at once, not after an ACK.
        boost::system::error_code ignored;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        HttpSession::create(server, std::move(socket))->start();
        doAccept();
        return;
    }
    const bool wasOnReserve = acceptingOnReserve_;
    acceptingOnReserve_ = false;
    const bool outOfDescriptors = ec == boost::asio::error::no_descriptors ||
                                  ec == boost::system::errc::too_many_files_open_in_system;
    if (outOfDescriptors && !wasOnReserve && reserve_ >= 0) {
        closeReserve();
        acceptingOnReserve_ = true;
        doAccept();
        return;
    }
    openReserve();  // given up for an accept that failed all the same
    // Any other failed accept (a connection reset before it was taken, no reserve to fall
    // back on) does not stop the listener; it tries again a moment later rather than spinning.
    server->loop().after(std::chrono::milliseconds(50), [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->acceptor_.is_open()) self->doAccept();
    });
}

bool Listener::restoreReserve(SessionHost& server) {
    acceptingOnReserve_ = false;
    server.makeRoomForConnection();
    return openReserve();
}

}  // namespace web
