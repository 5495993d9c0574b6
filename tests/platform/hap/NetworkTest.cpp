// The connection over real TCP on loopback. Run only inside a private network namespace
// (in-private-network.sh): a scripted server for the connection's own rules, and a real
// accessory implementation (tests/hap-accessory, on node) for the whole protocol.

#include "platform/hap/Connection.h"
#include "platform/hap/Status.h"
#include "AccessoryProcess.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <istream>

extern char** environ;

using namespace hap;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

using hap::testing::AccessoryProcess;
using hap::testing::runUntil;

namespace {

// A server on loopback that hands each request's text to a script, which may answer.
class ScriptedServer {
public:
    using Script = std::function<std::optional<std::string>(const std::string& request)>;

    // Port 0 lets the system pick a free port, which port() then reports. Only one connection is
    // accepted, as async_accept is not called again. The handlers hold a plain this, so the loop
    // must not run them after the server is destroyed.
    ScriptedServer(runloop::RunLoop& loop, Script script)
        : acceptor_(loop.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), script_(std::move(script)) {
        acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket s) {
            if (ec) return;
            socket_.emplace(std::move(s));
            read();
        });
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // Heads only, from the request line to the blank line, in order of arrival. A head is added
    // before the script sees it, so the count also covers requests that get no answer.
    std::vector<std::string> requests;
    // Set only when the client ends the stream in the orderly way; another read error leaves it
    // false.
    bool peerClosed = false;

private:
    // Handles one request and then calls itself for the next, until a read fails. It goes on
    // reading when the script gives no answer, which is how a test can see a second request or the
    // client's close. A request's body is not taken out of buffer_, so it would stand before the
    // head of a following request: a script that looks at how a request starts needs the one with
    // a body to come last.
    void read() {
        asio::async_read_until(*socket_, buffer_, "\r\n\r\n", [this](const boost::system::error_code& ec, std::size_t n) {
            if (ec) {
                peerClosed = ec == asio::error::eof;
                return;
            }
            // The read may have brought more than the head; n counts up to and including the blank
            // line, and only that much is copied and consumed.
            std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(n));
            buffer_.consume(n);
            requests.push_back(head);
            if (auto answer = script_(head)) {
                // asio::buffer does not own its bytes, so the completion handler holds the shared
                // text until the write is over. A local string would be gone when this handler
                // returns.
                auto text = std::make_shared<std::string>(*answer);
                asio::async_write(*socket_, asio::buffer(*text), [text](auto, auto) {});
            }
            read();
        });
    }
    tcp::acceptor acceptor_;
    // Empty until a client is accepted; read() relies on it being set.
    std::optional<tcp::socket> socket_;
    asio::streambuf buffer_;
    Script script_;
};

// Sockets are real but time is not: with the manual clock, timeouts and delays pass only when a
// test calls loop.advance, so a test of 60 seconds takes no such time and its results do not
// depend on the machine's speed.
struct Fixture : ::testing::Test {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // Declared after loop because it refers to it; members are destroyed in reverse order, so the
    // scope ends while the loop still exists.
    runloop::MainLoopScope scope{loop};

    // Returns a connected Connection, with the time allowed for an answer as its last setting.
    // Wrong results are recorded with EXPECT because the ASSERT macros return without a value and
    // so do not compile in a function that returns one.
    std::shared_ptr<Connection> connectTo(std::uint16_t port, runloop::Duration timeout = 10s) {
        auto c = Connection::make({"127.0.0.1", port, 10s, timeout}, loop);
        // Two layers: the outer optional tells that the callback ran, the inner one whether it
        // brought an error. The same pattern serves the other callbacks that report only an error.
        std::optional<OptionalError> result;
        c->connect([&](OptionalError e) { result = e; });
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        // The description is evaluated only if the expectation fails, which is just when there is
        // an error to describe.
        EXPECT_FALSE(result && *result) << (*result)->description();
        return c;
    }
};

}  // namespace

