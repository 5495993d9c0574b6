#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// How the web display listens and what it accepts. The defaults serve this machine only.
struct ServerOptions {
    static constexpr std::uint16_t defaultPort = 8470;

    // The address to listen on: an IP address, or a name of this machine (see
    // ListenAddress). Loopback (127.0.0.0/8, ::1, "localhost") serves this machine only;
    // any address beyond loopback serves the network and then requires the access token.
    std::string listenAddress = "127.0.0.1";
    // 0 picks a free port (tests); port() tells which one was taken.
    std::uint16_t port = defaultPort;

    // Where the access token is kept (created on first use, owner-only permissions).
    // Needed only when listening beyond loopback; main() puts it beside the database.
    std::filesystem::path tokenFile;
    // Requires the token on loopback as well (a machine shared with other users).
    bool requireTokenOnLoopback = false;

    // The browser client's files. Empty: resources::path("web").
    std::filesystem::path webRoot;

    // Log channel of the display's own warning lines (dropped input, refused connections).
    std::string logSubsystem = "domivo.web";
    std::string logCategory = "web";

    // Limits on what a browser may send.
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxBodyBytes = 4 * 1024;
    std::size_t maxMessageBytes = 16 * 1024;
    // Input messages per second per connection, with a burst allowance on top.
    double inputRatePerSecond = 120;
    double inputBurst = 240;

    // An HTTP connection with no complete request for this long is closed.
    std::chrono::milliseconds httpIdleTimeout{30'000};
    // A WebSocket is pinged after this long without traffic from the browser...
    std::chrono::milliseconds pingInterval{15'000};
    // ...and closed after this long without any (a browser answers pings by itself).
    std::chrono::milliseconds socketIdleTimeout{45'000};
    // A browser that leaves a write unread for this long is disconnected.
    std::chrono::milliseconds writeStallTimeout{10'000};
    // Connections not let in yet (no access token shown; without a token, not yet a
    // WebSocket) per source address and in all; over a cap the oldest of them is closed.
    // A total of 0 takes half the process's descriptor limit, keeping the other half for
    // browsers that have been let in.
    std::size_t maxPendingPerAddress = 32;
    std::size_t maxPendingConnections = 0;
    // Refusals are written once per source address and reason, then counted and summed up
    // in one line per interval; at most this many addresses and reasons are tracked apart.
    std::chrono::milliseconds refusalSummaryInterval{60'000};
    std::size_t refusalAddressesTracked = 64;
    // Log lines per console message; more are sent in further messages.
    std::size_t logBatchSize = 200;
    // Log lines a browser receives when it connects (the most recent ones).
    std::size_t logBacklog = 500;

    // A tab's scene stays this long after its connection went (a reload, a phone that lost
    // its network for a moment), then it is released; of the scenes waiting so, at most this
    // many are kept (the one that has waited longest goes first).
    std::chrono::milliseconds sceneKeepAlive{60'000};
    std::size_t maxDetachedScenes = 32;

    // True when listenAddress is, or resolves to, loopback addresses only (the token is
    // then not required).
    bool isLoopback() const;

    // Reads --listen ADDR and --port N from the command line and removes them from `args`,
    // leaving every other argument in place. Returns an error text for a missing or
    // malformed value.
    std::optional<std::string> consumeArguments(std::vector<std::string>& args);
};

}  // namespace web
