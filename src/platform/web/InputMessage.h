#pragma once

#include "platform/base/Result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace web {

// One input message from a browser, decoded once: a JSON object with a text "type". The
// server decodes the text it receives; the frame source and the input decoder take the
// message as it is, without parsing or checking its type again.
struct InputMessage {
    std::string type;
    nlohmann::json fields;  // the whole object, "type" included

    // The message a browser sent, or why it is none: "malformed input" (not JSON) or
    // "input without a type" (not an object, or no text "type").
    static base::Result<InputMessage> decode(std::string_view text);
    // The same check of a message already parsed.
    static base::Result<InputMessage> from(nlohmann::json message);
};

}  // namespace web
