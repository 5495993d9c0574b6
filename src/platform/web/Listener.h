#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>

namespace web {

class SessionHost;

// Accepts connections and hands each one to a new HttpSession.
//
// It keeps one descriptor in reserve. When the process is out of descriptors, accepting
// fails and the connection would wait in the kernel's queue for good, so the listener
// gives up the reserve, accepts with it, and makes room by closing the connection not let
// in that has waited longest; when there is none, it closes the one it just accepted.
// Either way the reserve is taken back, and the queue keeps moving.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context& context, std::weak_ptr<SessionHost> server);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens; returns an error text when it cannot (and its code in `code`).
    std::optional<std::string> open(const boost::asio::ip::tcp::endpoint& endpoint,
                                    boost::system::error_code* code = nullptr);
    void run();
    void close();
    std::uint16_t port() const;

private:
    void doAccept();
    void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    // After accepting on the reserve: true when the reserve could be taken back.
    bool restoreReserve(SessionHost& server);
    bool openReserve();
    void closeReserve();

    boost::asio::ip::tcp::acceptor acceptor_;
    std::weak_ptr<SessionHost> server_;
    int reserve_ = -1;               // a descriptor held back for accepting when there are none left
    bool acceptingOnReserve_ = false;
};

}  // namespace web
