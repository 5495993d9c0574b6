/*
 * Parses browser text without letting a parse error throw, then checks the type name once for both
 * entry points.
 */
#include "platform/web/InputMessage.h"

namespace web {

base::Result<InputMessage> InputMessage::decode(std::string_view text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) return base::failure(std::string("malformed input"));
    return from(std::move(message));
}

base::Result<InputMessage> InputMessage::from(nlohmann::json message) {
    if (!message.is_object()) return base::failure(std::string("input without a type"));
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return base::failure(std::string("input without a type"));
    std::string name = type->get<std::string>();
    // The name was copied out beforehand, because `type` points into the object moved here.
    return InputMessage{std::move(name), std::move(message)};
}

}  // namespace web
