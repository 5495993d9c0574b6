/*
 * Runs a web server and its clients in one process, on one run loop with a hand-moved clock, and
 * checks what travels between them over real loopback sockets. The fixture lays out a temporary
 * client folder; a test adjusts the options, starts the server, then turns the loop until a client
 * has what it waits for. Timeouts are reached by advancing the clock, so they cost no waiting.
 * Frames come from a fake source that also records the input browsers send, and the process-wide
 * log ring shows what the server logged. Options must be set before the start, since the server is
 * made from them there.
 */
#include "WebTestSupport.h"

#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

using namespace webtest;

namespace {

// Members are destroyed in reverse order, so the loop, declared first, outlives the scope, the
// source and the server that use it. Keep it first when adding members.
class ServerTest : public ::testing::Test {
protected:
    // With a manual clock, time stands still while the loop turns and moves when a test calls
    // advance. A timeout can therefore not fire by chance on a slow machine.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::filesystem::path dir;
    std::shared_ptr<FakeFrameSource> source = std::make_shared<FakeFrameSource>();
    // Null until start() has run, which TearDown has to allow for.
    std::shared_ptr<web::Server> server;
    // Changing these after start() does not restart the server; a test that needs other options
    // for a second server creates that server itself.
    web::ServerOptions options;

    void SetUp() override {
        // Log lines still reach the shared log ring with the journal off, and the log tests below
        // read them from there.
        oslog::setJournalEnabled(false);
        // mkdtemp writes the folder's final name over the six X characters, so it needs a buffer
        // it may change, and the string holds the real name afterwards.
        std::string templ = (std::filesystem::temp_directory_path() / "domivo-web-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        std::filesystem::create_directories(dir / "web");
        write(dir / "web" / "index.html", "<!doctype html><title>Domivo</title>");
        write(dir / "web" / "app.js", "export const x = 1;");
        write(dir / "web" / "style.css", "body{}");
        // Lies beside the served folder, not in it. Its text is what the test on paths outside the
        // folder looks for in the answers.
        write(dir / "secret.txt", "outside");
        // Port 0 has the system pick a free port, so test runs side by side do not collide. The
        // number picked is read back with server->port().
        options.port = 0;
        options.webRoot = dir / "web";
        // The state folder is not made here: the server has to create it when it writes a token,
        // and the loopback test checks that no token file appears.
        options.tokenFile = dir / "state" / "web-token";
    }

    void TearDown() override {
        // The server is missing if a test failed before starting it. Stopping comes first, then
        // the loop runs dry so that work the stop left queued is done while the folder and the
        // source still exist.
        if (server) server->stop();
        server.reset();
        loop.runUntilIdle();
        std::filesystem::remove_all(dir);
    }

    // Replaces what the file held. The temporary stream closes at the end of the statement, so the
    // text is on disk on return; tests rely on that when they change a file under a running
    // server.
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Creates and starts the server from the options as they stand now. A failed assertion in here
    // ends this helper, not the test that called it.
    void start() {
        server = web::Server::create(options, source);
        auto error = server->start();
        ASSERT_FALSE(error) << *error;
        ASSERT_NE(server->port(), 0);
    }

    std::string ownOrigin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
    std::string ownHost() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // Sends the text as it stands and turns the loop until the exchange is over. The response
    // stays empty when the server closes without answering, so callers check it before reading it.
    std::shared_ptr<HttpExchange> exchange(const std::string& raw) {
        auto e = std::make_shared<HttpExchange>(loop.context());
        e->start(server->port(), raw);
        EXPECT_TRUE(runUntil(loop, [&] { return e->finished; }));
        return e;
    }

    // The target goes in unescaped, which lets tests send odd paths. Extra headers stand in the
    // middle of the head, so each one must bring its own line end; without it, it would run into
    // the Connection header.
    std::shared_ptr<HttpExchange> get(const std::string& target, const std::string& extraHeaders = {}) {
        return exchange("GET " + target + " HTTP/1.1\r\nHost: " + ownHost() + "\r\n" + extraHeaders +
                        "Connection: close\r\n\r\n");
    }

    // An empty origin or host stands for this server's own, and the origin "-" for sending none.
    // Returns once the handshake has succeeded or failed; which of the two is left to the caller,
    // since many tests expect a refusal.
    std::shared_ptr<SocketClient> openSocket(std::string origin = "", std::string cookie = {}, std::string host = {},
                                             bool readAtOnce = true, int receiveBuffer = 0) {
        auto c = std::make_shared<SocketClient>(loop.context());
        c->connect(server->port(), host.empty() ? ownHost() : host, origin == "-" ? "" : origin.empty() ? ownOrigin() : origin,
                   cookie, "/ws", readAtOnce, receiveBuffer);
        EXPECT_TRUE(runUntil(loop, [&] { return c->connected || c->failed; }));
        return c;
    }

    // Reading by word leaves out a line end after the token. If there is no file the result is
    // empty, so tests of the token read it after the start.
    std::string tokenText() const {
        std::ifstream in(options.tokenFile);
        std::string t;
        in >> t;
        return t;
    }
};

// ---- static files ----

TEST_F(ServerTest, ServesTheClientWithItsContentTypeAndStrictHeaders) {
    start();
    // The last case has a query, which must play no part in finding the file or its type:
    // "/style.css?v=2" is style.css.
    struct Case {
        std::string target;
        std::string type;
    } cases[] = {{"/", "text/html; charset=utf-8"},
                 {"/index.html", "text/html; charset=utf-8"},
                 {"/app.js", "text/javascript; charset=utf-8"},
                 {"/style.css?v=2", "text/css; charset=utf-8"}};
    for (auto& c : cases) {
        auto e = get(c.target);
        ASSERT_TRUE(e->response) << c.target;
        auto& r = *e->response;
        EXPECT_EQ(r.result(), http::status::ok) << c.target;
        EXPECT_EQ(r[http::field::content_type], c.type) << c.target;
        std::string csp(r["Content-Security-Policy"]);
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
        EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
        // This directive does not fall back to default-src, so 'none' there would not stop other
        // sites from framing the page. It has to be named on its own.
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(r["X-Content-Type-Options"], "nosniff");
        // A browser may keep the file but has to ask again before using it, which is what the ETag
        // in the next test is for.
        EXPECT_EQ(r[http::field::cache_control], "no-cache");
    }
}

TEST_F(ServerTest, RevalidatesWithTheEtagAndRefusesOtherMethods) {
    start();
    auto first = get("/app.js");
    ASSERT_TRUE(first->response);
    std::string etag(first->response->at(http::field::etag));
    // The tag goes back exactly as it came, quotes included, since the comparison is with the
    // whole header value.
    auto again = get("/app.js", "If-None-Match: " + etag + "\r\n");
    ASSERT_TRUE(again->response);
    EXPECT_EQ(again->response->result(), http::status::not_modified);
    EXPECT_TRUE(again->response->body().empty());

    // The two bytes of body match the declared length, so the request is well formed and the
    // method is what gets it refused.
    auto post = exchange("POST /app.js HTTP/1.1\r\nHost: " + ownHost() + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    ASSERT_TRUE(post->response);
    EXPECT_EQ(post->response->result(), http::status::method_not_allowed);
}

// The page names its stylesheets and modules joined into one file each under a name that
// changes with the content: those are kept by a browser for good, the page is revalidated.
TEST_F(ServerTest, TheClientIsJoinedUnderHashedNamesKeptForGoodAndThePageIsRevalidated) {
    // One of each kind the joining handles differently: a classic script, a style sheet and a
    // module. Written before the start so that the first page served already has them.
    write(dir / "web" / "index.html",
          "<!doctype html><script src=\"boot.js\"></script>"
          "<link rel=\"stylesheet\" href=\"style.css\"><script type=\"module\" src=\"app.js\"></script>");
    write(dir / "web" / "boot.js", "abc");
    start();
    // The name must be "client." with sixteen lower-case hex digits. The group leaves out the
    // quotes, so the match can be turned into a request path.
    const std::regex named(R"(src="(/?client\.[0-9a-f]{16}\.js)\")");
    auto scriptOf = [&](const std::string& page) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(page, m, named)) << page;
        // Without a match there is no first group to read. The stand-by path names no file, so the
        // later checks fail plainly on it.
        return m.size() > 1 ? "/" + m[1].str() : std::string("/none");
    };
    auto page = get("/");
    ASSERT_TRUE(page->response);
    EXPECT_EQ(page->response->result(), http::status::ok);
    EXPECT_EQ(page->response->at(http::field::cache_control), "no-cache");
    std::string script = scriptOf(page->response->body());
    // The header lets a browser fetch the module before it has read the page. It must name the
    // same file as the page does, or the browser would load a file it has no use for.
    EXPECT_NE(std::string(page->response->at(http::field::link)).find("<" + script + ">; rel=modulepreload"),
              std::string::npos);
    std::string pageTag(page->response->at(http::field::etag));
    auto samePage = get("/", "If-None-Match: " + pageTag + "\r\n");
    ASSERT_TRUE(samePage->response);
    EXPECT_EQ(samePage->response->result(), http::status::not_modified);
    // The classic script stands inline, allowed by its hash (SHA-256 of "abc") alone, in the
    // page's policy whether the page is sent or only revalidated.
    EXPECT_NE(page->response->body().find("<script>abc</script>"), std::string::npos) << page->response->body();
    // The semicolon right after the hash is part of the search, which proves that nothing else
    // follows in the list of allowed scripts.
    const std::string allowed = "script-src 'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='; ";
    EXPECT_NE(std::string(page->response->at("Content-Security-Policy")).find(allowed), std::string::npos);
    EXPECT_NE(std::string(samePage->response->at("Content-Security-Policy")).find(allowed), std::string::npos);

