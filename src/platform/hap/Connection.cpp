/*
 * Carries HTTP requests to one accessory over a single TCP connection, in plain text until
 * pair-verify sets cipher_ and sealed from then on. Requests wait in queue_ and startNext sends
 * one at a time as inFlight_; readMore, onReceived and deliver bring the answer back, call its
 * handler and start the next. Events arrive on the same stream and go to onEvent_. The pairing
 * exchanges are chains of such requests run by drive. Failures of an open connection end in
 * shutDown, which fails what is waiting, and a closed connection is not opened again.
 */
#include "platform/hap/Connection.h"

#include "platform/hap/Json.h"
#include "platform/hap/PairSetup.h"
#include "platform/hap/PairVerify.h"
#include "platform/hap/PairingError.h"
#include "platform/hap/Status.h"
#include "platform/hap/Tlv8.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace hap {

namespace {

constexpr const char* pairingType = "application/pairing+tlv8";
constexpr const char* jsonType = "application/hap+json";

Error connectionError(const std::string& what) { return Error::make(ErrorKind::connection, what); }

// The error of an answer that is not the success expected: the accessory's status code when
// the body carries one ({"status":-70401}), the HTTP status otherwise.
Error answerError(const HttpMessage& m) {
    if (auto doc = parseJson(m.body); doc && doc->is_object()) {
        auto it = doc->find("status");
        // Other bodies, such as JSON without a whole-number status, fall through to the HTTP
        // status: 404 with the reason "Not Found" gives "the accessory answered HTTP 404 Not
        // Found".
        if (it != doc->end() && it->is_number_integer()) {
            Error e = statusError(static_cast<int>(it->get<std::int64_t>()));
            e.message += " (HTTP " + std::to_string(m.status) + ")";
            return e;
        }
    }
    Error e = Error::make(ErrorKind::httpStatus, "the accessory answered HTTP " + std::to_string(m.status) +
                                                     (m.reason.empty() ? "" : " " + m.reason));
    e.status = m.status;
    return e;
}

// Joins the ids as the query wants them: aid 1, iid 10 and aid 2, iid 11 give "1.10,2.11".
std::string idList(const std::vector<CharacteristicId>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id.aid) + "." + std::to_string(id.iid);
    }
    return out;
}

}  // namespace

// The constructor is called only here, so each connection is held by a shared_ptr, which
// shared_from_this and weak_from_this rely on.
std::shared_ptr<Connection> Connection::make(Options options, runloop::RunLoop& loop) {
    return std::shared_ptr<Connection>(new Connection(std::move(options), loop));
}

Connection::Connection(Options options, runloop::RunLoop& loop)
    : options_(std::move(options)), loop_(loop), socket_(loop.context()), resolver_(loop.context()),
      readBuffer_(16 * 1024) {
    host_ = options_.host + ":" + std::to_string(options_.port);
}

// Closing the socket aborts the read still pending; its handler then finds the weak pointer
// expired and returns without touching members.
Connection::~Connection() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (timer_) loop_.cancel(*timer_);
}

template <typename F>
void Connection::later(F f) {
    // Posted, so that a caller's handler does not run before the call that was given it has
    // returned.
    loop_.post(std::move(f));
}

// Resolves the host, connects and starts reading, all under one time-out. The result, good or bad,
// goes through finish, and any failure marks the connection closed, so another attempt needs a new
// object.
void Connection::connect(Done done) {
    if (open_ || closed_) {
        later([done] { done(connectionError("the connection was already used")); });
        return;
    }
    auto self = shared_from_this();
    auto finished = std::make_shared<bool>(false);
    auto finish = [this, self, finished, done](OptionalError error) {
        // The time-out closes the socket, which makes the pending step complete with an error as
        // well; only the first of the two may reach done.
        if (*finished) return;
        *finished = true;
        if (timer_) loop_.cancel(*timer_);
        timer_.reset();
        if (error) {
            boost::system::error_code ignored;
            socket_.close(ignored);
            closed_ = true;
        }
        done(error);
    };
    timer_ = loop_.after(options_.connectTimeout, [this, finish] {
        timer_.reset();
        resolver_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
        finish(Error::make(ErrorKind::timedOut, "connecting to " + host_ + " timed out"));
    });
    resolver_.async_resolve(
        options_.host, std::to_string(options_.port),
        [this, self, finish](const boost::system::error_code& ec, boost::asio::ip::tcp::resolver::results_type results) {
            if (ec) return finish(connectionError("cannot resolve " + options_.host + ": " + ec.message()));
            boost::asio::async_connect(socket_, results,
                                       [this, self, finish](const boost::system::error_code& ec2, const auto&) {
                                           if (ec2) return finish(connectionError("cannot connect to " + host_ + ": " + ec2.message()));
                                           open_ = true;
                                           boost::system::error_code ignored;
                                           socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
                                           // Reading starts before done is told and goes on for
                                           // the life of the connection, so a close by the
                                           // accessory is noticed even while no request is under
                                           // way.
                                           readMore();
                                           finish(std::nullopt);
                                       });
        });
}

