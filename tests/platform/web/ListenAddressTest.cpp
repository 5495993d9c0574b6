#include "platform/web/ListenAddress.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using boost::asio::ip::address;
using boost::asio::ip::make_address;
using web::ListenAddress;

// A resolver that knows a few names, on a machine with a few addresses.
ListenAddress::Resolver fakeResolver() {
    static const std::map<std::string, std::vector<std::string>> names{
        {"localhost", {"127.0.0.1", "::1"}},
        {"thishost", {"192.168.1.20", "127.0.1.1"}},
        {"thishost.lan", {"fd00::2", "192.168.1.20", "192.168.1.20"}},
        {"linklocal", {"fe80::fc00:ff:fe00:1"}},
        {"elsewhere", {"203.0.113.7"}},
        {"partly", {"127.0.0.1", "203.0.113.7"}},
        {"nothing", {}},
    };
    ListenAddress::Resolver resolver;
    resolver.lookUp = [](const std::string& name) -> base::Result<std::vector<address>> {
        auto found = names.find(name);
        if (found == names.end()) return base::failure(std::string("Name or service not known"));
        std::vector<address> addresses;
        for (const auto& text : found->second) addresses.push_back(make_address(text));
        return addresses;
    };
    resolver.machineAddresses = [] {
        // The interface's link-local address carries its scope; the name's does not.
        auto linkLocal = make_address("fe80::fc00:ff:fe00:1").to_v6();
        linkLocal.scope_id(2);
        return std::vector<address>{make_address("127.0.0.1"), make_address("192.168.1.20"), make_address("fd00::2"),
                                    address(linkLocal)};
    };
    return resolver;
}

TEST(ListenAddressTest, ANameIsAcceptedOnlyWhenEachOfItsAddressesIsThisMachines) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;  // empty: refused
        bool loopback;
        std::string refusalMentions;
    } cases[] = {
        {"127.0.0.1", {"127.0.0.1"}, true, ""},
        {"::1", {"::1"}, true, ""},
        {"0.0.0.0", {"0.0.0.0"}, false, ""},
        {"192.0.2.9", {"192.0.2.9"}, false, ""},  // an address as written: binding it tells
        {"localhost", {"127.0.0.1", "::1"}, true, ""},
        {"thishost", {"192.168.1.20", "127.0.1.1"}, false, ""},
        {"thishost.lan", {"fd00::2", "192.168.1.20"}, false, ""},
        {"linklocal", {"fe80::fc00:ff:fe00:1"}, false, ""},
        {"elsewhere", {}, false, "203.0.113.7, which is not an address of this machine"},
        {"partly", {}, false, "203.0.113.7"},
        {"nothing", {}, false, "resolves to no IP address"},
        {"unknown.example", {}, false, "the name does not resolve (Name or service not known)"},
        {"my phone", {}, false, "neither an IP address nor a host name"},
        {"", {}, false, "neither an IP address nor a host name"},
    };
    const auto resolver = fakeResolver();
    for (const auto& c : cases) {
        auto resolved = ListenAddress::resolve(c.text, resolver);
        if (c.addresses.empty()) {
            ASSERT_FALSE(resolved) << c.text;
            const auto* refusal = &resolved.error();
            EXPECT_NE(refusal->find("\"" + c.text + "\""), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(c.refusalMentions), std::string::npos) << *refusal;
            continue;
        }
        ASSERT_TRUE(resolved) << c.text << ": " << resolved.error();
        const auto* listen = &*resolved;
        std::vector<std::string> got;
        for (const auto& a : listen->addresses()) got.push_back(a.to_string());
        EXPECT_EQ(got, c.addresses) << c.text;
        EXPECT_EQ(listen->isLoopback(), c.loopback) << c.text;
        EXPECT_EQ(listen->text(), c.text);
    }
}

TEST(ListenAddressTest, TheSystemResolverKnowsLocalhost) {
    auto resolved = ListenAddress::resolve("localhost");
    ASSERT_TRUE(resolved) << resolved.error();
    const auto* listen = &*resolved;
    EXPECT_FALSE(listen->isNumeric());
    EXPECT_TRUE(listen->isLoopback());
    EXPECT_FALSE(listen->addresses().empty());
}

}  // namespace
