// The web display with a scene per browser tab: a tab's hello opens its scene (or gets back the
// one it had), its frames and input stay its own, and a scene without its tab is released
// once its keep time is over (the loop's manual clock).

#include "WebTestSupport.h"

#include "platform/oslog/LogRing.h"
#include "platform/web/ClientBundle.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <fstream>

namespace webtest {
namespace {

class ServerScenesTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    std::filesystem::path dir;
    std::shared_ptr<web::Server> server;
    web::ServerOptions options;
    // Every scene made, with what it was made for; held weakly, as the server owns them.
    std::vector<std::weak_ptr<FakeFrameSource>> made;
    std::vector<web::SceneRequest> requests;

    void SetUp() override {
        oslog::setJournalEnabled(false);
        oslog::LogRing::shared().clear();
        std::string templ = (std::filesystem::temp_directory_path() / "domivo-scenes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        std::filesystem::create_directories(dir / "web");
        std::ofstream(dir / "web" / "index.html") << "<!doctype html><title>Domivo</title>";
        options.port = 0;
        options.webRoot = dir / "web";
        options.tokenFile = dir / "web-token";
        options.sceneKeepAlive = std::chrono::seconds(60);
    }

    void TearDown() override {
        if (server) server->stop();
        server.reset();
        loop.runUntilIdle();
        std::filesystem::remove_all(dir);
    }

    // With `filledIn`, a new scene's screens are filled in by a task its making posts, which
    // posts another (as the platform hands the home to a new home screen, whose rows load in a
    // later turn), each a change the toolkit reports.
    void start(bool filledIn = false) {
        server = web::Server::create(options, [this, filledIn](const web::SceneRequest& request) {
            auto source = std::make_shared<FakeFrameSource>();
            source->state = {{"type", "frame"}, {"title", "Scene " + std::to_string(made.size() + 1)}};
            if (filledIn)
                loop.post([this, weak = std::weak_ptr<FakeFrameSource>(source)] {
                    if (auto s = weak.lock()) s->change({{"type", "frame"}, {"title", "Home"}, {"rows", 0}});
                    loop.post([weak] {
                        if (auto s = weak.lock()) s->change({{"type", "frame"}, {"title", "Home"}, {"rows", 12}});
                    });
                });
            made.push_back(source);
            requests.push_back(request);
            return source;
        });
        auto error = server->start();
        ASSERT_FALSE(error) << *error;
    }

    std::shared_ptr<SocketClient> openSocket(std::string target = "/ws") {
        auto c = std::make_shared<SocketClient>(loop.context());
        std::string host = "127.0.0.1:" + std::to_string(server->port());
        c->connect(server->port(), host, "http://" + host, {}, std::move(target));
        EXPECT_TRUE(runUntil(loop, [&] { return c->connected || c->failed; }));
        return c;
    }

    // Says hello and waits for the scene's identifier and first frame.
    std::string hello(const std::shared_ptr<SocketClient>& c, nlohmann::json fields = nlohmann::json::object()) {
        fields["type"] = "hello";
        c->send(fields.dump());
        EXPECT_TRUE(runUntil(loop, [&] { return !c->messagesOfType("scene").empty() && !c->messagesOfType("frame").empty(); }));
        auto scenes = c->messagesOfType("scene");
        return scenes.empty() ? std::string() : scenes.back()["id"].get<std::string>();
    }

    void close(std::shared_ptr<SocketClient>& c) {
        c->ws.next_layer().close();
        c.reset();
        runUntil(loop, [&] { return server->sessionCount() == 0; });
    }

    static bool logged(const std::string& text) {
        for (const auto& m : oslog::LogRing::shared().snapshot())
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ServerScenesTest, EachTabGetsASceneOfItsOwnWithItsOwnFramesAndInput) {
    start();
    auto desktop = openSocket();
    auto phone = openSocket();
    runUntil(loop, [&] { return false; }, 200);
    EXPECT_TRUE(desktop->messagesOfType("frame").empty()) << "no frame before the hello";
    EXPECT_TRUE(made.empty());

    auto desktopScene = hello(desktop, {{"width", 1280}, {"path", "/a/X"}});
    auto phoneScene = hello(phone, {{"width", 390}});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(desktopScene, phoneScene);
    EXPECT_EQ(desktopScene.size(), 32u);
    EXPECT_EQ(requests[0].width, 1280);
    EXPECT_EQ(requests[0].path, "/a/X");
    EXPECT_EQ(requests[1].width, 390);
    EXPECT_EQ(desktop->messagesOfType("scene").front()["resumed"], false);
    EXPECT_EQ(desktop->messagesOfType("frame").back()["title"], "Scene 1");
    EXPECT_EQ(phone->messagesOfType("frame").back()["title"], "Scene 2");

    // Input goes to the sender's scene only; a change of one scene goes to its tab only.
    phone->send(R"({"type":"tapRow","table":1,"section":0,"row":0})");
    runUntil(loop, [&] { return !made[1].lock()->inputs.empty(); });
    EXPECT_EQ(made[1].lock()->inputs.size(), 1u);
    EXPECT_TRUE(made[0].lock()->inputs.empty());
    made[1].lock()->path = "/a/Y";
    made[1].lock()->change({{"type", "frame"}, {"title", "Lamp"}});
    ASSERT_TRUE(runUntil(loop, [&] { return phone->messagesOfType("frame").back()["title"] == "Lamp"; }));
    EXPECT_EQ(phone->messagesOfType("address").back()["path"], "/a/Y");
    runUntil(loop, [&] { return false; }, 200);
    EXPECT_EQ(desktop->messagesOfType("frame").size(), 1u);
    EXPECT_EQ(desktop->messagesOfType("address").size(), 1u) << "only its own first address";
}

TEST_F(ServerScenesTest, ATabBackWithinTheKeepTimeGetsItsSceneAndLaterScenesAreReleased) {
    start();
    auto tab = openSocket();
    auto id = hello(tab, {{"width", 390}});
    made[0].lock()->change({{"type", "frame"}, {"title", "Deep inside"}});
    close(tab);
    EXPECT_EQ(server->scenes()->size(), 1u) << "kept while the tab may come back";

    loop.advance(std::chrono::seconds(59));
    auto back = openSocket();
    EXPECT_EQ(hello(back, {{"scene", id}, {"width", 400}}), id);
    EXPECT_EQ(back->messagesOfType("scene").back()["resumed"], true);
    EXPECT_EQ(made.size(), 1u) << "no new scene";
    EXPECT_EQ(back->messagesOfType("frame").back()["title"], "Deep inside") << "a whole frame to start from";
    ASSERT_FALSE(made[0].lock()->inputs.empty());
    EXPECT_EQ(made[0].lock()->inputs.back(), (nlohmann::json{{"type", "width"}, {"points", 400}}));

    // Gone longer than the keep time: released, and the same identifier opens a new scene.
    close(back);
    loop.advance(std::chrono::seconds(61));
    loop.runUntilIdle();
    EXPECT_EQ(server->scenes()->size(), 0u);
    EXPECT_TRUE(made[0].expired()) << "the scene's screens are gone";
    auto later = openSocket();
    auto fresh = hello(later, {{"scene", id}});
    EXPECT_NE(fresh, id);
    EXPECT_EQ(later->messagesOfType("scene").back()["resumed"], false);
}

TEST_F(ServerScenesTest, AnIdentifierInUseUnknownOrMalformedNeverReachesAnotherScene) {
    start();
    auto first = openSocket();
    auto id = hello(first);
    // A duplicated tab brings the same identifier while the first one is still open.
    auto copy = openSocket();
    EXPECT_NE(hello(copy, {{"scene", id}}), id);
    auto stranger = openSocket();
    EXPECT_NE(hello(stranger, {{"scene", "0123456789abcdef0123456789abcdef"}}), id);
    EXPECT_EQ(made.size(), 3u);

    struct Case {
        nlohmann::json hello;
        const char* line;
    } cases[] = {
        {{{"type", "hello"}, {"scene", 7}}, "dropped a hello with a malformed scene identifier"},
        {{{"type", "hello"}, {"width", "wide"}}, "dropped a hello with a width out of range"},
        {{{"type", "hello"}, {"width", 0}}, "dropped a hello with a width out of range"},
        {{{"type", "hello"}, {"path", nlohmann::json::array()}}, "dropped a hello with a malformed address"},
    };
    for (const auto& c : cases) {
        auto tab = openSocket();
        tab->send(R"({"type":"tapRow","table":1,"section":0,"row":0})");
        tab->send(c.hello.dump());
        ASSERT_TRUE(runUntil(loop, [&] { return logged(c.line); })) << c.line;
        EXPECT_TRUE(logged("dropped input from a browser that has no scene yet"));
        EXPECT_TRUE(tab->messagesOfType("scene").empty()) << c.line;
    }
    EXPECT_EQ(made.size(), 3u);

    first->send(R"({"type":"hello"})");
    EXPECT_TRUE(runUntil(loop, [&] { return logged("dropped a second hello from a browser"); }));
}

// A page may give its hello in the socket's address, so that its scene opens and its first
// frame is made while the page is still loading; the first frame of a new scene waits for
// what its making posted, so the page draws its screens once, filled in.
TEST_F(ServerScenesTest, AHelloInTheSocketsAddressOpensTheSceneAndItsFirstFrameComesFilledIn) {
    start(true);
    auto tab = openSocket("/ws?hello&width=390&path=%2Fa%2FX%20Y");
    ASSERT_TRUE(runUntil(loop, [&] { return !tab->messagesOfType("frame").empty(); }));
    runUntil(loop, [&] { return false; }, 200);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].width, 390);
    EXPECT_EQ(requests[0].path, "/a/X Y");
    ASSERT_EQ(tab->messagesOfType("scene").size(), 1u);
    EXPECT_EQ(tab->messagesOfType("scene").front()["resumed"], false);
    auto frames = tab->messagesOfType("frame");
    ASSERT_EQ(frames.size(), 1u) << "one frame, not the empty one first";
    EXPECT_EQ(frames.front()["rows"], 12);