using ConnectionOverTcp = Fixture;

TEST_F(ConnectionOverTcp, SendsOneRequestAtATimeAndMapsAccessoryStatuses) {
    ScriptedServer server(loop, [](const std::string& request) -> std::optional<std::string> {
        if (request.starts_with("GET /accessories")) {
            return std::string("HTTP/1.1 470 Connection Authorization Required\r\nContent-Length: 17\r\n\r\n{\"status\":-70401}");
        }
        // The JSON is 55 bytes long and the four spaces fill it up to the announced 59. Without
        // them the parser would go on waiting for the rest of the body.
        return std::string("HTTP/1.1 207 Multi-Status\r\nContent-Length: 59\r\n\r\n"
                           "{\"characteristics\":[{\"aid\":1,\"iid\":9,\"status\":-70404}]}    ");
    });
    auto c = connectTo(server.port());
    std::optional<Result<AccessoryDatabase>> db;
    std::optional<Result<std::vector<CharacteristicValue>>> written;
    std::size_t requestsSeenAtFirstAnswer = 0;
    c->accessories([&](Result<AccessoryDatabase> r) {
        // Counted inside the callback, since by the time both answers are in the count would be 2
        // whatever the order of sending was.
        requestsSeenAtFirstAnswer = server.requests.size();
        db = std::move(r);
    });
    // Called at once, without waiting for the first answer, so the connection has to queue it. The
    // fields are aid, iid, value and whether events are wanted; the last is left out here.
    c->writeCharacteristics({{1, 9, Value(true), std::nullopt}}, [&](auto r) { written = std::move(r); });
    ASSERT_TRUE(runUntil(loop, [&] { return db && written; }));
    EXPECT_EQ(requestsSeenAtFirstAnswer, 1u);  // the write waited for the first answer
    ASSERT_FALSE(*db);
    EXPECT_EQ(db->error().kind, ErrorKind::accessoryStatus);
    EXPECT_EQ(db->error().status, -70401);
    // The text is made from the status in the body, with the HTTP code added, so both can be found
    // in a report.
    EXPECT_EQ(db->error().message, "The request was denied for insufficient privileges. (HTTP 470)");
    // A 207 is a success as a whole although its one item failed; the failure is found in the
    // status of that item.
    ASSERT_TRUE(*written) << written->error().description();
    ASSERT_EQ(written->value().size(), 1u);
    EXPECT_EQ(written->value()[0].status, -70404);
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_TRUE(server.requests[0].find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n") != std::string::npos);
    EXPECT_TRUE(server.requests[1].starts_with("PUT /characteristics HTTP/1.1\r\n"));
    EXPECT_TRUE(server.requests[1].find("Content-Type: application/hap+json\r\n") != std::string::npos);
}

TEST_F(ConnectionOverTcp, ARequestWithoutAnswerTimesOutAndClosesTheConnection) {
    // Never answers, but the server keeps reading, so a second request would be recorded if it
    // were sent.
    ScriptedServer server(loop, [](const std::string&) { return std::nullopt; });
    auto c = connectTo(server.port(), 5s);
    std::optional<Error> closedWith;
    c->setCloseHandler([&](const Error& e) { closedWith = e; });
    std::optional<Result<HttpMessage>> first, second;
    c->send({"GET", "/accessories", "", ""}, [&](auto r) { first = std::move(r); });
    c->send({"GET", "/characteristics?id=1.2", "", ""}, [&](auto r) { second = std::move(r); });
    // The request must have arrived before time is moved, or the test could not tell a request
    // without an answer from one that was never sent.
    ASSERT_TRUE(runUntil(loop, [&] { return server.requests.size() == 1; }));
    loop.advance(4s);
    EXPECT_FALSE(first);
    // 4 + 1 = 5 seconds, exactly the timeout given to connectTo. advance runs what has become due,
    // so the results can be checked without waiting again.
    loop.advance(1s);
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(*first);
    EXPECT_EQ(first->error().kind, ErrorKind::timedOut);
    EXPECT_EQ(first->error().message, "GET /accessories got no answer in time");
    ASSERT_FALSE(*second);
    // The queued request fails together with the first. Answers in HTTP/1.1 do not name their
    // request, so on a connection kept open a late answer to the first could be taken for that of
    // the second.
    EXPECT_EQ(second->error().kind, ErrorKind::timedOut);
    ASSERT_TRUE(closedWith);
    EXPECT_EQ(closedWith->kind, ErrorKind::timedOut);
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(server.requests.size(), 1u);  // the queued request was never sent
}

TEST_F(ConnectionOverTcp, DroppingTheLastHandleClosesTheConnection) {
    ScriptedServer server(loop, [](const std::string&) { return std::string("HTTP/1.1 204 No Content\r\n\r\n"); });
    auto c = connectTo(server.port());
    std::optional<Result<HttpMessage>> answer;
    c->send({"PUT", "/characteristics", "application/hap+json", "{}"}, [&](auto r) { answer = std::move(r); });
    ASSERT_TRUE(runUntil(loop, [&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer && answer->value().status == 204);
    EXPECT_FALSE(server.peerClosed);
    // No close() is called: releasing the test's handle has to be enough, so the read the
    // connection keeps waiting on may not keep it alive. The check before shows that the server
    // had seen no close until then.
    c.reset();
    EXPECT_TRUE(runUntil(loop, [&] { return server.peerClosed; }));
}

TEST_F(ConnectionOverTcp, ARefusedConnectionIsAConnectionError) {
    std::uint16_t port;
    {
        // Binds to a port the system picks, notes its number and frees it at the end of the block.
        // Nobody listens there afterwards, so connecting is refused at once instead of running
        // into a timeout.
        tcp::acceptor probe(loop.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    auto c = Connection::make({"127.0.0.1", port}, loop);
    std::optional<OptionalError> result;
    c->connect([&](OptionalError e) { result = e; });
    EXPECT_FALSE(result);  // never inside the call
    ASSERT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->kind, ErrorKind::connection);
}

// ---- A real accessory ------------------------------------------------------------------

namespace {

// Searches by accessory name, then by service and characteristic type, and looks no further than
// the first accessory with that name. The aid is stored as soon as the name matches, even if the
// result is then null; without a match it is left alone. The result points into db, so it is valid
// only as long as db is neither changed nor destroyed.
const CharacteristicInfo* findCharacteristic(const AccessoryDatabase& db, const std::string& accessoryName,
                                             const char* service, const char* type, std::uint64_t* aid) {
    for (const auto& a : db.accessories) {
        if (a.name() != accessoryName) continue;
        *aid = a.aid;
        const ServiceInfo* s = a.service(service);
        return s ? s->characteristic(type) : nullptr;
    }
    return nullptr;
}

}  // namespace

using RealAccessory = Fixture;

TEST_F(RealAccessory, PairsReadsWritesReceivesEventsAndUnpairs) {
    const char* node = std::getenv("DOMIVO_NODE");
    const char* script = std::getenv("DOMIVO_HAP_ACCESSORY");
    // Looks for the installed package beside the script, so a checkout without it skips the test
    // instead of failing.
    if (!node || !*node || !script || !std::filesystem::exists(std::filesystem::path(script).parent_path() / "node_modules/hap-nodejs")) {
        GTEST_SKIP() << "the accessory implementation is not installed (npm ci in tests/hap-accessory)";
    }
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char storageTemplate[] = "/tmp/domivo-hap-XXXXXX";
    ASSERT_TRUE(mkdtemp(storageTemplate));
    std::string storage = storageTemplate;
    const std::uint16_t port = 51826;
    {
        AccessoryProcess accessory(loop, hap::testing::AccessoryScript{node, script}, port, storage);
        ASSERT_TRUE(accessory.started());
        // The first line is printed when the accessory listens; connecting earlier could be
        // refused.
        ASSERT_TRUE(runUntil(loop, [&] { return !accessory.lines().empty(); }));
        ASSERT_EQ(accessory.lines()[0], "listening " + std::to_string(port));

        // The same identity is used to pair, verify, unpair and pair again. The accessory knows a
        // controller by its id and key, so a new key under this id would not pass pair-verify.
        ControllerIdentity me{"DOMIVO-TEST-CONTROLLER-0001", crypto::Ed25519Key::generate()};

        // A wrong code is refused.
        {
            auto c = connectTo(port);
            std::optional<Result<AccessoryPairing>> result;
            // Well formed, so parse succeeds, but its last digit differs from the right code; the
            // refusal therefore has to come from the accessory.
            c->pairSetup(me, *SetupCode::parse("031-45-155"), [&](auto r) { result = std::move(r); });
            ASSERT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().kind, ErrorKind::authentication) << result->error().description();
        }
        // The right one pairs; the accessory then refuses a second pair-setup.
        AccessoryPairing pairing;
        {
            auto c = connectTo(port);
            std::optional<Result<AccessoryPairing>> result;
            c->pairSetup(me, *SetupCode::parse("031-45-154"), [&](auto r) { result = std::move(r); });
            ASSERT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
            ASSERT_TRUE(*result) << result->error().description();
            pairing = result->value();
            EXPECT_EQ(pairing.pairingId, "1A:2B:3C:4D:5E:6F");
            // An Ed25519 public key is 32 bytes long.
            EXPECT_EQ(pairing.longTermPublicKey.size(), 32u);

            auto again = connectTo(port);
            std::optional<Result<AccessoryPairing>> second;
            // Another controller with the right code: the refusal is due to the existing pairing
            // and not to the code, hence a kind other than authentication.
            again->pairSetup(ControllerIdentity{"OTHER", crypto::Ed25519Key::generate()}, *SetupCode::parse("031-45-154"),
                             [&](auto r) { second = std::move(r); });
            ASSERT_TRUE(runUntil(loop, [&] { return second.has_value(); }));
            ASSERT_FALSE(*second);
            EXPECT_EQ(second->error().kind, ErrorKind::unavailable);
        }

        // Before pair-verify the accessory refuses everything else.
        auto c = connectTo(port);
        {
            std::optional<Result<AccessoryDatabase>> refused;
            // The pairing alone gives no access: this is a new connection, and the accessory wants
            // each one verified.
            c->accessories([&](auto r) { refused = std::move(r); });
            ASSERT_TRUE(runUntil(loop, [&] { return refused.has_value(); }));
            ASSERT_FALSE(*refused);
            EXPECT_EQ(refused->error().status, -70401);
        }
        std::optional<OptionalError> verified;
        c->pairVerify(me, pairing, [&](OptionalError e) { verified = e; });
        ASSERT_TRUE(runUntil(loop, [&] { return verified.has_value(); }));
        ASSERT_FALSE(*verified) << (*verified)->description();
        EXPECT_TRUE(c->isEncrypted());

        std::optional<Result<AccessoryDatabase>> db;
        c->accessories([&](auto r) { db = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return db.has_value(); }));
        ASSERT_TRUE(*db) << db->error().description();
        ASSERT_EQ(db->value().accessories.size(), 7u);
        EXPECT_EQ(db->value().accessories[0].aid, 1u);
        EXPECT_TRUE(db->value().accessories[0].name().value_or("").starts_with("Domivo Test Bridge"));
        std::uint64_t lampAid = 0, outletAid = 0, plainAid = 0;
        // Points into db, which must therefore stay untouched until the last use of brightness in
        // the event checks.
        const CharacteristicInfo* brightness = findCharacteristic(db->value(), "Test Lamp", "43", "8", &lampAid);
        ASSERT_TRUE(brightness);
        EXPECT_EQ(brightness->format, Format::int32);
        EXPECT_EQ(brightness->unit, "percentage");
        EXPECT_EQ(brightness->maxValue, 100.0);
        EXPECT_TRUE(brightness->readable && brightness->writable && brightness->events);
        EXPECT_EQ(brightness->value, Value(std::int64_t{50}));
        for (const char* type : {"25", "13", "2F"}) {
            EXPECT_TRUE(findCharacteristic(db->value(), "Test Lamp", "43", type, &lampAid)) << type;
        }
        EXPECT_TRUE(findCharacteristic(db->value(), "Test Outlet", "47", "26", &outletAid));
        EXPECT_TRUE(findCharacteristic(db->value(), "Test Plain", "3E", "23", &plainAid));

        // Write, then read back.
        std::optional<Result<std::vector<CharacteristicValue>>> written, read;
        c->writeCharacteristics({{lampAid, brightness->iid, Value(std::int64_t{42}), std::nullopt}},
                                [&](auto r) { written = std::move(r); });
        // Sent without waiting for the write. As requests go out one at a time in the order of the
        // calls, the read is answered after the write and must see 42.
        c->readCharacteristics({{lampAid, brightness->iid}}, [&](auto r) { read = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return written && read; }));
        ASSERT_TRUE(*written) << written->error().description();
        ASSERT_TRUE(*read) << read->error().description();
        ASSERT_EQ(read->value().size(), 1u);
        EXPECT_EQ(read->value()[0].value, Value(std::int64_t{42}));

        // Events: on for brightness, then the device changes it itself.
        std::vector<CharacteristicValue> events;
        // Set before subscribing, so an event that follows at once is not missed.
        c->setEventHandler([&](const std::vector<CharacteristicValue>& values) {
            events.insert(events.end(), values.begin(), values.end());
        });
        std::optional<Result<std::vector<CharacteristicValue>>> subscribed;
        // No value this time, only the event flag: the brightness stays 42 until the command below
        // changes it.
        c->writeCharacteristics({{lampAid, brightness->iid, std::nullopt, true}}, [&](auto r) { subscribed = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return subscribed.has_value(); }));
        ASSERT_TRUE(*subscribed) << subscribed->error().description();
        accessory.command("set brightness 77");
        ASSERT_TRUE(runUntil(loop, [&] { return !events.empty(); }));
        EXPECT_EQ(events[0].aid, lampAid);
        EXPECT_EQ(events[0].iid, brightness->iid);
        EXPECT_EQ(events[0].value, Value(std::int64_t{77}));

        // Remove the pairing: the accessory answers, then closes the connection.
        std::optional<Error> closed;
        // Set before the removal is asked for, because the close may follow right behind the
        // answer. The wait below needs both, in whichever order they are seen.
        c->setCloseHandler([&](const Error& e) { closed = e; });
        std::optional<OptionalError> removed;
        c->removePairing(me.pairingId, [&](OptionalError e) { removed = e; });
        ASSERT_TRUE(runUntil(loop, [&] { return removed.has_value() && closed.has_value(); }));
        EXPECT_FALSE(*removed) << (*removed)->description();
        EXPECT_EQ(closed->kind, ErrorKind::connection);

        // Unpaired again: a new pair-setup works.
        auto fresh = connectTo(port);
        std::optional<Result<AccessoryPairing>> repaired;
        // With the old pairing in place this would fail as unavailable, as it did for the second
        // controller above, so success shows that the pairing is gone.
        fresh->pairSetup(me, *SetupCode::parse("031-45-154"), [&](auto r) { repaired = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return repaired.has_value(); }));
        EXPECT_TRUE(*repaired) << repaired->error().description();
    }
    // Done after the block, so the accessory object that uses the directory is destroyed first.
    std::filesystem::remove_all(storage);
}

