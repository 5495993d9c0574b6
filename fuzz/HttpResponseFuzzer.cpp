// The session's HTTP parser: any bytes, fed whole or in two pieces, give the same messages or
// the same failure, and no message body exceeds the limit.
#include "platform/hap/HttpResponseParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
struct Outcome {
    bool failed = false;
    std::vector<hap::HttpMessage> messages;
};

Outcome run(std::string_view text, std::size_t cut) {
    hap::HttpResponseParser parser;
    Outcome out;
    out.failed = parser.feed(text.substr(0, cut)).has_value();
    if (!out.failed) out.failed = parser.feed(text.substr(cut)).has_value();
    while (auto m = parser.next()) {
        if (m->body.size() > hap::HttpResponseParser::maxBodyBytes) std::abort();
        out.messages.push_back(std::move(*m));
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Outcome whole = run(text, text.size());
    Outcome split = run(text, size / 2);
    if (whole.failed != split.failed) std::abort();
    if (whole.failed) return 0;  // messages before the failure may differ by where it was seen
    if (whole.messages.size() != split.messages.size()) std::abort();
    for (std::size_t i = 0; i < whole.messages.size(); ++i) {
        const auto& a = whole.messages[i];
        const auto& b = split.messages[i];
        if (a.status != b.status || a.event != b.event || a.body != b.body || a.headers != b.headers) std::abort();
    }
    return 0;
}
