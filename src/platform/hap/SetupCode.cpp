/*
 * Checks the two accepted spellings of a set-up code and stores both in the dashed form, so
 * password() gives the same bytes for either.
 */
#include "platform/hap/SetupCode.h"

namespace hap {

namespace {
bool allDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
}  // namespace

Result<SetupCode> SetupCode::parse(std::string_view text) {
    SetupCode code;
    // The length test comes first, since the fixed positions after it are read without further
    // checks.
    if (text.size() == 10 && text[3] == '-' && text[6] == '-' && allDigits(text.substr(0, 3)) &&
        allDigits(text.substr(4, 2)) && allDigits(text.substr(7, 3))) {
        code.text_ = SecretBytes(asBytes(text));
        return code;
    }
    if (text.size() == 8 && allDigits(text)) {
        code.text_ = SecretBytes(10);
        std::uint8_t* out = code.text_.data();
        for (std::size_t i = 0, o = 0; i < 8; ++i) {
            // Dashes go in before digits 3 and 5 (from 0), landing at output positions 3 and 6:
            // "03145154" becomes "031-45-154".
            if (i == 3 || i == 5) out[o++] = '-';
            out[o++] = static_cast<std::uint8_t>(text[i]);
        }
        return code;
    }
    return Error::make(ErrorKind::invalidSetupCode, "a set-up code has eight digits in the form XXX-XX-XXX");
}

}  // namespace hap