    auto code = get(script);
    ASSERT_TRUE(code->response);
    EXPECT_EQ(code->response->result(), http::status::ok);
    EXPECT_EQ(code->response->at(http::field::content_type), "text/javascript; charset=utf-8");
    // 31536000 seconds are 365 days of 86400 seconds. Immutable spares even the check on a reload,
    // which is right as long as changed content gets another name; private keeps shared caches
    // from storing it.
    EXPECT_EQ(code->response->at(http::field::cache_control), "private, max-age=31536000, immutable");
    // The word export is left out of the search, so the test holds whether or not joining the
    // modules keeps it.
    EXPECT_NE(code->response->body().find("const x = 1;"), std::string::npos);
    EXPECT_NE(std::string(code->response->at("Content-Security-Policy")).find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(std::string(code->response->at("Content-Security-Policy")).find("sha256"), std::string::npos);
    auto sameCode = get(script, "If-None-Match: " + std::string(code->response->at(http::field::etag)) + "\r\n");
    ASSERT_TRUE(sameCode->response);
    EXPECT_EQ(sameCode->response->result(), http::status::not_modified);

    // A changed module: the page names a new file at once, and a page read just before the
    // change still gets the file it names.
    write(dir / "web" / "app.js", "export const x = 22;");
    // The page's own file has not changed, only the module it names. The old tag must still fail
    // to match, or a browser would keep a page that points at the old script.
    auto changed = get("/", "If-None-Match: " + pageTag + "\r\n");
    ASSERT_TRUE(changed->response);
    EXPECT_EQ(changed->response->result(), http::status::ok);
    std::string newScript = scriptOf(changed->response->body());
    EXPECT_NE(newScript, script);
    auto newCode = get(newScript);
    ASSERT_TRUE(newCode->response);
    EXPECT_NE(newCode->response->body().find("const x = 22;"), std::string::npos);
    // The old text is no longer on disk at this point, so the server must have kept the joined
    // file it made earlier.
    auto oldCode = get(script);
    ASSERT_TRUE(oldCode->response);
    EXPECT_EQ(oldCode->response->result(), http::status::ok);
    // A name of the right shape is not enough: it has to be one the server has made.
    auto made = get("/client.0123456789abcdef.js");
    ASSERT_TRUE(made->response);
    EXPECT_EQ(made->response->result(), http::status::not_found);

    // The separate files are still there, revalidated as before.
    auto source = get("/app.js");
    ASSERT_TRUE(source->response);
    EXPECT_EQ(source->response->at(http::field::cache_control), "no-cache");
}

// With the token required, the joined files need it like every other file.
TEST_F(ServerTest, TheJoinedClientNeedsTheTokenToo) {
    write(dir / "web" / "index.html", "<!doctype html><script type=\"module\" src=\"app.js\"></script>");
    options.requireTokenOnLoopback = true;
    start();
    // Built after the start because the token file does not exist before it.
    const std::string cookie = "Cookie: domivo_token=" + tokenText() + "\r\n";
    auto page = get("/", cookie);
    ASSERT_TRUE(page->response);
    std::smatch m;
    // A reference, not a copy for convenience: the match keeps iterators into this text and is
    // read again below, so the page must stay alive as long as the match is used.
    const std::string& body = page->response->body();
    ASSERT_TRUE(std::regex_search(body, m, std::regex(R"(client\.[0-9a-f]{16}\.js)"))) << body;
    // The file is asked for by its exact name, which shows that knowing the name does not replace
    // the token.
    auto without = get("/" + m[0].str());
    ASSERT_TRUE(without->response);
    EXPECT_EQ(without->response->result(), http::status::unauthorized);
    auto with = get("/" + m[0].str(), cookie);
    ASSERT_TRUE(with->response);
    EXPECT_EQ(with->response->result(), http::status::ok);
}

TEST_F(ServerTest, NothingOutsideTheClientFolderIsServed) {
    start();
    // By name this path lies inside the served folder, and it leaves it once the link is followed.
    // A check of the path's text alone would let it through.
    std::filesystem::create_symlink(dir / "secret.txt", dir / "web" / "link.txt");
    // Covers steps upward written plainly and percent-encoded in both letter cases, a doubled
    // slash, an encoded zero byte, targets without a leading slash and a detour through the
    // socket's path. "/./app.js" names a file that exists and is still not found, as paths are not
    // tidied up first.
    for (std::string target : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2E%2E%2Fsecret.txt",
                               "//etc/passwd", "/./app.js", "/missing.js", "/link.txt", "secret.txt",
                               "http://evil.example/../secret.txt", "/app.js%00", "/ws/../secret.txt"}) {
        auto e = get(target);
        ASSERT_TRUE(e->response) << target;
        EXPECT_EQ(e->response->result(), http::status::not_found) << target;
        EXPECT_EQ(e->response->body().find("outside"), std::string::npos) << target;
    }
}

// ---- limits ----

TEST_F(ServerTest, OversizeHeadersAndBodiesAreRefusedAndServingGoesOn) {
    // Small limits keep the requests short: the filler of 4000 bytes is over the 1024 for headers,
    // and the body of 1000 is over the 64 for bodies.
    options.maxHeaderBytes = 1024;
    options.maxBodyBytes = 64;
    start();
    auto bigHeader = exchange("GET / HTTP/1.1\r\nHost: " + ownHost() + "\r\nX-Filler: " + std::string(4000, 'a') + "\r\n\r\n");
    ASSERT_TRUE(bigHeader->response);
    EXPECT_EQ(bigHeader->response->result(), http::status::request_header_fields_too_large);

    // The head of this request is within its limit, so the answer is about the body.
    auto bigBody = exchange("POST / HTTP/1.1\r\nHost: " + ownHost() + "\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'));
    ASSERT_TRUE(bigBody->response);
    EXPECT_EQ(bigBody->response->result(), http::status::payload_too_large);

    // With no valid request line there is no method or path to judge, and the client still gets an
    // answer rather than a bare close.
    auto garbage = exchange("NOT HTTP AT ALL\r\n\r\n");
    ASSERT_TRUE(garbage->response);
    EXPECT_EQ(garbage->response->result(), http::status::bad_request);

    auto fine = get("/");
    ASSERT_TRUE(fine->response);
    EXPECT_EQ(fine->response->result(), http::status::ok);
}

TEST_F(ServerTest, AnIdleConnectionIsClosedWhenItsTimeRunsOut) {
    start();
    auto e = std::make_shared<HttpExchange>(loop.context());
    e->start(server->port(), "");  // connects, sends nothing, waits for an answer
    // Turning the loop with a condition that stays false gives the server time to accept the
    // connection and arm its timer. If the clock moved before that, the timeout would count from
    // too late a moment.
    runUntil(loop, [&] { return false; }, 200);
    EXPECT_FALSE(e->finished);
    loop.advance(options.httpIdleTimeout);
    EXPECT_TRUE(runUntil(loop, [&] { return e->finished; }));
    // No request was begun, so the connection closes without a response.
    EXPECT_FALSE(e->response);
}

// ---- connections not let in yet ----

// Log lines of the display since `after`.
std::vector<std::string> webLinesSince(std::uint64_t after) {
    std::vector<std::string> out;
    // The ring is shared by the whole process and still holds lines of earlier tests, so callers
    // note the last sequence number first and read from there.
    for (const auto& m : oslog::LogRing::shared().since(after))
        if (m.subsystem == "domivo.web") out.push_back(m.text);
    return out;
}

TEST_F(ServerTest, AFloodOfIdleConnectionsCannotKeepABrowserOut) {
    options.requireTokenOnLoopback = true;
    options.maxPendingPerAddress = 4;
    options.maxPendingConnections = 10;
    start();
    const std::string cookie = "Cookie: domivo_token=" + tokenText() + "\r\n";
    const std::uint64_t mark = oslog::LogRing::shared().lastSequence();

    // A browser's keep-alive connection that has shown its token is no longer held to the caps.
    auto browserHttp = std::make_shared<IdleConnection>(loop.context());
    browserHttp->connect(server->port(), "GET / HTTP/1.1\r\nHost: " + ownHost() + "\r\n" + cookie + "\r\n");
    // The title arriving proves that the token was accepted; a refusal would not contain it. The
    // count of pending connections is meaningful from here on.
    ASSERT_TRUE(runUntil(loop, [&] { return browserHttp->received.find("<title>") != std::string::npos; }));
    EXPECT_EQ(server->pendingConnectionCount(), 0u);

    // Eight idle connections from each of four addresses, accepted in this order.
    std::vector<std::shared_ptr<IdleConnection>> flood;
    // Each client takes a loopback address of its own group, ending in 2 to 5, so the server sees
    // four different peers and the cap per address applies to each separately.
    for (int address = 2; address <= 5; ++address)
        for (int i = 0; i < 8; ++i) {
            flood.push_back(std::make_shared<IdleConnection>(loop.context()));
            flood.back()->open("127.0.0." + std::to_string(address));
            flood.back()->connect(server->port());
        }
    // Of 32 connections 10 may stay, so 22 go. The cap per address closes 4 of each 8, which makes
    // 16, and the total cap closes 6 of the 16 left.
    ASSERT_TRUE(runUntil(loop, [&] { return countClosed(flood) == flood.size() - 10; }));
    // Goes on turning for a while to show that the numbers have settled and that no more
    // connections are closed.
    runUntil(loop, [] { return false; }, 200);
    EXPECT_EQ(countClosed(flood), flood.size() - 10);
    EXPECT_EQ(server->pendingConnectionCount(), 10u);
    // Each address kept at most its four newest; over the total, the oldest of those went.
    for (std::size_t i = 0; i < flood.size(); ++i) {
        // Connection 10 is the third of its address (10 % 8 is 2) and must be gone; 13 is the
        // sixth (13 % 8 is 5) and may have stayed. The newer ones are not asserted here because
        // the total cap closes some of them.
        bool newestOfItsAddress = i % 8 >= 4;
        if (!newestOfItsAddress) {
            EXPECT_TRUE(flood[i]->closedByServer) << i;
        }
    }
    // The last address came last, so its four newest are the youngest of all and neither cap may
    // touch them.
    for (std::size_t i = flood.size() - 4; i < flood.size(); ++i) EXPECT_FALSE(flood[i]->closedByServer) << i;
    EXPECT_FALSE(browserHttp->closedByServer);

    // A browser coming now gets in, over HTTP and over the WebSocket.
    auto page = get("/", cookie);
    ASSERT_TRUE(page->response);
    EXPECT_EQ(page->response->result(), http::status::ok);
    // Cuts the header down to the bare cookie: 8 characters of "Cookie: " in front and the 2 of
    // the line end behind, hence the 10 taken off the length.
    auto socket = openSocket("", cookie.substr(8, cookie.size() - 10));
    ASSERT_TRUE(socket->connected);
    EXPECT_TRUE(runUntil(loop, [&] { return !socket->messagesOfType("frame").empty(); }));
    EXPECT_FALSE(browserHttp->closedByServer);

    // Each address and reason is one line, however many connections were closed.
    auto lines = webLinesSince(mark);
    auto closedLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for a prefix.
        return line.rfind("closed an unauthenticated connection", 0) == 0;
    });
    // Four addresses with one reason each give at least 4 lines. There are two reasons, over the
    // address's cap and over the total, so 8 is the most.
    EXPECT_GE(closedLines, 4);
    EXPECT_LE(closedLines, 8);
}

