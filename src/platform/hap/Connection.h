#pragma once

#include "platform/hap/AccessoryDatabase.h"
#include "platform/hap/Error.h"
#include "platform/hap/HttpMessage.h"
#include "platform/hap/HttpResponseParser.h"
#include "platform/hap/Pairing.h"
#include "platform/hap/SessionCipher.h"
#include "platform/hap/SetupCode.h"
#include "platform/runloop/RunLoop.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hap {

// A characteristic to read: accessory and instance id.
struct CharacteristicId {
    std::uint64_t aid = 0;
    std::uint64_t iid = 0;
    bool operator==(const CharacteristicId&) const = default;
};

// One entry of PUT /characteristics: a new value, or notifications on or off.
struct CharacteristicWrite {
    std::uint64_t aid = 0;
    std::uint64_t iid = 0;
    std::optional<Value> value;
    std::optional<bool> events;
};

// One TCP connection to a network accessory, on the loop's io_context.
//
// connect() opens it; pairSetup() or pairVerify() run the pairing exchanges over it, and a
// successful pair-verify turns it into an encrypted session for good. Requests go out one at
// a time in the order given, each with its own time-out; a time-out, a frame that fails to
// open or a malformed answer closes the connection (a late answer could no longer be matched
// to its request) and fails what is still queued. Events the accessory pushes go to the event
// handler. Every completion and handler runs on the loop, never inside the call that started
// the work. Dropping the last handle closes the connection (requests in flight keep it alive
// until they complete).
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Done = std::function<void(OptionalError)>;
    using ResponseDone = std::function<void(Result<HttpMessage>)>;
    using ValuesDone = std::function<void(Result<std::vector<CharacteristicValue>>)>;
    using EventHandler = std::function<void(const std::vector<CharacteristicValue>&)>;
    using CloseHandler = std::function<void(const Error&)>;

    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;
        runloop::Duration connectTimeout = std::chrono::seconds(10);
        runloop::Duration requestTimeout = std::chrono::seconds(10);
    };

    static std::shared_ptr<Connection> make(Options options, runloop::RunLoop& loop = runloop::RunLoop::main());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void connect(Done done);
    // Pair-setup with the code; gives the accessory's identity to keep for pair-verify.
    void pairSetup(ControllerIdentity controller, SetupCode code, std::function<void(Result<AccessoryPairing>)> done);
    // Pair-verify; on success everything after it is encrypted.
    void pairVerify(ControllerIdentity controller, AccessoryPairing accessory, Done done);

    // Any request; the answer whatever its status.
    void send(HttpRequest request, ResponseDone done);
    void accessories(std::function<void(Result<AccessoryDatabase>)> done);
    // GET /characteristics?id=…; a 207 answer gives each entry with its status.
    void readCharacteristics(const std::vector<CharacteristicId>& ids, ValuesDone done);
    // PUT /characteristics; 204 gives no entries, 207 each entry with its status.
    void writeCharacteristics(const std::vector<CharacteristicWrite>& writes, ValuesDone done);
    // POST /pairings, RemovePairing of a controller's pairing id. Removing the connection's own
    // pairing makes the accessory close the connection after it answers.
    void removePairing(const std::string& pairingId, Done done);

    void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
    // Called once when the connection closes by itself (the peer, a time-out, a broken frame),
    // not after close().
    void setCloseHandler(CloseHandler handler) { onClose_ = std::move(handler); }
    void close();

    bool isOpen() const { return open_; }
    bool isEncrypted() const { return cipher_.has_value(); }

private:
    Connection(Options options, runloop::RunLoop& loop);

    struct Pending {
        HttpRequest request;
        ResponseDone done;
    };

    void startNext();
    void readMore();
    void onReceived(std::size_t size);
    void deliver(HttpMessage message);
    void shutDown(const Error& error, bool notify);
    // POST of a pairing body; `continuing` for the later steps of an exchange.
    void postPairingPost(const std::string& path, Bytes body, bool continuing, std::function<void(Result<Bytes>)> done);
    // Runs a pairing state machine to its end over POSTs to `path`.
    template <typename Machine, typename Final>
    static void drive(std::shared_ptr<Connection> self, std::string path, std::shared_ptr<Machine> machine, Bytes body,
                      bool continuing, std::function<void(Result<Final>)> done);
    template <typename F>
    void later(F f);

    Options options_;
    runloop::RunLoop& loop_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ip::tcp::resolver resolver_;
    bool open_ = false;
    bool closed_ = false;
    std::optional<SessionCipher> cipher_;
    HttpResponseParser parser_;
    std::deque<Pending> queue_;
    std::optional<Pending> inFlight_;
    std::optional<runloop::TimerId> timer_;
    std::vector<std::uint8_t> readBuffer_;
    std::string host_;
    EventHandler onEvent_;
    CloseHandler onClose_;
};

}  // namespace hap
