#pragma once

#include "platform/hap/Error.h"
#include "platform/hap/SecretBytes.h"

#include <string_view>

namespace hap {

// An accessory's set-up code, held only as long as pair-setup needs it: wiped when dropped,
// never printed, never stored.
class SetupCode {
public:
    // "031-45-154", or the eight digits without dashes ("03145154"). Anything else is
    // refused with an error that does not repeat the code.
    static Result<SetupCode> parse(std::string_view text);

    // The password SRP uses: the code with its dashes.
    ByteView password() const { return text_.view(); }

private:
    SetupCode() = default;
    SecretBytes text_;
};

}  // namespace hap
