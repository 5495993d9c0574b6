#include "platform/web/ServerOptions.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace web {

bool ServerOptions::isLoopback() const {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(listenAddress, ec);
    return !ec && address.is_loopback();
}

std::optional<std::string> ServerOptions::consumeArguments(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    rest.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg != "--listen" && arg != "--port") {
            rest.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--listen") {
            std::string address = value == "localhost" ? std::string("127.0.0.1") : value;
            boost::system::error_code ec;
            boost::asio::ip::make_address(address, ec);
            if (ec) return "--listen needs an IP address, not \"" + value + "\"";
            listenAddress = address;
        } else {
            unsigned number = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (ec != std::errc() || end != value.data() + value.size() || number > 65535)
                return "--port needs a number from 0 to 65535, not \"" + value + "\"";
            port = static_cast<std::uint16_t>(number);
        }
    }
    args = std::move(rest);
    return std::nullopt;
}

}  // namespace web
