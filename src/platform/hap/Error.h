#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace hap {

// What went wrong, in words a caller can branch on. The pairing errors are those an
// accessory reports in its TLV8 answers; the others are the controller's own findings.
enum class ErrorKind {
    malformed,          // input that does not follow the format (TLV8, HTTP, JSON)
    tooLarge,           // input beyond a size limit
    invalidSetupCode,   // a set-up code not in the form XXX-XX-XXX
    authentication,     // the accessory refused the set-up code or the controller's proof
    unavailable,        // the accessory is already paired with another controller
    maxTries,           // too many failed set-up attempts
    backoff,            // the accessory asks to wait (retryDelaySeconds)
    busy,               // the accessory is pairing with another controller
    maxPeers,           // the accessory has no room for another pairing
    unknownPairingError,
    verificationFailed, // the accessory's proof or signature did not check out
    protocol,           // an answer out of order or missing a required item
    crypto,             // the cryptographic library failed
    sessionBroken,      // an encrypted frame failed to open; the session is over
    connection,         // the network connection failed or was closed
    timedOut,
    httpStatus,         // an HTTP status other than the expected one
    accessoryStatus,    // a characteristic status code (-70401 ...) from the accessory
    cancelled,
};

struct Error {
    ErrorKind kind = ErrorKind::malformed;
    std::string message;
    // Backoff: how long the accessory asks to wait, when it said so.
    std::optional<unsigned> retryDelaySeconds;
    // httpStatus: the HTTP status; accessoryStatus: the accessory's status code.
    int status = 0;

    static Error make(ErrorKind kind, std::string message) { return Error{kind, std::move(message), {}, 0}; }
    // "Authentication: the accessory refused the set-up code"
    std::string description() const;
    bool operator==(const Error&) const = default;
};

using OptionalError = std::optional<Error>;

// The name of an error kind, as written in descriptions ("Authentication").
const char* errorKindName(ErrorKind kind);

// A value or the error that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace hap
