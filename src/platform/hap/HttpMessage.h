#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hap {

// One response of an accessory, or one event it pushed (`EVENT/1.0 200 OK`).
struct HttpMessage {
    bool event = false;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;

    // The first header of that name (ASCII case-insensitive); empty when absent.
    std::string_view header(std::string_view name) const;
};

// A request of the controller. The connection adds Host and Content-Length.
struct HttpRequest {
    std::string method;  // "GET", "PUT", "POST"
    std::string target;  // "/characteristics?id=1.9"
    std::string contentType;
    std::string body;

    std::string encode(std::string_view host) const;
};

}  // namespace hap
