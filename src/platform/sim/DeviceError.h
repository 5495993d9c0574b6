#pragma once

#include "platform/hk/Error.h"

#include <string>

namespace sim {

// Why a device refused an operation. The link turns it into an hk::Error with the same code
// and this message as the localized description.
struct DeviceError {
    hk::ErrorCode code = hk::ErrorCode::unknown;
    std::string message;

    bool operator==(const DeviceError&) const = default;
};

}  // namespace sim
