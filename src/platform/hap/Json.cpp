/*
 * Refuses JSON text that is nested too deeply or not valid, giving an error in place of an
 * exception.
 */
#include "platform/hap/Json.h"

namespace hap {

Result<nlohmann::json> parseJson(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Steps over the escaped character, so `\"` does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return Error::make(ErrorKind::malformed, "JSON nested too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // With exceptions off, bad text comes back as a discarded value, checked below.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return Error::make(ErrorKind::malformed, "the accessory's answer is not valid JSON");
    return doc;
}

}  // namespace hap
