#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>

namespace web {

class Server;

// Accepts connections and hands each one to a new HttpSession.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context& context, std::weak_ptr<Server> server);

    // Binds and listens; returns an error text when it cannot (and its code in `code`).
    std::optional<std::string> open(const boost::asio::ip::tcp::endpoint& endpoint,
                                    boost::system::error_code* code = nullptr);
    void run();
    void close();
    std::uint16_t port() const;

private:
    void doAccept();
    void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    std::weak_ptr<Server> server_;
};

}  // namespace web
