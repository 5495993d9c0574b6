#include "platform/web/ListenAddress.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace web {

namespace {

using boost::asio::ip::address;

// The address a socket address holds (IPv4 or IPv6), without the IPv6 scope: a name's
// address and an interface's are the same address whatever scope each was given.
std::optional<address> addressOf(const sockaddr* socketAddress) {
    if (!socketAddress) return std::nullopt;
    if (socketAddress->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(socketAddress);
        boost::asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
        return address(boost::asio::ip::address_v4(bytes));
    }
    if (socketAddress->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(socketAddress);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
        return address(boost::asio::ip::address_v6(bytes));
    }
    return std::nullopt;
}

std::vector<address> interfaceAddresses() {
    std::vector<address> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (auto one = addressOf(a->ifa_addr)) found.push_back(*one);
    ::freeifaddrs(list);
    return found;
}

bool sameAddress(const address& a, const address& b) {
    if (a.is_v4() && b.is_v4()) return a.to_v4() == b.to_v4();
    if (a.is_v6() && b.is_v6()) return a.to_v6().to_bytes() == b.to_v6().to_bytes();
    return false;
}

}  // namespace

ListenAddress::Resolver ListenAddress::Resolver::system() {
    Resolver resolver;
    resolver.lookUp = [](const std::string& name) -> base::Result<std::vector<address>> {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* results = nullptr;
        if (int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &results); status != 0)
            return base::failure(std::string(::gai_strerror(status)));
        std::vector<address> found;
        for (addrinfo* r = results; r; r = r->ai_next)
            if (auto a = addressOf(r->ai_addr)) found.push_back(*a);
        ::freeaddrinfo(results);
        return found;
    };
    resolver.machineAddresses = interfaceAddresses;
    return resolver;
}

bool ListenAddress::isWellFormed(std::string_view text) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(text), ec);
    if (!ec) return true;
    if (text.empty() || text.size() > 253) return false;
    std::size_t labelLength = 0;
    for (char c : text) {
        if (c == '.') {
            if (labelLength == 0) return false;
            labelLength = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            if (++labelLength > 63) return false;
        } else {
            return false;
        }
    }
    return true;
}

base::Result<ListenAddress> ListenAddress::resolve(std::string_view text, const Resolver& resolver) {
    ListenAddress result;
    result.text_ = std::string(text);
    const std::string quoted = "\"" + result.text_ + "\"";
    boost::system::error_code ec;
    auto literal = boost::asio::ip::make_address(result.text_, ec);
    if (!ec) {
        result.numeric_ = true;
        result.addresses_ = {literal};
        return result;
    }
    if (!isWellFormed(text)) return base::failure("cannot listen on " + quoted + ": it is neither an IP address nor a host name");

    auto looked = resolver.lookUp(result.text_);
    if (!looked) return base::failure("cannot listen on " + quoted + ": the name does not resolve (" + looked.error() + ")");
    const auto local = resolver.machineAddresses();
    for (const auto& a : *looked) {
        bool ours = a.is_loopback() ||
                    std::any_of(local.begin(), local.end(), [&](const address& l) { return sameAddress(a, l); });
        if (!ours) {
            return base::failure("cannot listen on " + quoted + ": it resolves to " + a.to_string() +
                                 ", which is not an address of this machine");
        }
        if (std::none_of(result.addresses_.begin(), result.addresses_.end(),
                         [&](const address& kept) { return sameAddress(a, kept); }))
            result.addresses_.push_back(a);
    }
    if (result.addresses_.empty()) return base::failure("cannot listen on " + quoted + ": the name resolves to no IP address");
    return result;
}

bool ListenAddress::isLoopback() const {
    return std::all_of(addresses_.begin(), addresses_.end(), [](const address& a) { return a.is_loopback(); });
}

}  // namespace web