// ---- A paired device's session: reconnection --------------------------------------------

#include "platform/hap/NetworkDevice.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

namespace {

std::size_t sessionLogLines(std::uint64_t after) {
    std::size_t n = 0;
    for (const auto& m : oslog::LogRing::shared().since(after)) {
        if (m.category == "session") ++n;
    }
    return n;
}

// Marks a point in the log, 0 for an empty one. The ring is shared by the whole process, so
// counting from such a mark leaves out lines that earlier tests wrote.
std::uint64_t lastSequence() {
    auto all = oslog::LogRing::shared().snapshot();
    return all.empty() ? 0 : all.back().sequence;
}

}  // namespace

using DeviceSession = Fixture;

// A device that cannot be reached is tried again after 1, 2, 4 ... seconds up to a minute,
// each jittered; an announcement tries at once and starts the delays over; one log line
// tells it is not reachable, however often it fails.
TEST_F(DeviceSession, AnUnreachableDeviceIsTriedAgainWithGrowingDelaysAndLoggedOnce) {
    oslog::setJournalEnabled(false);
    std::uint16_t port;
    {
        tcp::acceptor probe(loop.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    double factor = 1.0;
    NetworkDevice::Options options;
    // Refers to factor instead of copying it, so the test can change the jitter between attempts.
    // At 1.0 the delays are exact.
    options.jitter = [&factor] { return factor; };
    ControllerIdentity me{"CONTROLLER", crypto::Ed25519Key::generate()};
    auto device = NetworkDevice::make({"1A:2B:3C:4D:5E:6F", Bytes(32, 1), "127.0.0.1", port, 1},
                                      [me] { return std::optional(me); }, options, loop);
    // Taken before start(), so the line about the first failure is counted.
    auto before = lastSequence();
    device->start();
    std::vector<long> delays;
    for (int attempt = 0; attempt < 9; ++attempt) {
        // Each round waits for the real connection attempt to be refused and the next delay to be
        // set. This works only because a delay is cleared when its attempt starts; otherwise the
        // old one would end the wait at once.
        ASSERT_TRUE(runUntil(loop, [&] { return device->pendingRetryDelay().has_value(); }));
        auto delay = *device->pendingRetryDelay();
        delays.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
        // The seventh delay would be 64 seconds and is cut to 60. The factor then applies to the
        // last two: 60 x 1.2 = 72, which has to be cut to 60 as well, so the ceiling comes after
        // the jitter.
        if (attempt == 6) factor = 1.2;  // a jitter past the ceiling stays at the ceiling
        // Stops one millisecond short to show that the attempt is still waiting, then goes the
        // last step to set it off.
        loop.advance(delay - 1ms);
        EXPECT_TRUE(device->pendingRetryDelay()) << "not before its time";
        loop.advance(1ms);
    }
    EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(sessionLogLines(before), 1u);
    EXPECT_FALSE(device->isUp());

    // Lets the attempt set off by the last round fail too, so there is a waiting delay for
    // reconnectNow to replace.
    ASSERT_TRUE(runUntil(loop, [&] { return device->pendingRetryDelay().has_value(); }));
    factor = 1.0;
    device->reconnectNow();
    EXPECT_FALSE(device->pendingRetryDelay()) << "the waiting attempt is replaced by one at once";
    ASSERT_TRUE(runUntil(loop, [&] { return device->pendingRetryDelay().has_value(); }));
    // Back to the first delay, not the 60 seconds reached before.
    EXPECT_EQ(*device->pendingRetryDelay(), std::chrono::seconds(1));
}


// ---- The links of a paired device ----------------------------------------------------------

#include "platform/hap/NetworkLink.h"
#include "platform/hap/NetworkRecords.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/ServiceTypes.h"

namespace {

// What a link tells the platform: its values and reachability.
struct LinkRecorder : hk::AccessoryLinkClient {
    // In order of arrival, with repeats kept, so a test can tell the first value it was told after
    // a clear().
    std::vector<std::pair<hk::Uuid, hk::Value>> values;
    // Empty until the link reports for the first time, which is different from having been told
    // false; later reports replace earlier ones.
    std::optional<bool> reachable;
    void linkDidUpdateValue(hk::AccessoryLink&, const hk::Uuid& c, const hk::Value& v) override { values.emplace_back(c, v); }
    void linkDidUpdateReachability(hk::AccessoryLink&, bool r) override { reachable = r; }
};

}  // namespace

using DeviceLinks = Fixture;

// The device keeps no copy of the accessory database: each link takes what its operations
// need when the session opens, and a link made while the session is up has the database read
// again for it. Both then read, write, identify and receive events through what they kept.
TEST_F(DeviceLinks, LinksKeepWhatTheirOperationsNeedAndALateOneHasTheDatabaseReadForIt) {
    auto script = hap::testing::AccessoryScript::fromEnvironment();
    if (!script.available()) GTEST_SKIP() << "the accessory implementation is not installed (npm ci in tests/hap-accessory)";
    char storageTemplate[] = "/tmp/domivo-hap-links-XXXXXX";
    ASSERT_TRUE(mkdtemp(storageTemplate));
    std::string storage = storageTemplate;
    // Another port than the one the test above uses for its accessory.
    const std::uint16_t port = 51828;
    {
        AccessoryProcess accessory(loop, script, port, storage);
        ASSERT_TRUE(accessory.started());
        ASSERT_TRUE(runUntil(loop, [&] { return !accessory.lines().empty(); }));
        ControllerIdentity me{"DOMIVO-TEST-CONTROLLER-0002", crypto::Ed25519Key::generate()};
        std::optional<Result<AccessoryPairing>> paired;
        auto setup = connectTo(port);
        setup->pairSetup(me, *SetupCode::parse("031-45-154"), [&](auto r) { paired = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return paired.has_value(); }));
        ASSERT_TRUE(*paired) << paired->error().description();
        // This connection was only for pairing; the device opens and verifies one of its own.
        setup->close();

        NetworkAccessoryState where{paired->value().pairingId, paired->value().longTermPublicKey, "127.0.0.1", port, 1};
        auto device = NetworkDevice::make(where, [me] { return std::optional(me); }, NetworkDevice::Options{}, loop);
        // Makes a link for one accessory behind the shared device. The record gets nothing but its
        // identifier, and the state is a copy of where with the aid replaced, so the links differ
        // only in which accessory they speak for.
        auto linkFor = [&](std::uint64_t aid, const std::shared_ptr<LinkRecorder>& client) {
            hk::AccessoryRecord record;
            record.uniqueIdentifier = accessoryIdentifier(where.pairingId, aid);
            auto state = where;
            state.aid = aid;
            auto link = NetworkLink::make(record, state, device);
            link->setClient(client);
            return link;
        };
        auto bridgeClient = std::make_shared<LinkRecorder>();
        // Made before start(), so it is there when the session opens and gets its values then.
        auto bridge = linkFor(1, bridgeClient);
        device->start();
        ASSERT_TRUE(runUntil(loop, [&] { return bridge->isReachable(); }));
        EXPECT_EQ(bridgeClient->reachable, true);
        EXPECT_FALSE(bridgeClient->values.empty()) << "the values the bridge holds as the session opened";

        // The lamp's place in the database, read over the session for the test.
        std::optional<Result<AccessoryDatabase>> db;
        // Kept by the test alone to learn the lamp's ids; the links get nothing from this copy.
        device->connection()->accessories([&](auto r) { db = std::move(r); });
        ASSERT_TRUE(runUntil(loop, [&] { return db.has_value(); }));
        ASSERT_TRUE(*db) << db->error().description();
        std::uint64_t lampAid = 0;
        const CharacteristicInfo* brightness = findCharacteristic(db->value(), "Test Lamp", "43", "8", &lampAid);
        ASSERT_TRUE(brightness);
        hk::Uuid brightnessId = characteristicIdentifier(where.pairingId, lampAid, brightness->iid);

        auto lampClient = std::make_shared<LinkRecorder>();
        // The session is already up, so this link missed the opening and has to cause another read
        // of the database. That takes a round trip, which is why it cannot be reachable straight
        // away.
        auto lamp = linkFor(lampAid, lampClient);
        EXPECT_FALSE(lamp->isReachable()) << "not before its database is read";
        ASSERT_TRUE(runUntil(loop, [&] { return lamp->isReachable(); }));
        // Searched by identifier, since the lamp reports several values and their order is not
        // part of what is tested.
        auto shown = std::find_if(lampClient->values.begin(), lampClient->values.end(), [&](const auto& v) { return v.first == brightnessId; });
        ASSERT_NE(shown, lampClient->values.end());
        EXPECT_EQ(shown->second, hk::Value(hk::Number::fromInt(50)));

        std::optional<hk::OptionalError> written, identified, renamed, subscribed;
        // The four operations are started together and waited for together; their callbacks write
        // to locals, which have to live until the last one has run.
        lamp->writeCharacteristic(brightnessId, hk::Value(hk::Number::fromInt(42)), [&](hk::OptionalError e) { written = e; });
        lamp->identify([&](hk::OptionalError e) { identified = e; });
        lamp->updateName("Reading Lamp", [&](hk::OptionalError e) { renamed = e; });
        lamp->enableNotification(brightnessId, true, [&](hk::OptionalError e) { subscribed = e; });
        ASSERT_TRUE(runUntil(loop, [&] { return written && identified && renamed && subscribed; }));
        EXPECT_FALSE(*written) << (*written)->description();
        EXPECT_FALSE(*identified) << (*identified)->description();
        EXPECT_FALSE(*renamed) << "the accessory's name is not writable: the home's own stands";
        EXPECT_FALSE(*subscribed) << (*subscribed)->description();
        std::optional<std::pair<hk::Value, hk::OptionalError>> read;
        // Started only after the write has been confirmed, so 42 is the value the accessory now
        // holds and not the 50 it began with.
        lamp->readCharacteristic(brightnessId, [&](hk::Value v, hk::OptionalError e) { read.emplace(std::move(v), std::move(e)); });
        ASSERT_TRUE(runUntil(loop, [&] { return read.has_value(); }));
        EXPECT_FALSE(read->second);
        EXPECT_EQ(read->first, hk::Value(hk::Number::fromInt(42)));

        // Without this the wait below would end at once on the values from the opening, and the
        // first entry would not be the event.
        lampClient->values.clear();
        ASSERT_TRUE(accessory.command("set brightness 77"));
        ASSERT_TRUE(runUntil(loop, [&] { return !lampClient->values.empty(); }));
        EXPECT_EQ(lampClient->values[0], std::make_pair(brightnessId, hk::Value(hk::Number::fromInt(77))));

        // A characteristic the accessory does not have is not reached; the bridge has no lamp's.
        std::optional<hk::OptionalError> stray;
        // The identifier is valid but belongs to the lamp. The bridge's link must answer with an
        // error through the callback, and not pass the write on to the lamp over the device they
        // share.
        bridge->writeCharacteristic(brightnessId, hk::Value(hk::Number::fromInt(1)), [&](hk::OptionalError e) { stray = e; });
        ASSERT_TRUE(runUntil(loop, [&] { return stray.has_value(); }));
        EXPECT_TRUE(*stray);

        std::optional<OptionalError> removed;
        // Goes through the device, whose verified session carries the request; the id names the
        // controller to be removed.
        device->removePairing(me.pairingId, [&](OptionalError e) { removed = e; });
        ASSERT_TRUE(runUntil(loop, [&] { return removed.has_value(); }));
        EXPECT_FALSE(*removed) << (*removed)->description();
    }
    std::filesystem::remove_all(storage);
}
