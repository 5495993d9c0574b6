// The web display's edge, beyond what its own tests cover: requests that stop half-way,
// paths encoded in other ways, an oversized upgrade request, and the access token in the
// WebSocket's query, which must follow the same rules as over HTTP and never lift the
// origin check.
#include "../platform/web/WebTestSupport.h"

#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace webtest;

namespace {

// Every test gets a fresh directory and its own settings, and the server exists only once start()
// has run. The loop's clock is manual, so an idle timeout passes only when a test advances it.
class WebEdgeTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::filesystem::path dir;
    std::shared_ptr<FakeFrameSource> source = std::make_shared<FakeFrameSource>();
    std::shared_ptr<web::Server> server;
    // start() hands these to the server it creates, so a test that needs other limits changes them
    // before that call.
    web::ServerOptions options;

    void SetUp() override {
        oslog::setJournalEnabled(false);
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
        // `dir` is taken from it only afterwards.
        std::string templ = (std::filesystem::temp_directory_path() / "domivo-edge-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        std::filesystem::create_directories(dir / "web");
        std::ofstream(dir / "web" / "index.html") << "<!doctype html><title>Domivo</title>";
        // This file lies beside the web root, not in it; its text is what the path test looks for
        // in the answers.
        std::ofstream(dir / "secret.txt") << "outside";
        // Port 0 lets the system pick a free port, which is why host() asks the running server for
        // the number.
        options.port = 0;
        options.webRoot = dir / "web";
        options.tokenFile = dir / "state" / "web-token";
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
        // Handlers still queued after the stop run here, before the directory is removed.
        loop.runUntilIdle();
        std::filesystem::remove_all(dir);
    }
    void start() {
        server = web::Server::create(options, source);
        auto error = server->start();
        ASSERT_FALSE(error) << *error;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    // With `wait` false the exchange comes back unfinished, and the caller drives the loop and the
    // clock itself.
    std::shared_ptr<HttpExchange> exchange(const std::string& raw, bool wait = true) {
        auto e = std::make_shared<HttpExchange>(loop.context());
        e->start(server->port(), raw);
        if (wait) {
            EXPECT_TRUE(runUntil(loop, [&] { return e->finished; }));
        }
        return e;
    }
    // Returns on success and on refusal alike, so the caller has to look at `connected`.
    std::shared_ptr<SocketClient> socket(const std::string& target, std::string origin = {}) {
        auto c = std::make_shared<SocketClient>(loop.context());
        c->connect(server->port(), host(), origin.empty() ? "http://" + host() : origin, {}, target);
        EXPECT_TRUE(runUntil(loop, [&] { return c->connected || c->failed; }));
        return c;
    }
};

TEST_F(WebEdgeTest, PathsEncodedInOtherWaysStayInside) {
    start();
    const std::string absolute = (dir / "secret.txt").string();
    // `%252e` decodes to `%2e`, and only a second decoding makes it a dot; `%5c` is a backslash
    // and `%c0%ae` an overlong UTF-8 dot. The last three targets use the file's full path:
    // `absolute` starts with a slash, so `"/" + absolute` starts with two, and `%2F` spells the
    // second one encoded.
    for (const std::string& target : std::vector<std::string>{"/%252e%252e/secret.txt", "/..\\secret.txt", "/%5c..%5csecret.txt",
                               "/%c0%ae%c0%ae/secret.txt", "/.%2e/secret.txt", "/index.html/../../secret.txt",
                               absolute, "/" + absolute, "/%2F" + absolute.substr(1)}) {
        auto e = exchange("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(e->response) << target;
        EXPECT_EQ(e->response->result(), http::status::not_found) << target;
        EXPECT_EQ(e->response->body().find("outside"), std::string::npos) << target;
    }
}

TEST_F(WebEdgeTest, ARequestThatStopsHalfWayIsClosedAtTheIdleBound) {
    start();
    // Half a request line and header, then nothing; and one that trickles a byte at a time.
    auto half = exchange("GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\nX-Wait", /*wait=*/false);
    auto trickle = std::make_shared<HttpExchange>(loop.context());
    trickle->start(server->port(), "G");
    // The condition never holds, so this just runs the loop until its limit of 200 is used up,
    // letting the bytes arrive before the clock moves.
    runUntil(loop, [] { return false; }, 200);
    for (int i = 0; i < 3; ++i) {
        // Each byte follows the last after a third of the timeout, so a timer restarted by every
        // byte would never fire. Three such waits make about one timeout, and the fourth, after
        // the loop, brings the total to about four thirds.
        loop.advance(options.httpIdleTimeout / 3);
        asio::write(trickle->socket, asio::buffer(std::string("E")));
        runUntil(loop, [] { return false; }, 200);
    }
    loop.advance(options.httpIdleTimeout / 3);
    EXPECT_TRUE(runUntil(loop, [&] { return half->finished && trickle->finished; }));
    EXPECT_FALSE(half->response);
    EXPECT_FALSE(trickle->response) << "trickling bytes kept a connection past the bound";

    // A WebSocket upgrade that stops half-way goes the same way, and makes no session.
    auto upgrade = exchange("GET /ws HTTP/1.1\r\nHost: " + host() + "\r\nUpgrade: websocket\r\n", /*wait=*/false);
    // This connection opened after the earlier advances, so a whole timeout has to pass again; the
    // extra tenth takes the clock clearly beyond it.
    loop.advance(options.httpIdleTimeout + options.httpIdleTimeout / 10);
    EXPECT_TRUE(runUntil(loop, [&] { return upgrade->finished; }));
    EXPECT_EQ(server->sessionCount(), 0u);
}

TEST_F(WebEdgeTest, AnOversizedUpgradeRequestIsRefused) {
    // The 4000-byte cookie alone exceeds this limit, while the request is otherwise a complete
    // upgrade from the server's own origin.
    options.maxHeaderBytes = 1024;
    start();
    auto e = exchange("GET /ws HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: " + std::string(4000, 'c') + "\r\n\r\n");
    ASSERT_TRUE(e->response);
    EXPECT_EQ(e->response->result(), http::status::request_header_fields_too_large);
    EXPECT_EQ(server->sessionCount(), 0u);
}

TEST_F(WebEdgeTest, TheTokenInTheSocketsQueryFollowsTheHttpRules) {
    options.requireTokenOnLoopback = true;
    start();
    std::string token;
    std::ifstream(options.tokenFile) >> token;
    ASSERT_EQ(token.size(), 64u);
    struct Case {
        std::string target;
        std::string origin;  // empty: this server's own
        bool accepted;
    } cases[] = {
        {"/ws?token=" + token, "", true},
        {"/ws?token=" + std::string(64, '0'), "", false},
        {"/ws?token=" + token.substr(0, 63), "", false},
        {"/ws?token=", "", false},
        {"/ws?token=" + token, "http://evil.example", false},  // the token never lifts the origin check
    };
    for (const auto& c : cases) {
        auto client = socket(c.target, c.origin);
        EXPECT_EQ(client->connected, c.accepted) << c.target << " from " << c.origin;
    }
    // One case of the five is accepted, so a refused socket that left a session behind would raise
    // this count.
    EXPECT_EQ(server->sessionCount(), 1u);
    // The token travelled in the request target, so a log line quoting the target would reveal it.
    for (const auto& m : oslog::LogRing::shared().snapshot()) EXPECT_EQ(m.text.find(token), std::string::npos) << m.text;
}

}  // namespace