// Lowers the process's limit on descriptors until the server has room for a few connections, fills
// that room with idle ones, and checks that a browser with the token displaces the oldest. Server
// and clients share one process and so one limit, which is why the order of opening matters.
TEST_F(ServerTest, ABrowserStillGetsInWhenEveryDescriptorIsTaken) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open descriptors (the vptr check reads memory through a pipe),
    // so with none left they report faults that are not there. The plain build runs this test.
    GTEST_SKIP() << "needs descriptors the sanitizers would take";
#endif
    options.requireTokenOnLoopback = true;
    // No caps worth the name: only the descriptor limit holds this flood back.
    options.maxPendingPerAddress = 10000;
    options.maxPendingConnections = 10000;
    start();
    const std::string cookie = "domivo_token=" + tokenText();
    const std::uint64_t mark = oslog::LogRing::shared().lastSequence();

    // Every socket this test uses takes its descriptor before the limit comes down, so only
    // the server's accepts run short.
    std::vector<std::shared_ptr<IdleConnection>> flood;
    for (int i = 0; i < 30; ++i) {
        flood.push_back(std::make_shared<IdleConnection>(loop.context()));
        flood.back()->open("127.0.0.2");
    }
    auto browser = std::make_shared<SocketClient>(loop.context());
    // Opened by hand, ahead of the connect further down, so that the browser needs no new
    // descriptor once they are scarce.
    browser->ws.next_layer().open(tcp::v4());

    const int free = 6;
    DescriptorCeiling ceiling(free);
    ASSERT_TRUE(ceiling.ok());
    for (auto& c : flood) c->connect(server->port());
    // With 6 descriptors free and 30 clients, 24 have to be closed again. Each accept beyond the
    // sixth needs the place of an earlier connection.
    ASSERT_TRUE(runUntil(loop, [&] { return countClosed(flood) == flood.size() - free; }));
    EXPECT_EQ(server->httpConnectionCount(), static_cast<std::size_t>(free));

    browser->connect(server->port(), ownHost(), ownOrigin(), cookie);
    ASSERT_TRUE(runUntil(loop, [&] { return browser->connected || browser->failed; }));
    ASSERT_TRUE(browser->connected) << browser->error.message();
    EXPECT_TRUE(runUntil(loop, [&] { return !browser->messagesOfType("frame").empty(); }));
    EXPECT_EQ(server->sessionCount(), 1u);
    // That is 24 + 1 = 25 of the 30.
    EXPECT_EQ(countClosed(flood), flood.size() - free + 1);  // the browser took the place of the oldest

    auto lines = webLinesSince(mark);
    // All those closings share one address and one reason, so they make a single line. Comparing
    // the whole list also shows that failing accepts filled the log with nothing else.
    EXPECT_EQ(lines, std::vector<std::string>{"closed an unauthenticated connection: out of file descriptors"});
}