    // The same scene again from its identifier in the address; a hello message after the
    // address's is a second hello.
    const std::string id = tab->messagesOfType("scene").front()["id"];
    close(tab);
    auto back = openSocket("/ws?hello&width=400&scene=" + id);
    ASSERT_TRUE(runUntil(loop, [&] { return !back->messagesOfType("frame").empty(); }));
    EXPECT_EQ(back->messagesOfType("scene").front()["resumed"], true);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(back->messagesOfType("frame").back()["rows"], 12);
    back->send(R"({"type":"hello"})");
    EXPECT_TRUE(runUntil(loop, [&] { return logged("dropped a second hello from a browser"); }));

    // An address without "hello" leaves the hello to a message, as before.
    auto plain = openSocket("/ws?width=390");
    runUntil(loop, [&] { return false; }, 200);
    EXPECT_TRUE(plain->messagesOfType("scene").empty());
    EXPECT_EQ(made.size(), 1u);

    struct Case {
        const char* target;
        const char* line;
    } cases[] = {
        {"/ws?hello&width=wide", "dropped a hello with a width out of range"},
        {"/ws?hello&width=0", "dropped a hello with a width out of range"},
        {"/ws?hello&scene=%zz", "dropped a hello with a malformed scene identifier"},
        {"/ws?hello&path=%2", "dropped a hello with a malformed address"},
    };
    for (const auto& c : cases) {
        auto bad = openSocket(c.target);
        ASSERT_TRUE(runUntil(loop, [&] { return logged(c.line); })) << c.target;
        EXPECT_TRUE(bad->messagesOfType("scene").empty()) << c.target;
    }
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(ServerScenesTest, OfTheScenesWaitingForTheirTabTheOldestGoesFirstOverTheCap) {
    options.maxDetachedScenes = 1;
    start();
    auto a = openSocket();
    auto b = openSocket();
    hello(a);
    auto idB = hello(b);
    close(a);
    EXPECT_FALSE(made[0].expired());
    close(b);
    EXPECT_TRUE(made[0].expired()) << "the one that waited longest";
    EXPECT_FALSE(made[1].expired());
    auto c = openSocket();
    EXPECT_EQ(hello(c, {{"scene", idB}}), idB);
}

// A page load draws a new scene's first screen into index.html; the page's socket then
// resumes that very scene. The frame here is one the markup writer draws: a list of rows.
class FirstScreenTest : public ServerScenesTest {
protected:
    static nlohmann::json listFrame(const std::string& title) {
        nlohmann::json row = {{"id", 11},         {"section", 0},        {"row", 0},          {"style", "custom"},
                              {"accessory", "none"}, {"selected", false}, {"selectable", true}, {"editable", false},
                              {"hidden", false},   {"detail", nullptr},  {"views", nlohmann::json::array()},
                              {"text", {{"id", 12}, {"text", "Lamp"}, {"color", "label"}, {"hidden", false}}}};
        nlohmann::json table = {{"id", 4}, {"style", "grouped"}, {"loaded", true}, {"rows", 1},
                                {"sections", {{{"header", "Hall"}, {"rows", 1}, {"first", 0}, {"cells", {row}}}}}};
        return {{"type", "frame"},
                {"window", {{"id", 1}, {"width", 1024}, {"compact", false}}},
                {"layout", "single"},
                {"panes",
                 {{{"role", "single"},
                   {"screen", {{"id", 3}, {"nav", {{"title", title}, {"back", nullptr}}}, {"toolbar", nullptr}, {"table", table}}}}}}};
    }

