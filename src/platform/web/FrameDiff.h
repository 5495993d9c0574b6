#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// A JSON text read into a tree of spans over the text (no values are copied), for
// comparing two frames part by part. Knows nothing of what a frame holds: any object,
// array or value is a part, so new kinds of views need nothing here.
class JsonTree {
public:
    struct Node {
        enum Kind : std::uint8_t { object, array, scalar };
        Kind kind = scalar;
        std::uint32_t begin = 0, end = 0;        // the value's text
        std::uint32_t keyBegin = 0, keyEnd = 0;  // a member's key, quotes included
        std::uint32_t firstChild = none, next = none;
        std::uint32_t children = 0;
    };
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    // None when the text is not one JSON value.
    static std::shared_ptr<const JsonTree> parse(std::shared_ptr<const std::string> text);

    const std::string& text() const { return *text_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    std::string_view span(const Node& n) const { return std::string_view(*text_).substr(n.begin, n.end - n.begin); }
    std::string_view key(const Node& n) const {
        return std::string_view(*text_).substr(n.keyBegin, n.keyEnd - n.keyBegin);
    }

private:
    std::shared_ptr<const std::string> text_;
    std::vector<Node> nodes_;  // nodes_[0] is the root
};

// The changes that turn one frame into another: a JSON array of changes, each naming a part
// by its path (an array of member keys and array positions from the root):
//   [path, value]                  the value replaces what stands there;
//   [path, [from, to], [before...], [after...]]
//                                  the array there becomes `before`, then its own elements
//                                  from `from` up to `to`, then `after` (a window of rows
//                                  that moved on keeps the rows it still shows).
// Changes apply in turn, so a path after an array's rebuild names its new positions. A part
// that changed a lot is replaced whole rather than member by member. Empty array text when
// nothing changed.
std::string frameDifference(const JsonTree& from, const JsonTree& to);

// What one browser was sent, so that each frame can travel as a difference (kept per
// connection, whatever owns the windows).
//
// Every message carries a sequence number ("seq"). A whole frame is the frame's own text
// with its number; a difference is {"type":"patch","seq":N,"base":B,"ops":[...]}, to be
// applied to the frame numbered B. Until the browser acknowledges a frame it gets whole
// frames (a page that does not acknowledge, an older one, never meets a difference). Once
// it has, differences are taken against the newest frame sent: one socket delivers in
// order and the page applies every message in turn, so that frame is the one it holds
// when the difference arrives. A page that lacks a base (it dropped a message) asks for a
// whole frame again (forgetAcknowledged).
class FrameHistory {
public:
    // The message that brings this browser to `frame`; none when the browser was sent this
    // very frame last (nothing would change on its screen).
    std::shared_ptr<const std::string> messageFor(const std::shared_ptr<const std::string>& frame);
    // The browser has applied the frame numbered `seq` (a number not sent yet is ignored).
    void acknowledge(std::uint64_t seq);
    // The browser lost track: the next frame goes whole, even when it is the one sent last.
    void forgetAcknowledged();

    std::optional<std::uint64_t> acknowledged() const { return acknowledged_; }
    std::uint64_t wholeFramesSent() const { return wholeSent_; }
    std::uint64_t differencesSent() const { return differencesSent_; }

private:
    std::uint64_t nextSeq_ = 1;
    std::optional<std::uint64_t> acknowledged_;
    // The newest frame sent, with its number and (read on first use as a base) its tree.
    std::uint64_t lastSeq_ = 0;
    std::shared_ptr<const std::string> last_;
    std::shared_ptr<const JsonTree> lastTree_;
    std::uint64_t wholeSent_ = 0;
    std::uint64_t differencesSent_ = 0;
};

}  // namespace web