TEST_F(ServerTest, RefusedRequestsAreSummedUpPerAddressAndReason) {
    options.requireTokenOnLoopback = true;
    start();
    const std::uint64_t mark = oslog::LogRing::shared().lastSequence();
    // The clock stands still through both loops, so all 250 requests fall into one summary
    // interval.
    for (int i = 0; i < 200; ++i) {
        auto e = get("/");
        ASSERT_TRUE(e->response);
        ASSERT_EQ(e->response->result(), http::status::unauthorized);
    }
    for (int i = 0; i < 50; ++i) get("/?token=" + std::string(64, '0'));
    const std::string without = "refused a request without the access token";
    const std::string wrong = "refused a request with a wrong access token";
    // The first refusal for each reason is logged at once and the rest are counted: 200 - 1 = 199
    // without a token, 50 - 1 = 49 with a wrong one.
    EXPECT_EQ(webLinesSince(mark), (std::vector<std::string>{without, wrong}));

    loop.advance(options.refusalSummaryInterval);
    // The comparison includes the order: the summary for the wrong token comes first, although the
    // requests without one were refused earlier.
    EXPECT_EQ(webLinesSince(mark), (std::vector<std::string>{without, wrong,
                                                             wrong + ": 49 more from 127.0.0.1 in the last minute",
                                                             without + ": 199 more from 127.0.0.1 in the last minute"}));
}

// ---- the access token ----