    void SetUp() override {
        ServerScenesTest::SetUp();
        std::ofstream(dir / "web" / "index.html")
            << "<!doctype html><html><head><script src=\"boot.js\"></script><title>Domivo</title></head><body>"
               "<main id=\"app\" class=\"app layout-single\" aria-busy=\"true\"></main>"
               "<button id=\"console-toggle\" type=\"button\">&gt;_</button></body></html>";
        std::ofstream(dir / "web" / "boot.js") << "window.booted = true;\n";
    }

    // Scenes whose screens are a list titled `Home`, filled in a turn after their making.
    void startDrawable() {
        server = web::Server::create(options, [this](const web::SceneRequest& request) {
            auto source = std::make_shared<FakeFrameSource>();
            source->state = {{"type", "frame"}, {"panes", nlohmann::json::array()}};
            loop.post([weak = std::weak_ptr<FakeFrameSource>(source)] {
                if (auto s = weak.lock()) s->change(listFrame("Home"));
            });
            made.push_back(source);
            requests.push_back(request);
            return source;
        });
        auto error = server->start();
        ASSERT_FALSE(error) << *error;
    }

    std::shared_ptr<HttpExchange> get(const std::string& headers = {}) {
        auto e = std::make_shared<HttpExchange>(loop.context());
        e->start(server->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n" + headers +
                                     "Connection: close\r\n\r\n");
        EXPECT_TRUE(runUntil(loop, [&] { return e->finished; }));
        return e;
    }

