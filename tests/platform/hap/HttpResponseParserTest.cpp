/*
 * Feeds byte strings to an HttpResponseParser and checks which messages come out, when an error is
 * reported and where the size limits lie. Bytes go in through feed, whose result is empty on
 * success and an error otherwise; finished messages come out through next, which the helper all
 * calls until it yields nothing. The sample stream serves the first test, while the others build
 * their own input. No socket is involved, so the tests choose where the input is cut.
 */
#include "platform/hap/HttpResponseParser.h"

#include <gtest/gtest.h>

using namespace hap;

namespace {
// A response, an event pushed between responses, a chunked response and a 204.
const std::string stream =
    "HTTP/1.1 200 OK\r\nContent-Type: application/hap+json\r\nContent-Length: 13\r\n\r\n{\"status\":0}\n"
    "EVENT/1.0 200 OK\r\nContent-Type: application/hap+json\r\nContent-Length: 9\r\n\r\n{\"a\":[1]}"
    "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n"
    "HTTP/1.1 204 No Content\r\n\r\n";

// Stops at the first empty result, so a message still waiting for its body stays in the parser.
std::vector<HttpMessage> all(HttpResponseParser& p) {
    std::vector<HttpMessage> out;
    while (auto m = p.next()) out.push_back(std::move(*m));
    return out;
}
}  // namespace

TEST(HttpResponseParser, ReadsResponsesAndEventsInOrderHoweverTheBytesArrive) {
    // Size 1 cuts the stream between every two bytes, thus inside CRLF pairs, chunk sizes and
    // bodies, so the parser has to keep its place across calls. The full size shows the reverse:
    // one feed may hold several messages.
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        HttpResponseParser p;
        for (std::size_t at = 0; at < stream.size(); at += piece) ASSERT_FALSE(p.feed(stream.substr(at, piece)));
        // Taken out only after the last feed, so finished messages have to queue in the parser in
        // order of arrival.
        auto messages = all(p);
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_FALSE(messages[0].event);
        EXPECT_EQ(messages[0].status, 200);
        EXPECT_EQ(messages[0].reason, "OK");
        EXPECT_EQ(messages[0].body, "{\"status\":0}\n");
        EXPECT_EQ(messages[0].header("content-type"), "application/hap+json");
        EXPECT_TRUE(messages[1].event);
        EXPECT_EQ(messages[1].body, "{\"a\":[1]}");
        EXPECT_EQ(messages[2].status, 207);
        EXPECT_EQ(messages[2].reason, "Multi-Status");
        // The chunks of 5 and 6 bytes join to 11; the extension ";x=y" and the trailer "X-T: 1"
        // are no part of the body.
        EXPECT_EQ(messages[2].body, "hello world");
        EXPECT_EQ(messages[3].status, 204);
        EXPECT_TRUE(messages[3].body.empty());
        // A 204 has no body and gives no length, so the blank line after its head must already end
        // it.
        EXPECT_FALSE(p.inMessage());
    }
}

TEST(HttpResponseParser, KeepsAnUnfinishedMessageUntilItsBodyIsComplete) {
    HttpResponseParser p;
    ASSERT_FALSE(p.feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"));
    EXPECT_FALSE(p.next());
    EXPECT_TRUE(p.inMessage());
    // Brings the 5 missing bytes, 5 + 5 = 10, and runs straight on into the next status line, so
    // the first body must stop exactly at its length.
    ASSERT_FALSE(p.feed("67890HTTP/1.1 470 Connection Authorization Required\r\nContent-Length: 17\r\n\r\n{\"status\":-70401}"));
    auto messages = all(p);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].body, "1234567890");
    EXPECT_EQ(messages[1].status, 470);
    EXPECT_EQ(messages[1].body, "{\"status\":-70401}");
}

TEST(HttpResponseParser, RefusesMalformedInputAndStaysFailed) {
    struct Case {
        const char* name;
        std::string input;
        ErrorKind kind;
    };
    // 16 MiB is 16777216 bytes, so 16777217 and hex 1000001 are each one over. The much longer
    // numbers do not fit 64 bits and must not wrap round to a small, acceptable size. The literal
    // with \x01 is split before "b" because b would otherwise be read as another digit of the
    // escape.
    const Case cases[] = {
        {"unknown protocol", "SPDY/3 200 OK\r\n\r\n", ErrorKind::malformed},
        {"status not three digits", "HTTP/1.1 20 OK\r\n\r\n", ErrorKind::malformed},
        {"status with letters", "HTTP/1.1 2x0 OK\r\n\r\n", ErrorKind::malformed},
        {"status line without code", "HTTP/1.1\r\n\r\n", ErrorKind::malformed},
        {"header without colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", ErrorKind::malformed},
        {"header name with space", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", ErrorKind::malformed},
        {"folded header", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", ErrorKind::malformed},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", ErrorKind::malformed},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", ErrorKind::malformed},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", ErrorKind::malformed},
        {"length and chunked", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", ErrorKind::malformed},
        {"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", ErrorKind::malformed},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ErrorKind::malformed},
        {"chunk without CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", ErrorKind::malformed},
        {"body over 16 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", ErrorKind::tooLarge},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", ErrorKind::tooLarge},
        {"chunk over 16 MiB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n", ErrorKind::tooLarge},
        {"chunk size overflowing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff1\r\n", ErrorKind::tooLarge},
        {"endless head", "HTTP/1.1 200 OK\r\nX: " + std::string(HttpResponseParser::maxHeaderBytes, 'a'), ErrorKind::tooLarge},
        {"too many headers", [] {
             std::string s = "HTTP/1.1 200 OK\r\n";
             // Counting from 0 with <= gives maxHeaders + 1 headers, one more than allowed.
             for (std::size_t i = 0; i <= HttpResponseParser::maxHeaders; ++i) s += "X: 1\r\n";
             return s + "\r\n";
         }(), ErrorKind::tooLarge},
        {"control character", std::string("HTTP/1.1 200 OK\r\nX: a\x01" "b\r\n\r\n"), ErrorKind::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponseParser p;
        auto error = p.feed(c.input);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->description();
        EXPECT_TRUE(p.failed());
        // Once input is refused, even a valid response gets an error and yields no message, since
        // the start of a next message can no longer be told.
        EXPECT_TRUE(p.feed("HTTP/1.1 204 No Content\r\n\r\n"));
        EXPECT_FALSE(p.next());
    }
}

TEST(HttpResponseParser, AChunkedBodyMayGrowToTheLimitAcrossChunksButNotBeyond) {
    HttpResponseParser p;
    ASSERT_FALSE(p.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // 1 << 20 is 1048576 bytes, "100000" in hex; sixteen such chunks make 16777216, exactly the
    // limit.
    std::string chunk(1 << 20, 'x');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 16; ++i) ASSERT_FALSE(p.feed(size + chunk + "\r\n")) << i;
    // Only the size line is sent: the total would be 16777217, and the refusal must come before
    // the data does.
    auto error = p.feed("1\r\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ErrorKind::tooLarge);
}