TEST_F(ServerTest, WithTheTokenRequiredHttpNeedsItOnceThenTheCookie) {
    options.requireTokenOnLoopback = true;
    start();
    ASSERT_TRUE(server->tokenRequired());
    std::string token = tokenText();
    ASSERT_EQ(token.size(), 64u);
    struct stat st {};
    ASSERT_EQ(::stat(options.tokenFile.c_str(), &st), 0);
    // The mask leaves the permission bits, which must let the owner read and write and nobody else
    // do anything. Other users of the machine could otherwise read the token.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_NE(server->url().find("?token=" + token), std::string::npos);

    auto none = get("/");
    ASSERT_TRUE(none->response);
    EXPECT_EQ(none->response->result(), http::status::unauthorized);
    EXPECT_EQ(none->response->body().find("<title>Domivo</title>"), std::string::npos) << "the refusal is not the client";

    auto wrong = get("/?token=" + std::string(64, '0'));
    ASSERT_TRUE(wrong->response);
    // No token gives 401 and a wrong one 403, so the two refusals can be told apart.
    EXPECT_EQ(wrong->response->result(), http::status::forbidden);

    auto right = get("/?token=" + token);
    ASSERT_TRUE(right->response);
    // See Other sends the browser on with a plain GET. The token leaves the address bar and the
    // history entry, and the cookie set here takes its place.
    EXPECT_EQ(right->response->result(), http::status::see_other);
    EXPECT_EQ(right->response->at(http::field::location), "/");
    std::string cookie(right->response->at(http::field::set_cookie));
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    // Lax, so that an access link opened from a mail or a chat (a navigation from another
    // site) carries the cookie on through the redirect.
    EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
    // The part before the first semicolon is the name and value, which is what a browser sends
    // back; the attributes behind it are not returned.
    std::string pair = cookie.substr(0, cookie.find(';'));

    // Another cookie stands in front, so the server has to search the header rather than compare
    // it as a whole.
    auto withCookie = get("/", "Cookie: theme=dark; " + pair + "\r\n");
    ASSERT_TRUE(withCookie->response);
    EXPECT_EQ(withCookie->response->result(), http::status::ok);

    // The same token is kept across restarts.
    server->stop();
    // Made from the same options, so it finds the token file of the first server. A fresh token
    // would shut out browsers that hold the old cookie. start() returns an error or nothing, hence
    // the check for false.
    server = web::Server::create(options, source);
    ASSERT_FALSE(server->start());
    EXPECT_EQ(tokenText(), token);
}

// After taking the token out of the address, a request is sent back to its own path only
// when that is plainly a path of this display; anything a browser could follow to another
// host goes to "/".
TEST_F(ServerTest, TheTokenRedirectStaysOnThisDisplay) {
    options.requireTokenOnLoopback = true;
    start();
    const std::string query = "?token=" + tokenText();
    // Browsers read a backslash as a slash and "//name" as another host, so a location such as
    // "/\name" would lead away from here. The encoded forms, the doubled slash further in, "@" and
    // ":" fall back to "/" as well, while plain paths survive. The icon is not in the test's
    // folder: the path's form decides, not whether a file exists.
    struct Case {
        std::string path;
        std::string location;
    } cases[] = {
        {"/", "/"},
        {"/index.html", "/index.html"},
        {"/icons/apple-touch-icon.png", "/icons/apple-touch-icon.png"},
        {"/\\evil.example", "/"},
        {"//evil.example", "/"},
        {"/\\/evil.example", "/"},
        {"/%5Cevil.example", "/"},
        {"/%2F%2Fevil.example", "/"},
        {"/%09/evil.example", "/"},
        {"/a//evil.example", "/"},
        {"/@evil.example", "/"},
        {"/a:b", "/"},
    };
    for (const auto& c : cases) {
        auto e = get(c.path + query);
        ASSERT_TRUE(e->response) << c.path;
        EXPECT_EQ(e->response->result(), http::status::see_other) << c.path;
        EXPECT_EQ(e->response->at(http::field::location), c.location) << c.path;
    }
}

// The refusals are pages a person can read on a phone: the display's look inline (allowed
// by a nonce, as the client's style sheet is refused too), light and dark, the refusal's
// text and what to do.
TEST_F(ServerTest, TheRefusalsArePagesThatSayWhatToDo) {
    options.requireTokenOnLoopback = true;
    start();
    // The style sheet's address is among them to show that a refused file also gets the HTML page,
    // not a reply of its own type.
    struct Case {
        std::string target;
        http::status status;
        std::string text;
    } cases[] = {
        {"/", http::status::unauthorized, "This Domivo display needs its access link: open the address it printed when it started."},
        {"/style.css", http::status::unauthorized, "This Domivo display needs its access link"},
        {"/?token=" + std::string(64, '0'), http::status::forbidden, "Wrong access token"},
    };
    // A set drops repeats, so its size at the end equals the number of cases only if no nonce was
    // used twice.
    std::set<std::string> nonces;
    for (const auto& c : cases) {
        auto e = get(c.target);
        ASSERT_TRUE(e->response) << c.target;
        const auto& response = *e->response;
        EXPECT_EQ(response.result(), c.status) << c.target;
        EXPECT_EQ(response.at(http::field::content_type), "text/html; charset=utf-8") << c.target;
        const std::string& body = response.body();
        EXPECT_NE(body.find(c.text), std::string::npos) << c.target;
        EXPECT_NE(body.find("What to do"), std::string::npos) << c.target;
        EXPECT_NE(body.find("name=\"viewport\""), std::string::npos) << c.target;
        EXPECT_NE(body.find("prefers-color-scheme: dark"), std::string::npos) << c.target;
        EXPECT_EQ(body.find("<script"), std::string::npos) << c.target;
        EXPECT_EQ(body.find(std::string(64, '0')), std::string::npos) << "the page repeats the request";

        std::string policy(response.at("Content-Security-Policy"));
        auto at = policy.find("style-src 'nonce-");
        // Checked before the next line, because adding 17 to the not-found value would wrap round
        // and cut out an arbitrary piece.
        ASSERT_NE(at, std::string::npos) << policy;
        // The text searched for is 17 characters long, so the nonce starts there and runs up to
        // the next quote.
        std::string nonce = policy.substr(at + 17, policy.find('\'', at + 17) - (at + 17));
        EXPECT_NE(body.find("<style nonce=\"" + nonce + "\">"), std::string::npos) << c.target;
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        // Without a directive for scripts, default-src 'none' applies to them, so none can run on
        // this page.
        EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;
        nonces.insert(nonce);
    }
    EXPECT_EQ(nonces.size(), std::size(cases)) << "each page has a nonce of its own";
}

