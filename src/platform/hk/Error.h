#pragma once

#include <map>
#include <optional>
#include <string>

namespace hk {

// The platform's error codes, all in the domain hk::Error::homeDomain.
enum class ErrorCode : long {
    unknown = 0,
    cancelled = 1,
    invalidParameter = 2,
    objectNotFound = 3,
    accessoryNotReachable = 4,
    communicationFailure = 5,
    timedOut = 6,
    readFailed = 7,
    writeFailed = 8,
    notificationNotSupported = 9,
    readOnlyCharacteristic = 10,
    writeOnlyCharacteristic = 11,
    nameInvalid = 12,
    nameInUse = 13,
    incorrectSetupCode = 14,
    objectAlreadyExists = 15,
    noActionSet = 16,
    storageFailure = 17,
    notSupported = 18,
};

// An error as the platform's error object describes it: a domain, a code, a localized
// description, and further details (user info). Errors are values; nothing throws.
struct Error {
    static constexpr const char* homeDomain = "HomeErrorDomain";

    std::string domain = homeDomain;
    long code = 0;
    std::string localizedDescriptionText;
    std::map<std::string, std::string> userInfo;  // details besides the description

    static Error make(ErrorCode code, std::string localizedDescription);

    const std::string& localizedDescription() const { return localizedDescriptionText; }
    // Error Domain=HomeErrorDomain Code=4 "Accessory is not reachable." UserInfo={NSLocalizedDescription=Accessory is not reachable.}
    std::string fullDescription() const;
    std::string description() const { return fullDescription(); }
    std::string debugDescription() const { return fullDescription(); }
    bool operator==(const Error&) const = default;
};

using OptionalError = std::optional<Error>;

}  // namespace hk
