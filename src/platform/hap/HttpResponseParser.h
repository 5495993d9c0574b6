#pragma once

#include "platform/hap/Error.h"
#include "platform/hap/HttpMessage.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace hap {

// Reads the responses and events an accessory sends on one session, fed in pieces as they
// arrive. It understands a status line (`HTTP/1.x NNN reason` or `EVENT/1.0 NNN reason`),
// header lines ending in CRLF, and a body delimited by Content-Length or chunked transfer
// coding; a message with neither has no body (a persistent session cannot be read to its
// end). Anything else, or anything beyond the limits, is an error that ends the parser:
// later feeds give the same error.
class HttpResponseParser {
public:
    static constexpr std::size_t maxHeaderBytes = 16 * 1024;  // status line and headers
    static constexpr std::size_t maxHeaders = 64;
    static constexpr std::size_t maxBodyBytes = 16 * 1024 * 1024;

    OptionalError feed(std::string_view bytes);
    // The next complete message, in the order received.
    std::optional<HttpMessage> next();
    bool failed() const { return error_.has_value(); }
    // Whether part of a message has been received.
    bool inMessage() const { return stage_ != Stage::head || !buffer_.empty(); }

private:
    OptionalError parse();
    OptionalError parseHead(std::string_view head);
    OptionalError fail(std::string message, ErrorKind kind = ErrorKind::malformed);
    void finish();

    enum class Stage { head, body, chunkSize, chunkData, chunkDataEnd, trailer };
    Stage stage_ = Stage::head;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ already searched for the end of the head
    HttpMessage current_;
    std::size_t remaining_ = 0;
    std::size_t trailerBytes_ = 0;
    std::deque<HttpMessage> ready_;
    std::optional<Error> error_;
};

}  // namespace hap