TEST_F(ServerTest, WithTheTokenRequiredTheWebSocketNeedsItToo) {
    options.requireTokenOnLoopback = true;
    start();
    std::string token = tokenText();

    auto without = openSocket();
    EXPECT_FALSE(without->connected);
    // The refusal comes as an HTTP status in place of the upgrade, before there is a socket to
    // close.
    EXPECT_EQ(without->refusal, http::status::unauthorized);

    auto badCookie = openSocket("", "domivo_token=" + std::string(64, 'f'));
    EXPECT_FALSE(badCookie->connected);

    auto with = openSocket("", "domivo_token=" + token);
    EXPECT_TRUE(with->connected);
    // One session after three attempts: the two refused ones have left nothing behind.
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, TheTokenNeverAppearsInTheLog) {
    options.requireTokenOnLoopback = true;
    start();
    std::string token = tokenText();
    get("/?token=" + token);
    get("/?token=" + token.substr(0, 63) + "x");
    get("/");
    // The requests so far carried the token in the address. This one has it in a cookie with a
    // foreign origin, and the next sends it inside a message, so several different refusals get
    // their chance to log it.
    openSocket("http://evil.example", "domivo_token=" + token);
    auto c = openSocket("", "domivo_token=" + token);
    c->send("{\"type\":\"tap\",\"token\":\"" + token + "\"}");
    // Set before the loop turns again, so it is in force when the tap arrives and the message
    // holding the token is one the source refuses.
    source->refuseWith = "rejected";
    runUntil(loop, [&] { return !source->inputs.empty(); }, 2000);
    for (const auto& m : oslog::LogRing::shared().snapshot()) EXPECT_EQ(m.text.find(token), std::string::npos) << m.text;
}

TEST_F(ServerTest, ALoopbackServerNeedsNoToken) {
    start();
    EXPECT_FALSE(server->tokenRequired());
    EXPECT_EQ(server->url().find("token"), std::string::npos);
    // Where no token is required, none is written to disk either.
    EXPECT_FALSE(std::filesystem::exists(options.tokenFile));
    auto e = get("/");
    ASSERT_TRUE(e->response);
    EXPECT_EQ(e->response->result(), http::status::ok);
}

// A host name of this machine is listened on at each of its addresses; one that is no
// host name at all is refused by name.
TEST_F(ServerTest, AHostNameOfThisMachineIsServedAtItsAddresses) {
    // The name can stand for more than one address. The URL keeps the name as given, and the
    // checks below reach the server both by number and by name.
    options.listenAddress = "localhost";
    start();
    EXPECT_FALSE(server->tokenRequired()) << "every address of localhost is loopback";
    EXPECT_EQ(server->url(), "http://localhost:" + std::to_string(server->port()) + "/");
    auto e = get("/");
    ASSERT_TRUE(e->response);
    EXPECT_EQ(e->response->result(), http::status::ok);
    // Origin and Host both use the name here; openSocket would otherwise fill in the numeric form.
    auto socket = openSocket("http://localhost:" + std::to_string(server->port()), {},
                             "localhost:" + std::to_string(server->port()));
    EXPECT_TRUE(socket->connected);
    server->stop();

    // A space cannot be part of a host name, so this fails without depending on how the machine's
    // name lookup is set up. The error has to quote the name so that the user sees which setting
    // is wrong.
    options.listenAddress = "my phone";
    server = web::Server::create(options, source);
    auto error = server->start();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("\"my phone\""), std::string::npos) << *error;
}

// ---- origins ----

TEST_F(ServerTest, WebSocketsFromAnotherOriginAreRefused) {
    start();
    std::string port = std::to_string(server->port());
    // Empty fields stand for this server's own values, as in openSocket. In the case with the
    // foreign name and this port, Origin and Host agree with each other and are still refused, so
    // agreement alone does not suffice. Browsers send "null" for pages without a usable origin,
    // such as sandboxed frames.
    struct Case {
        std::string origin;
        std::string host;
        bool accepted;
    } cases[] = {
        {"", "", true},                                                        // this server's own page
        {"http://localhost:" + port, "localhost:" + port, true},               // by its other loopback name
        {"http://evil.example", "", false},                                    // another site
        {"http://127.0.0.1:1", "", false},                                     // another port
        {"https://127.0.0.1:" + port, "", false},                              // another scheme
        {"-", "", false},                                                      // no Origin at all
        {"http://evil.example:" + port, "evil.example:" + port, false},        // a name that resolves here
        {"null", "", false},
    };
    for (auto& c : cases) {
        auto client = openSocket(c.origin, {}, c.host);
        EXPECT_EQ(client->connected, c.accepted) << c.origin << " / " << c.host;
        if (!c.accepted) {
            EXPECT_EQ(client->refusal, http::status::forbidden) << c.origin;
        }
    }
}

// ---- frames ----

TEST_F(ServerTest, ANewBrowserGetsTheCurrentFrameAtOnce) {
    start();
    auto c = openSocket();
    ASSERT_TRUE(c->connected);
    // The source is not changed in this test, so the frame must come from the state it already had
    // when the browser connected.
    ASSERT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("frame").empty(); }));
    EXPECT_EQ(c->messagesOfType("frame").front()["title"], "Start");
}

TEST_F(ServerTest, OneFrameIsEncodedPerChangeAndSharedByEveryBrowser) {
    start();
    std::vector<std::shared_ptr<SocketClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(openSocket());
    // Waits for the first frame of all three, so that the count taken next is not disturbed by
    // encoding done for a newcomer.
    ASSERT_TRUE(runUntil(loop, [&] {
        for (auto& c : clients)
            if (c->messagesOfType("frame").empty()) return false;
        return true;
    }));
    int before = source->encodes;
    source->change({{"type", "frame"}, {"title", "Second"}});
    // Read without turning the loop in between: the encoding happens during the change itself,
    // once for three browsers.
    EXPECT_EQ(source->encodes, before + 1);
    ASSERT_TRUE(runUntil(loop, [&] {
        for (auto& c : clients)
            if (c->messagesOfType("frame").size() < 2) return false;
        return true;
    }));
    for (auto& c : clients) EXPECT_EQ(c->messagesOfType("frame").back()["title"], "Second");
    EXPECT_EQ(clients[0]->received.back(), clients[2]->received.back());

    // A change that leaves the frame as it was sends nothing.
    source->change(source->state);
    // That nothing was sent can't be waited for, so the loop turns for a bounded time and the
    // counts must be the same afterwards.
    runUntil(loop, [&] { return false; }, 500);
    for (auto& c : clients) EXPECT_EQ(c->messagesOfType("frame").size(), 2u);
}

