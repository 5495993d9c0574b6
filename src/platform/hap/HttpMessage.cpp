/*
 * Looks up headers of a received message and writes a request out as HTTP/1.1 text.
 */
#include "platform/hap/HttpMessage.h"

#include <boost/algorithm/string/predicate.hpp>

namespace hap {

std::string_view HttpMessage::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The view points into this message and is valid only while its headers are unchanged.
        if (boost::algorithm::iequals(key, name)) return value;
    }
    return {};
}

std::string HttpRequest::encode(std::string_view host) const {
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
    if (!contentType.empty()) out += "Content-Type: " + contentType + "\r\n";
    // PUT and POST state a length even when empty ("Content-Length: 0").
    if (!body.empty() || method == "PUT" || method == "POST") {
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace hap