// Queues a request and answers through done, later in every case. If one is in flight, deliver
// starts this one when its turn comes.
void Connection::send(HttpRequest request, ResponseDone done) {
    if (!open_) {
        later([done] { done(connectionError("the connection is not open")); });
        return;
    }
    queue_.push_back(Pending{std::move(request), std::move(done)});
    if (!inFlight_) later([self = shared_from_this()] { self->startNext(); });
}

void Connection::startNext() {
    // Several starts may be posted for one request, and the connection may close before they run;
    // the extra ones end here.
    if (inFlight_ || queue_.empty() || !open_) return;
    // With one request out at a time, the next answer that is not an event belongs to inFlight_,
    // so no id is needed to match them.
    inFlight_ = std::move(queue_.front());
    queue_.pop_front();
    std::string wire = inFlight_->request.encode(host_);
    // Sealing waits until the request is really sent, so one queued before pair-verify finished
    // but sent after it is encrypted too. The shared buffer must live until the write completes,
    // hence its capture in the handler.
    auto bytes = std::make_shared<Bytes>(cipher_ ? cipher_->seal(asBytes(wire)) : Bytes(wire.begin(), wire.end()));
    // The time runs from sending, not from queueing. Running out closes the whole connection: a
    // late answer would otherwise be taken for that of the next request.
    timer_ = loop_.after(options_.requestTimeout, [this, self = shared_from_this()] {
        timer_.reset();
        shutDown(Error::make(ErrorKind::timedOut, inFlight_ ? inFlight_->request.method + " " + inFlight_->request.target +
                                                                  " got no answer in time"
                                                            : std::string("the accessory did not answer in time")),
                 true);
    });
    boost::asio::async_write(socket_, boost::asio::buffer(*bytes),
                             [this, self = shared_from_this(), bytes](const boost::system::error_code& ec, std::size_t) {
                                 // An error after open_ was cleared is only the echo of our own
                                 // close and is not reported.
                                 if (ec && open_) shutDown(connectionError("sending failed: " + ec.message()), true);
                             });
}

void Connection::readMore() {
    // The read in progress holds the connection weakly: dropping the last handle closes it.
    socket_.async_read_some(boost::asio::buffer(readBuffer_),
                            [this, weak = weak_from_this()](const boost::system::error_code& ec, std::size_t n) {
                                auto self = weak.lock();
                                if (!self || !open_) return;
                                if (ec) {
                                    shutDown(connectionError(ec == boost::asio::error::eof
                                                                 ? "the accessory closed the connection"
                                                                 : "receiving failed: " + ec.message()),
                                             true);
                                    return;
                                }
                                onReceived(n);
                                // The handler of an event or answer may have closed the
                                // connection; a new read is started only if it is still open.
                                if (open_) readMore();
                            });
}

// Decrypts if the session is verified, feeds the parser and delivers each message now complete.
// One read may hold part of a message or several, so the parser keeps the rest for the next call.
void Connection::onReceived(std::size_t size) {
    ByteView received(readBuffer_.data(), size);
    OptionalError error;
    if (cipher_) {
        auto plain = cipher_->open(received);
        if (!plain) return shutDown(plain.error(), true);
        error = parser_.feed(asText(*plain));
    } else {
        error = parser_.feed(asText(received));
    }
    if (error) return shutDown(*error, true);
    while (auto message = parser_.next()) {
        deliver(std::move(*message));
        // A handler that closed the connection must not be followed by further messages from the
        // same read.
        if (!open_) return;
    }
}

