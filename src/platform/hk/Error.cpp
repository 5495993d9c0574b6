#include "platform/hk/Error.h"

namespace hk {

namespace {
constexpr const char* descriptionKey = "NSLocalizedDescription";
}

Error Error::make(ErrorCode code, std::string localizedDescription) {
    Error e;
    e.code = static_cast<long>(code);
    e.localizedDescriptionText = std::move(localizedDescription);
    return e;
}

std::string Error::fullDescription() const {
    // Error Domain=D Code=N "description" UserInfo={NSLocalizedDescription=description, key=value, ...}
    // The description entry comes first, the other entries follow in key order; without a
    // description the generic text stands in the quotes, and without entries UserInfo is left out.
    std::string entries;
    auto addEntry = [&entries](const std::string& key, const std::string& value) {
        if (!entries.empty()) entries += ", ";
        entries += key;
        entries += '=';
        entries += value;
    };
    std::string quoted = localizedDescriptionText;
    if (quoted.empty()) {
        quoted = "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
    } else {
        addEntry(descriptionKey, localizedDescriptionText);
    }
    for (const auto& [key, value] : userInfo) {
        if (key == descriptionKey && !localizedDescriptionText.empty()) continue;  // already shown first
        addEntry(key, value);
    }
    std::string s = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + quoted + "\"";
    if (!entries.empty()) s += " UserInfo={" + entries + "}";
    return s;
}

}  // namespace hk
