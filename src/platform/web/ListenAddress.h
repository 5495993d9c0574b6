#pragma once

#include "platform/base/Result.h"

#include <boost/asio/ip/address.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Where the display listens, from the text of --listen: an IP address as written, or a host
// name of this machine, which stands for every address it resolves to ("localhost" for
// 127.0.0.1 and ::1). A name is accepted only when each of its addresses is a loopback
// address or one of this machine's own, so a name can never make the display listen (or
// believe it listens) somewhere else.
class ListenAddress {
public:
    // How names are looked up and which addresses this machine has: the system's
    // (getaddrinfo, getifaddrs), or a test's.
    struct Resolver {
        // A name's addresses, or why it has none.
        std::function<base::Result<std::vector<boost::asio::ip::address>>(const std::string& name)> lookUp;
        std::function<std::vector<boost::asio::ip::address>()> machineAddresses;
        static Resolver system();
    };

    // Resolves `text`: answers the addresses, or why they cannot be listened on.
    static base::Result<ListenAddress> resolve(std::string_view text, const Resolver& resolver = Resolver::system());

    // Whether `text` could name a host at all: an IP address, or dot-separated labels of
    // letters, digits and hyphens. Checked without any lookup.
    static bool isWellFormed(std::string_view text);

    // The text as given on the command line.
    const std::string& text() const { return text_; }
    // Whether the text was an IP address rather than a name.
    bool isNumeric() const { return numeric_; }
    // The addresses to listen on, in the resolver's order, each once; never empty.
    const std::vector<boost::asio::ip::address>& addresses() const { return addresses_; }
    // True when every address is a loopback one: this machine alone is served.
    bool isLoopback() const;

private:
    std::string text_;
    bool numeric_ = false;
    std::vector<boost::asio::ip::address> addresses_;
};

}  // namespace web