void Connection::deliver(HttpMessage message) {
    // An event may come between a request and its answer, so it leaves inFlight_ and its timer
    // alone.
    if (message.event) {
        if (!onEvent_) return;
        // An event that does not parse is the accessory's fault and changes nothing here.
        if (auto values = parseCharacteristicValues(message.body)) onEvent_(*values);
        return;
    }
    if (!inFlight_) {
        return shutDown(Error::make(ErrorKind::protocol, "the accessory answered a request that was not made"), true);
    }
    if (timer_) loop_.cancel(*timer_);
    timer_.reset();
    // The slot is emptied before the handler runs and the next request starts only after it. A
    // handler can so put the next pairing step at the front of the queue, or install the cipher,
    // before startNext picks what to send.
    Pending done = std::move(*inFlight_);
    inFlight_.reset();
    done.done(std::move(message));
    startNext();
}

// Ends the connection once; later calls return at the first line. It also works before connecting,
// and then bars a later connect. The requests in flight and queued fail with the error, in that
// order, and onClose_ hears of it only if notify is set, which close leaves off.
void Connection::shutDown(const Error& error, bool notify) {
    if (closed_ && !open_) return;
    open_ = false;
    closed_ = true;
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (timer_) loop_.cancel(*timer_);
    timer_.reset();
    // The handlers are moved out and posted, as they may call back into this connection, whose
    // state must be settled by then.
    std::vector<ResponseDone> failed;
    if (inFlight_) failed.push_back(std::move(inFlight_->done));
    inFlight_.reset();
    for (auto& p : queue_) failed.push_back(std::move(p.done));
    queue_.clear();
    later([failed = std::move(failed), error] {
        for (const auto& f : failed) f(error);
    });
    if (notify && onClose_) {
        later([handler = onClose_, error] { handler(error); });
    }
}

void Connection::close() {
    shutDown(Error::make(ErrorKind::cancelled, "the connection was closed"), false);
}

// Posts one pairing message and gives back the body of a 200 answer; any other status becomes an
// error. Only the HTTP layer is judged here, the TLV content is left to the caller.
void Connection::postPairingPost(const std::string& path, Bytes body, bool continuing,
                                 std::function<void(Result<Bytes>)> done) {
    HttpRequest request{"POST", path, pairingType, std::string(body.begin(), body.end())};
    auto finish = [done](Result<HttpMessage> answer) {
        if (!answer) return done(answer.error());
        if (answer->status != 200) return done(answerError(*answer));
        done(Bytes(answer->body.begin(), answer->body.end()));
    };
    if (!open_) {
        later([finish] { finish(connectionError("the connection is not open")); });
        return;
    }
    // A later step of an exchange goes before anything queued meanwhile, so no other request
    // slips between the steps (and none goes out unencrypted after pair-verify).
    if (continuing) {
        queue_.push_front(Pending{std::move(request), finish});
    } else {
        queue_.push_back(Pending{std::move(request), finish});
    }
    // For a later step, called from a handler inside deliver, deliver's own startNext usually
    // sends the request first and this posted one finds nothing to do.
    if (!inFlight_) later([self = shared_from_this()] { self->startNext(); });
}

template <typename Machine, typename Final>
void Connection::drive(std::shared_ptr<Connection> self, std::string path, std::shared_ptr<Machine> machine,
                       Bytes body, bool continuing, std::function<void(Result<Final>)> done) {
    Connection& c = *self;
    // Each answer goes to the machine, which returns either the bytes of the next step or the
    // final result. Pair-verify, for one, posts M1, gets M2, posts M3 and ends with M4, so two
    // rounds. The handler holds the connection and the machine, keeping both alive between steps.
    c.postPairingPost(path, std::move(body), continuing, [self, path, machine, done](Result<Bytes> answer) {
        if (!answer) return done(answer.error());
        auto next = machine->receive(*answer);
        if (!next) return done(next.error());
        if (auto* final = std::get_if<Final>(&next.value())) return done(std::move(*final));
        drive<Machine, Final>(self, path, machine, std::move(std::get<Bytes>(next.value())), true, done);
    });
}