// A browser that acknowledges a frame gets the next ones as differences against the frame
// before; one that asks to start over gets the whole frame again. Neither message reaches
// the window as input.
TEST_F(ServerTest, ABrowserThatAcknowledgesGetsDifferencesAndCanStartOver) {
    // Enough of a frame that a difference is worth sending.
    source->state["rows"] = std::vector<std::string>(20, "a row of the home screen");
    start();
    auto c = openSocket();
    ASSERT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("frame").empty(); }));
    const auto first = c->messagesOfType("frame").front();
    ASSERT_TRUE(first.contains("seq"));
    // The acknowledgement names the frame by its sequence number, which tells the server what the
    // browser holds and can be sent differences against.
    c->send(nlohmann::json{{"type", "ack"}, {"seq", first["seq"]}}.dump());
    ASSERT_TRUE(runUntil(loop, [&] { return c->sendQueueEmpty(); }));
    // An empty send queue means the message has left the client, not that the server has read it.
    // Without this turn the change could come first and go out as a whole frame.
    runUntil(loop, [&] { return false; }, 50);

    nlohmann::json next = source->state;
    next["title"] = "Second";
    source->change(next);
    ASSERT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("patch").empty(); }));
    const auto patch = c->messagesOfType("patch").front();
    EXPECT_EQ(patch["base"], first["seq"]);
    // One operation for one changed field: the path to it, then the new value. The 20 unchanged
    // rows are not in it.
    EXPECT_EQ(patch["ops"], nlohmann::json::parse(R"([[["title"],"Second"]])"));
    EXPECT_EQ(c->messagesOfType("frame").size(), 1u);

    c->send(R"({"type":"resync"})");
    // The source has not changed since the patch, so this second whole frame is the answer to the
    // request and must hold the patched title.
    ASSERT_TRUE(runUntil(loop, [&] { return c->messagesOfType("frame").size() == 2; }));
    EXPECT_EQ(c->messagesOfType("frame").back()["title"], "Second");
    EXPECT_TRUE(source->inputs.empty()) << "acknowledgements are the socket's, not input";
}

// A browser that gives its width in the socket's address has it applied before its first
// frame is taken: the frame it gets is the one made after the window took that width.
TEST_F(ServerTest, TheWidthInTheSocketsAddressIsAppliedBeforeTheFirstFrame) {
    start();
    // The window answers a width by changing what it shows (a narrow one collapses), and
    // tells of it later in the turn, as the toolkit does.
    source->onInput = [&](const nlohmann::json& input) {
        if (input.value("type", "") != "width") return;
        // Runs after this handler has returned, when the input may be gone. The posted work
        // therefore uses members of the fixture and nothing from the handler's argument.
        loop.post([&] {
            nlohmann::json narrow = source->state;
            narrow["title"] = "Narrow";
            source->change(narrow);
        });
    };
    auto c = std::make_shared<SocketClient>(loop.context());
    c->connect(server->port(), ownHost(), ownOrigin(), {}, "/ws?width=390");
    ASSERT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("frame").empty(); }));
    ASSERT_EQ(source->inputs.size(), 1u);
    EXPECT_EQ(source->inputs.front()["type"], "width");
    EXPECT_EQ(source->inputs.front()["points"], 390);
    runUntil(loop, [&] { return false; }, 50);
    // Had the first frame been taken before the width was applied, "Start" would have come first
    // and "Narrow" second.
    ASSERT_EQ(c->messagesOfType("frame").size(), 1u) << "one first frame, not one per width";
    EXPECT_EQ(c->messagesOfType("frame").front()["title"], "Narrow");

    // Widths that are no number of points give the frame at once, as without any.
    source->onInput = nullptr;
    // A word, a zero and an address with no width at all. The count of inputs further down stays
    // at 1, so none of them was passed on to the window.
    for (const char* target : {"/ws?width=wide", "/ws?width=0", "/ws?height=3"}) {
        auto other = std::make_shared<SocketClient>(loop.context());
        other->connect(server->port(), ownHost(), ownOrigin(), {}, target);
        EXPECT_TRUE(runUntil(loop, [&] { return !other->messagesOfType("frame").empty(); })) << target;
    }
    EXPECT_EQ(source->inputs.size(), 1u);
}

TEST_F(ServerTest, ASlowBrowserGetsOnlyTheLatestFrameAndIsDroppedWhenItStopsReading) {
    start();
    // The client does not read and has a small receive buffer, so the server's writes soon have
    // nowhere to go.
    auto slow = openSocket("", {}, {}, /*readAtOnce=*/false, /*receiveBuffer=*/4096);
    ASSERT_TRUE(slow->connected);
    runUntil(loop, [&] { return false; }, 500);
    const int changes = 40;
    // 40 frames of 512 KiB come to 20 MiB, far more than the socket buffers in between are
    // expected to hold.
    const std::string filler(512 * 1024, 'x');
    for (int i = 1; i <= changes; ++i) {
        source->change({{"type", "frame"}, {"title", "Frame " + std::to_string(i)}, {"filler", filler}});
        // Lets the server try to send each frame before the next one replaces it; without this the
        // changes would all come before any write.
        loop.runUntilIdle();
    }
    // Frames waiting for the slow browser were replaced, not queued.
    EXPECT_GE(server->framesEncoded(), static_cast<std::uint64_t>(changes));

    slow->startReading();
    ASSERT_TRUE(runUntil(loop, [&] {
        auto frames = slow->messagesOfType("frame");
        return !frames.empty() && frames.back()["title"] == "Frame " + std::to_string(changes);
    }));
    auto frames = slow->messagesOfType("frame");
    // Of 40 changes it gets those that went out before the connection filled up and the latest
    // one. The bound leaves room for buffers of different sizes.
    EXPECT_LT(frames.size(), 10u) << "the slow browser was sent a backlog of frames";

    // A browser that leaves a write unread past the stall bound is disconnected.
    auto stuck = openSocket("", {}, {}, false, 4096);
    ASSERT_TRUE(stuck->connected);
    // The slow browser, which reads again by now, and the stuck one. The first must outlast the
    // second.
    ASSERT_EQ(server->sessionCount(), 2u);
    for (int i = 0; i < 10; ++i) {
        source->change({{"type", "frame"}, {"title", "More " + std::to_string(i)}, {"filler", filler}});
        loop.runUntilIdle();
    }
    // Half the bound must not disconnect anyone. Another whole one makes one and a half, which is
    // past the bound wherever in the loop above the write began to stall.
    loop.advance(options.writeStallTimeout / 2);
    EXPECT_EQ(server->sessionCount(), 2u);
    loop.advance(options.writeStallTimeout);
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, ASilentBrowserIsPingedAndThenDisconnected) {
    start();
    auto c = openSocket("", {}, {}, /*readAtOnce=*/false);
    ASSERT_TRUE(c->connected);
    // A browser that answers pings stays (the client's read loop answers them).
    c->startReading();
    // The short turn after each step gives ping and answer time to cross the sockets before the
    // clock jumps again; otherwise a healthy browser would look silent.
    for (int i = 0; i < 6; ++i) {
        loop.advance(options.pingInterval);
        runUntil(loop, [&] { return false; }, 200);
    }
    EXPECT_EQ(server->sessionCount(), 1u);

    // One that never reads never answers a ping, and goes once the idle bound has passed.
    auto silent = openSocket("", {}, {}, /*readAtOnce=*/false);
    ASSERT_TRUE(silent->connected);
    // The session must exist before the clock moves, or its idle time would start after the jump.
    runUntil(loop, [&] { return server->sessionCount() == 2; });
    loop.advance(options.socketIdleTimeout + options.pingInterval);
    runUntil(loop, [&] { return false; }, 200);
    EXPECT_EQ(server->sessionCount(), 1u);
}