    static std::string body(const std::shared_ptr<HttpExchange>& e) { return e->response ? e->response->body() : std::string(); }
    static std::string header(const std::shared_ptr<HttpExchange>& e, std::string_view name) {
        if (!e->response) return {};
        auto it = e->response->find(beast::string_view(name.data(), name.size()));
        return it == e->response->end() ? std::string() : std::string(it->value());
    }
    // The scene id the page names.
    static std::string pageScene(const std::string& html) {
        auto at = html.find("name=\"domivo-first-screen\" content=\"");
        if (at == std::string::npos) return {};
        at += std::string_view("name=\"domivo-first-screen\" content=\"").size();
        return html.substr(at, html.find('"', at) - at);
    }
};

TEST_F(FirstScreenTest, APageLoadDrawsANewScenesScreenWhichThePagesSocketResumes) {
    startDrawable();
    auto page = get();
    ASSERT_TRUE(page->response) << page->error.message();
    EXPECT_EQ(page->response->result_int(), 200);
    std::string html = body(page);
    EXPECT_NE(html.find(R"(data-rendered)"), std::string::npos);
    EXPECT_NE(html.find(R"(<span class="row-text" data-id="12">Lamp</span>)"), std::string::npos) << "the rows filled in, not the empty list";
    EXPECT_NE(html.find(R"(data-scene="new")"), std::string::npos);
    EXPECT_EQ(header(page, "Cache-Control"), "no-store") << "it names the tab's scene";
    // The policy allows the page's rules by their hash, and nothing inline beyond them.
    auto styleAt = html.find("<style>") + 7;
    std::string css = html.substr(styleAt, html.find("</style>") - styleAt);
    std::string policy = header(page, "Content-Security-Policy");
    EXPECT_NE(policy.find("style-src 'self' 'sha256-" + web::sha256Base64(css) + "';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << "boot.js inline, by its hash";

    std::string id = pageScene(html);
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(server->scenes()->attachedCount(), 0u) << "reserved for the page, no connection yet";
    auto tab = openSocket();
    EXPECT_EQ(hello(tab, {{"scene", id}, {"width", 1200}}), id);
    EXPECT_EQ(tab->messagesOfType("scene").back()["resumed"], true);
    EXPECT_EQ(made.size(), 1u) << "the page's scene, no other";
    EXPECT_EQ(tab->messagesOfType("frame").back()["panes"][0]["screen"]["nav"]["title"], "Home");
    EXPECT_EQ(made[0].lock()->inputs.back(), (nlohmann::json{{"type", "width"}, {"points", 1200}}));
}

TEST_F(FirstScreenTest, ScenesOfPagesThatNeverOpenASocketExpireAndCountAgainstTheCap) {
    options.maxDetachedScenes = 2;
    startDrawable();
    for (int i = 0; i < 5; ++i) get();
    EXPECT_EQ(made.size(), 5u);
    EXPECT_EQ(server->scenes()->size(), 2u) << "the oldest go over the cap";
    loop.advance(std::chrono::seconds(61));
    loop.runUntilIdle();
    EXPECT_EQ(server->scenes()->size(), 0u) << "unclaimed, they go after the keep time";
    for (const auto& scene : made) EXPECT_TRUE(scene.expired());
}

TEST_F(FirstScreenTest, AReloadHandsItsSceneOverInACookieAndAnyOtherCookieGetsANewScene) {
    startDrawable();
    std::string id = pageScene(body(get()));
    auto tab = openSocket();
    hello(tab, {{"scene", id}, {"width", 1200}});
    made[0].lock()->change(listFrame("Upstairs"));
    ASSERT_TRUE(runUntil(loop, [&] { return tab->messagesOfType("frame").back()["panes"][0]["screen"]["nav"]["title"] == "Upstairs"; }));
    close(tab);

    auto reload = get("Cookie: domivo_token=x; domivo_scene=" + id + "\r\n");
    std::string html = body(reload);
    EXPECT_EQ(pageScene(html), id);
    EXPECT_NE(html.find(R"(data-scene="kept")"), std::string::npos);
    EXPECT_NE(html.find(R"(<h1 class="nav-title" id="title-3">Upstairs</h1>)"), std::string::npos) << "what the scene shows now";
    EXPECT_EQ(header(reload, "Set-Cookie"), "domivo_scene=; Path=/; Max-Age=0; SameSite=Strict");
    EXPECT_EQ(made.size(), 1u);

    for (const std::string& cookie : std::vector<std::string>{"domivo_scene=00112233445566778899aabbccddeeff",
                                                              "domivo_scene=" + id + "%22%3E", "domivo_scene=<b>"}) {
        std::string other = body(get("Cookie: " + cookie + "\r\n"));
        EXPECT_NE(pageScene(other), id) << cookie;
        EXPECT_NE(other.find(R"(data-scene="new")"), std::string::npos) << cookie;
        EXPECT_EQ(other.find("<b>"), std::string::npos) << cookie;
    }
}

TEST_F(FirstScreenTest, AScreenTheMarkupCannotDrawLeavesThePageAsItWasAndNoSceneWaiting) {
    start(true);  // screens the markup writer does not draw
    auto page = get();
    ASSERT_TRUE(page->response);
    std::string html = body(page);
    EXPECT_EQ(html.find("data-rendered"), std::string::npos);
    EXPECT_EQ(html.find("domivo-first-screen"), std::string::npos);
    EXPECT_FALSE(header(page, "ETag").empty()) << "the page as it is, revalidated as before";
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(server->scenes()->size(), 0u) << "the scene made for it is let go at once";
}

}  // namespace
}  // namespace webtest