void Connection::pairSetup(ControllerIdentity controller, SetupCode code,
                           std::function<void(Result<AccessoryPairing>)> done) {
    auto machine = std::make_shared<PairSetup>(std::move(controller), std::move(code));
    Bytes first = machine->start();
    drive<PairSetup, AccessoryPairing>(shared_from_this(), "/pair-setup", machine, std::move(first), false,
                                       std::move(done));
}

void Connection::pairVerify(ControllerIdentity controller, AccessoryPairing accessory, Done done) {
    // A second exchange would replace the keys of a session in use, so it is refused.
    if (cipher_) {
        later([done] { done(Error::make(ErrorKind::protocol, "the session is already verified")); });
        return;
    }
    auto machine = std::make_shared<PairVerify>(std::move(controller), std::move(accessory));
    Bytes first = machine->start();
    std::weak_ptr<Connection> weak = shared_from_this();
    drive<PairVerify, SessionKeys>(shared_from_this(), "/pair-verify", machine, std::move(first), false,
                                   [weak, done](Result<SessionKeys> keys) {
                                       auto self = weak.lock();
                                       if (!keys) return done(keys.error());
                                       // Everything after M4 is encrypted, starting with the next request.
                                       if (self) self->cipher_.emplace(SessionCipher::forController(*keys));
                                       // Runs with the cipher in place, so whatever done sends is
                                       // already encrypted.
                                       done(std::nullopt);
                                   });
}

void Connection::accessories(std::function<void(Result<AccessoryDatabase>)> done) {
    send(HttpRequest{"GET", "/accessories", "", ""}, [done](Result<HttpMessage> answer) {
        if (!answer) return done(answer.error());
        if (answer->status != 200) return done(answerError(*answer));
        done(AccessoryDatabase::parse(answer->body));
    });
}

namespace {
// 200 and 207 carry entries, 204 none; anything else is an error.
void valuesAnswer(const Result<HttpMessage>& answer, const Connection::ValuesDone& done) {
    if (!answer) return done(answer.error());
    // A write that succeeded throughout may be answered without a body; the empty list then means
    // there is nothing to report.
    if (answer->status == 204) return done(std::vector<CharacteristicValue>{});
    // A 207 counts as success here although single entries may have failed, so callers must look
    // at the status of each entry.
    if (answer->status != 200 && answer->status != 207) return done(answerError(*answer));
    done(parseCharacteristicValues(answer->body));
}
}  // namespace

void Connection::readCharacteristics(const std::vector<CharacteristicId>& ids, ValuesDone done) {
    send(HttpRequest{"GET", "/characteristics?id=" + idList(ids), "", ""},
         [done](Result<HttpMessage> answer) { valuesAnswer(answer, done); });
}

// Sends all writes in one request, each entry carrying only what is set: aid 1, iid 10 with the
// value true gives {"aid":1,"iid":10,"value":true}, and one with only events set changes the
// subscription and writes no value.
void Connection::writeCharacteristics(const std::vector<CharacteristicWrite>& writes, ValuesDone done) {
    // An explicit array, since a default json value is null and an empty list would be sent as
    // that.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& w : writes) {
        nlohmann::json entry{{"aid", w.aid}, {"iid", w.iid}};
        if (w.value) entry["value"] = valueToJson(*w.value);
        if (w.events) entry["ev"] = *w.events;
        list.push_back(std::move(entry));
    }
    nlohmann::json body{{"characteristics", std::move(list)}};
    send(HttpRequest{"PUT", "/characteristics", jsonType, body.dump()},
         [done](Result<HttpMessage> answer) { valuesAnswer(answer, done); });
}

// Asks the accessory to forget the given pairing. It goes through the ordinary queue as a single
// step, so it is encrypted once pair-verify is done.
void Connection::removePairing(const std::string& pairingId, Done done) {
    Bytes body = Tlv8().addByte(tlv::state, 1).addByte(tlv::method, 4).add(tlv::identifier, pairingId).encode();
    postPairingPost("/pairings", std::move(body), false, [done](Result<Bytes> answer) {
        if (!answer) return done(answer.error());
        auto tlv = Tlv8::parse(*answer);
        if (!tlv) return done(tlv.error());
        // A refusal can come as a TLV error inside an HTTP 200, so the content is checked before
        // done hears of success.
        done(checkPairingAnswer(*tlv, 2, "remove-pairing"));
    });
}

}  // namespace hap