// ---- input ----

TEST_F(ServerTest, InputReachesTheSourceAndMalformedInputIsDropped) {
    start();
    auto c = openSocket();
    ASSERT_TRUE(c->connected);
    // Text that is not JSON, JSON cut short, an array, an object without a type, a type that is no
    // string, a bare string and an empty message. They go ahead of the valid one, so its arrival
    // shows that the connection survived them.
    for (std::string bad : {"not json", "{\"type\":", "[1,2,3]", "{\"id\":4}", "{\"type\":7}", "\"tap\"", ""})
        c->send(bad);
    c->send(R"({"type":"tapRow","table":3,"section":0,"row":1})");
    // Valid JSON, but in a binary message, and those are dropped. It is sent last, which is why
    // the loop turns on after the tap has arrived.
    c->send("{\"type\":\"binary\"}", /*binary=*/true);
    ASSERT_TRUE(runUntil(loop, [&] { return !source->inputs.empty(); }));
    runUntil(loop, [&] { return false; }, 500);
    ASSERT_EQ(source->inputs.size(), 1u);
    EXPECT_EQ(source->inputs[0]["type"], "tapRow");
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, AnOversizedMessageClosesOnlyThatConnection) {
    options.maxMessageBytes = 1024;
    start();
    auto big = openSocket();
    auto other = openSocket();
    ASSERT_TRUE(big->connected && other->connected);
    // The text of 4096 characters is four times the limit of 1024. The message would be valid
    // input otherwise, so its size is what closes the connection.
    big->send("{\"type\":\"typeText\",\"text\":\"" + std::string(4096, 'a') + "\"}");
    ASSERT_TRUE(runUntil(loop, [&] { return big->closed; }));
    EXPECT_TRUE(source->inputs.empty());
    // Sent after the other connection has closed, to show that input from this one still arrives.
    other->send(R"({"type":"back","pane":0})");
    ASSERT_TRUE(runUntil(loop, [&] { return source->inputs.size() == 1; }));
    EXPECT_EQ(server->sessionCount(), 1u);
}

TEST_F(ServerTest, InputOverTheRateLimitIsDropped) {
    options.inputRatePerSecond = 10;
    options.inputBurst = 5;
    start();
    auto c = openSocket();
    for (int i = 0; i < 20; ++i) c->send(R"({"type":"slide","value":0.5})");
    // All 20 messages must have left the client before the count, or a low number could just mean
    // that some were still on their way.
    ASSERT_TRUE(runUntil(loop, [&] { return c->sendQueueEmpty(); }));
    runUntil(loop, [&] { return false; }, 500);
    // The clock stands still, so nothing is added to the burst of 5 and the other 15 are dropped.
    EXPECT_EQ(source->inputs.size(), 5u);
    // Once time has passed the browser may send again.
    loop.advance(std::chrono::seconds(1));
    for (int i = 0; i < 3; ++i) c->send(R"({"type":"slide","value":0.6})");
    // A second at 10 per second leaves room for these 3, so 5 + 3 = 8. Had the 15 been held back
    // instead of dropped, they would show up in the count.
    ASSERT_TRUE(runUntil(loop, [&] { return source->inputs.size() == 8; }));
}

// ---- the console pane ----

TEST_F(ServerTest, LogLinesStreamToTheBrowserIncrementally) {
    start();
    auto c = openSocket();
    ASSERT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("frame").empty(); }));
    oslog::Logger logger("test.web", "console");
    // The public mark keeps the value readable in the log. The tag in the text must arrive
    // unchanged, since the check below compares it letter for letter.
    logger.info("first %{public}s", "line <b>");
    oslog::printLine("an error line");
    // Flattens the log messages received so far into "channel:text" entries. One message can carry
    // several lines, so counting messages would not count lines.
    auto texts = [&] {
        std::vector<std::string> out;
        for (auto& m : c->messagesOfType("log"))
            for (auto& line : m["messages"]) out.push_back(line["channel"].get<std::string>() + ":" + line["text"].get<std::string>());
        return out;
    };
    // Collects the lines afresh at each call, because more arrive while the loop turns.
    auto contains = [&](const std::string& wanted) {
        auto all = texts();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    };
    ASSERT_TRUE(runUntil(loop, [&] { return contains("log:first line <b>") && contains("stdout:an error line"); }));
    std::size_t before = texts().size();
    logger.info("second");
    ASSERT_TRUE(runUntil(loop, [&] { return contains("log:second"); }));
    // Exactly one more line: a server that sent its whole log again would also satisfy the wait
    // above, but not this count.
    EXPECT_EQ(texts().size(), before + 1) << "lines already sent were sent again";
}

}  // namespace
