/*
 * Cuts a byte stream into HTTP responses and pushed events, however the bytes are split between
 * calls. feed() appends to buffer_ and runs parse(), a state machine over stage_ that uses up what
 * is complete and keeps the rest for the next call. parseHead() picks the stage that reads the
 * body, and finish() queues the message for next() and returns to the head stage, so one feed may
 * yield several messages. The first error is final: each later feed() returns it again.
 */
#include "platform/hap/HttpResponseParser.h"

#include <boost/algorithm/string/predicate.hpp>

namespace hap {

namespace {

constexpr std::size_t maxChunkLine = 1024;

bool isTokenChar(char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower: 'Z' (5A) becomes 'z' (7A), while '[' (5B)
    // becomes '{' and stays outside the range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isValueChar(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range test; as
    // unsigned they are accepted.
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

OptionalError HttpResponseParser::fail(std::string message, ErrorKind kind) {
    error_ = Error::make(kind, std::move(message));
    // The rest of the stream can no longer be divided into messages, so it is dropped. Messages
    // already finished stay in ready_ and can still be fetched.
    buffer_.clear();
    return error_;
}

OptionalError HttpResponseParser::feed(std::string_view bytes) {
    if (error_) return error_;
    buffer_.append(bytes);
    return parse();
}

std::optional<HttpMessage> HttpResponseParser::next() {
    if (ready_.empty()) return std::nullopt;
    HttpMessage m = std::move(ready_.front());
    ready_.pop_front();
    return m;
}

void HttpResponseParser::finish() {
    ready_.push_back(std::move(current_));
    current_ = HttpMessage();
    stage_ = Stage::head;
}

OptionalError HttpResponseParser::parse() {
    // Bytes before pos are used up. They are erased only after the loop, so the views into buffer_
    // taken on the way stay valid.
    std::size_t pos = 0;
    auto consumeLine = [&](std::size_t limit, std::string_view& line) -> int {
        // 1: a line was read; 0: not yet complete; -1: too long.
        std::size_t end = buffer_.find("\r\n", pos);
        if (end == std::string::npos) return buffer_.size() - pos > limit ? -1 : 0;
        if (end - pos > limit) return -1;
        line = std::string_view(buffer_).substr(pos, end - pos);
        pos = end + 2;
        return 1;
    };
    // Moves up to the remaining body bytes into the message; true once none remain.
    auto takeBody = [&] {
        std::size_t take = std::min(remaining_, buffer_.size() - pos);
        current_.body.append(buffer_, pos, take);
        pos += take;
        remaining_ -= take;
        return remaining_ == 0;
    };
    for (;;) {
        if (stage_ == Stage::head) {
            if (pos == buffer_.size()) break;
            // The blank line may be split between two feeds, so the search backs up three bytes.
            // If 100 bytes were searched and end in CR LF CR, it resumes at 97 and finds the end
            // when the LF arrives.
            std::size_t from = scanned_ > pos + 3 ? scanned_ - 3 : pos;
            std::size_t end = buffer_.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                if (buffer_.size() - pos > maxHeaderBytes) {
                    return fail("the response head exceeds " + std::to_string(maxHeaderBytes) + " bytes",
                                ErrorKind::tooLarge);
                }
                scanned_ = buffer_.size();
                break;
            }
            // A head that arrives complete in one feed never met the check above, so its length is
            // tested here too.
            if (end - pos > maxHeaderBytes) {
                return fail("the response head exceeds " + std::to_string(maxHeaderBytes) + " bytes", ErrorKind::tooLarge);
            }
            std::string_view head = std::string_view(buffer_).substr(pos, end - pos);
            pos = end + 4;
            scanned_ = 0;
            if (auto e = parseHead(head)) return e;
            continue;
        }
        if (stage_ == Stage::body) {
            if (!takeBody()) break;
            finish();
            continue;
        }
        if (stage_ == Stage::chunkSize) {
            std::string_view line;
            int got = consumeLine(maxChunkLine, line);
            if (got < 0) return fail("a chunk size line is too long");
            if (got == 0) break;
            // Chunk extensions after ';' are ignored: "1a;x=y" gives "1a", which is 1 * 16 + 10 =
            // 26 bytes.
            std::string_view digits = line.substr(0, line.find(';'));
            digits = trim(digits);
            if (digits.empty()) return fail("a chunk size line without a size");
            std::size_t size = 0;
            for (char c : digits) {
                int d = hexDigit(c);
                if (d < 0) return fail("a chunk size that is not hexadecimal");
                size = size * 16 + static_cast<std::size_t>(d);
                // Tested after each digit, so size is within the limit before the next
                // multiplication and cannot overflow however many digits come.
                if (size > maxBodyBytes) return fail("the response body exceeds 16 MiB", ErrorKind::tooLarge);
            }
            // The limit holds for all chunks together, not just for this one.
            if (current_.body.size() + size > maxBodyBytes) {
                return fail("the response body exceeds 16 MiB", ErrorKind::tooLarge);
            }
            if (size == 0) {
                stage_ = Stage::trailer;
                trailerBytes_ = 0;
            } else {
                remaining_ = size;
                stage_ = Stage::chunkData;
            }
            continue;
        }
        if (stage_ == Stage::chunkData) {
            if (!takeBody()) break;
            stage_ = Stage::chunkDataEnd;
            continue;
        }
        if (stage_ == Stage::chunkDataEnd) {
            // The two bytes may arrive in separate feeds, so nothing is judged until both are
            // here.
            if (buffer_.size() - pos < 2) break;
            if (buffer_.compare(pos, 2, "\r\n") != 0) return fail("a chunk not followed by CRLF");
            pos += 2;
            stage_ = Stage::chunkSize;
            continue;
        }
        if (stage_ == Stage::trailer) {
            std::string_view line;
            int got = consumeLine(maxHeaderBytes - trailerBytes_, line);
            if (got < 0) return fail("the chunked trailer is too long", ErrorKind::tooLarge);
            if (got == 0) break;
            trailerBytes_ += line.size() + 2;
            if (line.empty()) {
                finish();
                continue;
            }
            // Trailer fields are checked for a colon and then dropped; they do not join the
            // message's headers.
            if (line.find(':') == std::string_view::npos) return fail("a trailer line without a colon");
            continue;
        }
    }
    buffer_.erase(0, pos);
    // scanned_ is an offset into buffer_ and moves with the erased front: 100 scanned with 40
    // erased leaves 60.
    if (scanned_ >= pos) scanned_ -= pos; else scanned_ = 0;
    return std::nullopt;
}

OptionalError HttpResponseParser::parseHead(std::string_view head) {
    std::size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

    std::size_t sp = statusLine.find(' ');
    if (sp == std::string_view::npos) return fail("a status line without a status code");
    std::string_view protocol = statusLine.substr(0, sp);
    if (protocol == "EVENT/1.0") {
        current_.event = true;
    } else if (protocol != "HTTP/1.1" && protocol != "HTTP/1.0") {
        return fail("a status line of an unknown protocol");
    }
    std::string_view code = statusLine.substr(sp + 1, 3);
    if (code.size() != 3 || !allDigits(code) || code[0] == '0') return fail("a status code that is not three digits");
    // The code has been found to be three characters long, so this offset is at most the line's
    // length and substr cannot throw. The next test refuses a fourth digit, as in "2000".
    std::string_view after = statusLine.substr(sp + 1 + 3);
    if (!after.empty() && after.front() != ' ') return fail("a status code that is not three digits");
    for (char c : after) {
        if (!isValueChar(c)) return fail("a control character in the status line");
    }
    current_.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    current_.reason = std::string(trim(after));

    std::optional<std::size_t> contentLength;
    bool chunked = false;
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return fail("a header line without a name and colon");
        std::string_view name = line.substr(0, colon);
        for (char c : name) {
            // A space is not a token character, so this also refuses a folded line that starts
            // with a blank, and a blank before the colon.
            if (!isTokenChar(c)) return fail("a header name with a character that is not allowed");
        }
        std::string_view value = trim(line.substr(colon + 1));
        for (char c : value) {
            if (!isValueChar(c)) return fail("a control character in a header value");
        }
        if (current_.headers.size() == maxHeaders) {
            return fail("more than " + std::to_string(maxHeaders) + " headers", ErrorKind::tooLarge);
        }
        if (boost::algorithm::iequals(name, "Content-Length")) {
            if (!allDigits(value)) return fail("a Content-Length that is not a number");
            // Nine digits fit even a 32-bit unsigned long, so stoul cannot throw.
            if (value.size() > 9) return fail("the response body exceeds 16 MiB", ErrorKind::tooLarge);
            std::size_t n = std::stoul(std::string(value));
            if (n > maxBodyBytes) return fail("the response body exceeds 16 MiB", ErrorKind::tooLarge);
            // A repeated header with the same number is accepted; differing ones would leave the
            // end of the body in doubt.
            if (contentLength && *contentLength != n) return fail("two different Content-Length headers");
            contentLength = n;
        } else if (boost::algorithm::iequals(name, "Transfer-Encoding")) {
            if (!boost::algorithm::iequals(value, "chunked")) return fail("a transfer coding other than chunked");
            chunked = true;
        }
        current_.headers.emplace_back(std::string(name), std::string(value));
    }
    if (chunked && contentLength) return fail("both Content-Length and chunked transfer coding");

    // These statuses carry no body whatever their headers say; a 304 may state the length of a
    // body it does not send.
    bool noBody = current_.status < 200 || current_.status == 204 || current_.status == 304;
    if (noBody) {
        finish();
    } else if (chunked) {
        stage_ = Stage::chunkSize;
    } else if (contentLength && *contentLength > 0) {
        remaining_ = *contentLength;
        // The stated length is only a claim until the bytes arrive, so at most 64 KiB is set aside
        // in advance.
        current_.body.reserve(std::min<std::size_t>(*contentLength, 64 * 1024));
        stage_ = Stage::body;
    } else {
        // With no length, or a length of 0, the message is complete at its head, and the bytes
        // after it begin the next one.
        finish();
    }
    return std::nullopt;
}

}  // namespace hap
