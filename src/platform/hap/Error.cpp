/*
 * Turns error kinds into fixed names and puts them in front of an error's message to form its
 * description.
 */
#include "platform/hap/Error.h"

namespace hap {

const char* errorKindName(ErrorKind kind) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a name.
    switch (kind) {
    case ErrorKind::malformed: return "Malformed";
    case ErrorKind::tooLarge: return "TooLarge";
    case ErrorKind::invalidSetupCode: return "InvalidSetupCode";
    case ErrorKind::authentication: return "Authentication";
    case ErrorKind::unavailable: return "Unavailable";
    case ErrorKind::maxTries: return "MaxTries";
    case ErrorKind::backoff: return "Backoff";
    case ErrorKind::busy: return "Busy";
    case ErrorKind::maxPeers: return "MaxPeers";
    case ErrorKind::unknownPairingError: return "UnknownPairingError";
    case ErrorKind::verificationFailed: return "VerificationFailed";
    case ErrorKind::protocol: return "Protocol";
    case ErrorKind::crypto: return "Crypto";
    case ErrorKind::sessionBroken: return "SessionBroken";
    case ErrorKind::connection: return "Connection";
    case ErrorKind::timedOut: return "TimedOut";
    case ErrorKind::httpStatus: return "HttpStatus";
    case ErrorKind::accessoryStatus: return "AccessoryStatus";
    case ErrorKind::cancelled: return "Cancelled";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "Unknown";
}

std::string Error::description() const { return std::string(errorKindName(kind)) + ": " + message; }

}  // namespace hap
