/*
 * Turns successive JSON frames into messages for one connection: either the whole frame with a
 * sequence number put in, or a patch against the frame sent before it. FrameHistory::messageFor
 * decides which. For a patch it takes both trees from sharedTree, which parses a frame on first
 * use, and frameDifference lets Differ walk the two trees in step and append the changes to one
 * string. Parsing only marks where parts begin and end, so parts are compared and copied as raw
 * text. A frame that cannot be parsed travels whole.
 */
#include "platform/web/FrameDiff.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <tuple>
#include <unordered_map>

namespace web {

namespace {

// Reads the text once from left to right with at_ as the only cursor. Each step leaves at_ just
// past what it read, or returns false, which ends the whole parse. Structure is checked, the
// spelling of numbers and words is not.
class Parser {
public:
    Parser(std::string_view text, std::vector<JsonTree::Node>& nodes) : text_(text), nodes_(nodes) {}

    // Anything but spaces after the first value fails the parse, so "{} {}" gives no tree.
    bool run() {
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        return at_ == text_.size();
    }

private:
    // Bounds the recursion of value(), and through the depth of the trees that of Differ as well.
    // The root has depth 0, so 65 nested values are read and a 66th fails the parse.
    static constexpr int deepest = 64;

    static bool isDelimiter(char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    // Escapes are stepped over, not decoded, so two spellings of the same string later compare as
    // different.
    bool string() {
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        const char* const end = text_.data() + text_.size();
        const char* p = text_.data() + at_ + 1;
        for (;;) {
            // To the next quote; it ends the string unless an odd run of backslashes escapes it.
            const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (!quote) return false;
            std::size_t slashes = 0;
            // In "a\"b" the middle quote follows one backslash, so the search goes on; in "a\\"
            // the last quote follows two, an escaped backslash, and ends the string. The count may
            // stop at p because the character before p is itself a quote.
            for (const char* b = quote; b > p && b[-1] == '\\'; --b) ++slashes;
            p = quote + 1;
            if (slashes % 2 == 0) break;
        }
        at_ = static_cast<std::size_t>(p - text_.data());
        return true;
    }

    // Appends the node of the value at at_; its index is nodes_.size() before the call.
    bool value(int depth) {
        if (depth > deepest || at_ >= text_.size()) return false;
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        // Appending a child may move the whole vector, so this node is reached through its index
        // throughout; a reference held across the nested value() call could dangle.
        nodes_.emplace_back();
        nodes_[index].begin = static_cast<std::uint32_t>(at_);
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            nodes_[index].kind = object ? JsonTree::Node::object : JsonTree::Node::array;
            ++at_;
            skipSpace();
            // The sibling read before the current one, so that children are linked in text order
            // without a search.
            std::uint32_t last = JsonTree::none;
            if (at_ < text_.size() && text_[at_] == (object ? '}' : ']')) {
                ++at_;
            } else {
                for (;;) {
                    std::uint32_t keyBegin = 0, keyEnd = 0;
                    if (object) {
                        keyBegin = static_cast<std::uint32_t>(at_);
                        if (!string()) return false;
                        keyEnd = static_cast<std::uint32_t>(at_);
                        skipSpace();
                        if (at_ >= text_.size() || text_[at_] != ':') return false;
                        ++at_;
                        skipSpace();
                    }
                    const auto child = static_cast<std::uint32_t>(nodes_.size());
                    if (!value(depth + 1)) return false;
                    // The key waits until now because the child's node exists only once value()
                    // has appended it. Array elements keep 0 and 0, which key() turns into an
                    // empty view.
                    nodes_[child].keyBegin = keyBegin;
                    nodes_[child].keyEnd = keyEnd;
                    if (last == JsonTree::none) {
                        nodes_[index].firstChild = child;
                    } else {
                        nodes_[last].next = child;
                    }
                    last = child;
                    ++nodes_[index].children;
                    skipSpace();
                    if (at_ >= text_.size()) return false;
                    // Another member has to follow a comma: string() and value() both fail on a
                    // closing bracket, so "[1,]" is rejected.
                    if (text_[at_] == ',') {
                        ++at_;
                        skipSpace();
                        continue;
                    }
                    if (text_[at_] != (object ? '}' : ']')) return false;
                    ++at_;
                    break;
                }
            }
        } else if (c == '"') {
            if (!string()) return false;
        } else {
            // A number, true, false or null: up to the next delimiter.
            const std::size_t start = at_;
            while (at_ < text_.size() && !isDelimiter(text_[at_])) ++at_;
            // A delimiter where a value should stand, as in "[,1]".
            if (at_ == start) return false;
        }
        nodes_[index].end = static_cast<std::uint32_t>(at_);
        return true;
    }

    std::string_view text_;
    std::vector<JsonTree::Node>& nodes_;
    std::size_t at_ = 0;
};

// Appends changes to out_, which the caller has started with "[", so a size above 1 means that a
// comma is due. path_ works as a stack shared by the recursion: whoever adds a step cuts it off
// after the nested node() call. An attempt that turns out too long is undone by cutting out_ back
// to its mark.
class Differ {
public:
    Differ(const JsonTree& from, const JsonTree& to, std::string& out) : a_(from), b_(to), out_(out) {}

    // Both nodes must stand at the place path_ names. From {"a":1,"b":2} to {"a":1,"b":3} the
    // spans of "a" are equal and write nothing, while "b" ends in replace() and gives [["b"],3].
    void node(std::uint32_t ia, std::uint32_t ib) {
        const auto& na = a_.nodes()[ia];
        const auto& nb = b_.nodes()[ib];
        const std::string_view sb = b_.span(nb);
        if (a_.span(na) == sb) return;
        const std::size_t mark = out_.size();
        // Member by member, unless that says more than the part itself.
        if (sameShape(na, nb)) {
            members(na, nb);
            if (saysLess(mark, sb)) return;
            out_.resize(mark);
        }
        // An array whose elements moved along (a window of rows that scrolled, a chart's
        // points that moved on): the run it kept, and only the elements around it.
        if (na.kind == JsonTree::Node::array && nb.kind == JsonTree::Node::array && slide(na, nb) && saysLess(mark, sb)) return;
        // Drops what a slide that proved too long has written; otherwise out_ already ends at the
        // mark.
        out_.resize(mark);
        replace(sb);
    }

private:
    bool sameShape(const JsonTree::Node& na, const JsonTree::Node& nb) const {
        // Equal child counts let the loop below, and members(), advance both lists while testing
        // only one for its end. Keys are compared in order, so the same keys in another order make
        // another shape.
        if (na.kind != nb.kind || na.kind == JsonTree::Node::scalar || na.children != nb.children) return false;
        if (na.kind == JsonTree::Node::array) return true;
        for (std::uint32_t ca = na.firstChild, cb = nb.firstChild; ca != JsonTree::none;
             ca = a_.nodes()[ca].next, cb = b_.nodes()[cb].next) {
            const auto& ma = a_.nodes()[ca];
            const auto& mb = b_.nodes()[cb];
            if (a_.key(ma) != b_.key(mb)) return false;
            // Another "id" is another object of the screens (a row reused for another
            // one): it travels whole.
            if (a_.key(ma) == "\"id\"" && a_.span(ma) != b_.span(mb)) return false;
        }
        return true;
    }

    bool saysLess(std::size_t mark, std::string_view whole) const {
        // replace() writes the value, the path and 4 or 5 characters around them, so the 8 lets
        // the finer form win even when it is a few characters longer.
        return out_.size() - mark <= whole.size() + path_.size() + 8;
    }

    // The path's next step: a member's key or an array position.
    void step(const JsonTree::Node& parent, std::uint32_t child, std::uint32_t position) {
        if (parent.kind == JsonTree::Node::object) {
            path_ += b_.key(b_.nodes()[child]);
        } else {
            char digits[16];
            // The result needs no check: a 32-bit position has at most ten digits.
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, position);
            path_.append(digits, end);
        }
        path_ += ',';
    }

    void members(const JsonTree::Node& na, const JsonTree::Node& nb) {
        const std::size_t pathMark = path_.size();
        std::uint32_t ca = na.firstChild, cb = nb.firstChild;
        for (std::uint32_t position = 0; ca != JsonTree::none; ++position) {
            step(nb, cb, position);
            node(ca, cb);
            path_.resize(pathMark);
            ca = a_.nodes()[ca].next;
            cb = b_.nodes()[cb].next;
        }
    }

    // What tells an element of an array from the others: an object by its "id" (a row, a
    // view) or its "index" (a section of a long table), anything else by its whole text.
    static std::string_view identity(const JsonTree& tree, const JsonTree::Node& n) {
        if (n.kind == JsonTree::Node::object) {
            // An "id" wins wherever it stands in the object; an "index" is only remembered until
            // the loop has found no "id". The key is part of the identity, so "id":7 never matches
            // "index":7.
            std::uint32_t index = JsonTree::none;
            for (std::uint32_t c = n.firstChild; c != JsonTree::none; c = tree.nodes()[c].next) {
                const std::string_view key = tree.key(tree.nodes()[c]);
                if (key == "\"id\"") return memberText(tree, tree.nodes()[c]);
                if (key == "\"index\"") index = c;
            }
            if (index != JsonTree::none) return memberText(tree, tree.nodes()[index]);
        }
        return tree.span(n);
    }

    // A member's key and value, as they stand in the text.
    static std::string_view memberText(const JsonTree& tree, const JsonTree::Node& member) {
        return std::string_view(tree.text()).substr(member.keyBegin, member.end - member.keyBegin);
    }

    static std::vector<std::uint32_t> children(const JsonTree& tree, const JsonTree::Node& n) {
        std::vector<std::uint32_t> out;
        out.reserve(n.children);
        for (std::uint32_t c = n.firstChild; c != JsonTree::none; c = tree.nodes()[c].next) out.push_back(c);
        return out;
    }

    // The new array as the longest run of the old one's elements it keeps in order (told by
    // their identity), with the elements before and after that run whole:
    // [path, [from, to], [before...], [after...]], then the changes inside the kept
    // elements at their new positions. False when no element was kept.
    bool slide(const JsonTree::Node& na, const JsonTree::Node& nb) {
        const auto oldItems = children(a_, na);
        const auto newItems = children(b_, nb);
        std::unordered_map<std::string_view, std::uint32_t> where;  // identity -> first old position
        where.reserve(oldItems.size());
        // When an identity repeats, try_emplace keeps its first position, so a run can start only
        // there. The keys are views into the old tree's text, which outlives the map.
        for (std::uint32_t j = 0; j < oldItems.size(); ++j) where.try_emplace(identity(a_, a_.nodes()[oldItems[j]]), j);
        std::uint32_t keptFrom = 0, keptAt = 0, kept = 0;  // old position, new position, length
        for (std::uint32_t i = 0; i < newItems.size();) {
            auto found = where.find(identity(b_, b_.nodes()[newItems[i]]));
            if (found == where.end()) {
                ++i;
                continue;
            }
            const std::uint32_t j = found->second;
            std::uint32_t length = 1;
            while (i + length < newItems.size() && j + length < oldItems.size() &&
                   identity(b_, b_.nodes()[newItems[i + length]]) == identity(a_, a_.nodes()[oldItems[j + length]]))
                ++length;
            // Old rows A B C D and new rows C D E give j = 2, i = 0 and length 2, written as
            // [path,[2,4],[],[E]]. Of equally long runs the first stays.
            if (length > kept) std::tie(keptFrom, keptAt, kept) = std::tuple(j, i, length);
            // The run is stepped over whole, so the scan passes over each new element once.
            i += length;
        }
        if (kept == 0) return false;

        if (out_.size() > 1) out_ += ',';
        out_ += "[[";
        if (!path_.empty()) out_.append(path_, 0, path_.size() - 1);
        out_ += "],[";
        out_ += std::to_string(keptFrom);
        out_ += ',';
        out_ += std::to_string(keptFrom + kept);
        out_ += "],";
        auto elements = [&](std::uint32_t from, std::uint32_t to) {
            out_ += '[';
            for (std::uint32_t i = from; i < to; ++i) {
                if (i > from) out_ += ',';
                out_ += b_.span(b_.nodes()[newItems[i]]);
            }
            out_ += ']';
        };
        elements(0, keptAt);
        out_ += ',';
        elements(keptAt + kept, static_cast<std::uint32_t>(newItems.size()));
        out_ += ']';
        const std::size_t pathMark = path_.size();
        for (std::uint32_t k = 0; k < kept; ++k) {
            step(nb, newItems[keptAt + k], keptAt + k);
            // The old element is read at its old position, while the path already carries the new
            // one.
            node(oldItems[keptFrom + k], newItems[keptAt + k]);
            path_.resize(pathMark);
        }
        return true;
    }

    // For the root the path is empty and the change reads [[],value].
    void replace(std::string_view value) {
        if (out_.size() > 1) out_ += ',';
        out_ += "[[";
        // path_ holds each step followed by a comma.
        if (!path_.empty()) out_.append(path_, 0, path_.size() - 1);
        out_ += "],";
        out_ += value;
        out_ += ']';
    }

    const JsonTree& a_;
    const JsonTree& b_;
    std::string& out_;
    std::string path_;
};

// The trees of the last few frames, shared by every connection they were sent to (each
// connection is given the same frame object).
std::shared_ptr<const JsonTree> sharedTree(const std::shared_ptr<const std::string>& frame) {
    struct Entry {
        std::weak_ptr<const std::string> frame;
        std::shared_ptr<const JsonTree> tree;
    };
    // Static and without a lock, so calls must not overlap between threads.
    static std::deque<Entry> recent;
    for (const auto& e : recent) {
        // owner_before compares the owners without locking and so rules out other frames cheaply;
        // lock() then confirms that the frame still lives and is the same object.
        if (!e.frame.owner_before(frame) && !frame.owner_before(e.frame) && e.frame.lock() == frame) return e.tree;
    }
    auto tree = JsonTree::parse(frame);
    // A failed parse is kept as a null tree too, so the next connection does not repeat it.
    // Entries leave in the order they came; a hit does not move one forward.
    recent.push_front({frame, tree});
    if (recent.size() > 4) recent.pop_back();
    return tree;
}

// The whole frame with its sequence number as the first member.
std::shared_ptr<const std::string> numbered(const std::string& frame, std::uint64_t seq) {
    auto text = std::make_shared<std::string>();
    const std::size_t open = frame.find('{');
    // Without an object there is no place for the number, and the text goes out unchanged.
    if (open == std::string::npos) {
        *text = frame;
        return text;
    }
    // An empty object must get no comma: {} becomes {"seq":7}, but {"a":1} becomes
    // {"seq":7,"a":1}.
    const bool empty = frame.find_first_not_of(" \n\r\t", open + 1) == frame.find('}', open + 1);
    text->reserve(frame.size() + 24);
    text->append(frame, 0, open + 1);
    *text += "\"seq\":";
    *text += std::to_string(seq);
    if (!empty) *text += ',';
    text->append(frame, open + 1, std::string::npos);
    return text;
}

}  // namespace

// The text is moved into the tree before the parser runs, because the offsets it records are read
// against the tree's own string.
std::shared_ptr<const JsonTree> JsonTree::parse(std::shared_ptr<const std::string> text) {
    if (!text) return nullptr;
    auto tree = std::make_shared<JsonTree>();
    tree->text_ = std::move(text);
    tree->nodes_.reserve(tree->text_->size() / 16);
    if (!Parser(*tree->text_, tree->nodes_).run()) return nullptr;
    return tree;
}

// Both trees must come from a parse that succeeded, which guarantees the root at index 0.
std::string frameDifference(const JsonTree& from, const JsonTree& to) {
    std::string out = "[";
    Differ(from, to, out).node(0, 0);
    out += ']';
    return out;
}

std::shared_ptr<const std::string> FrameHistory::messageFor(const std::shared_ptr<const std::string>& frame) {
    if (!frame) return nullptr;
    // The second comparison catches a frame built anew with the same text. Leaving here, before a
    // number is taken, keeps the sequence without gaps.
    if (last_ && (last_ == frame || *last_ == *frame)) return nullptr;
    const std::uint64_t seq = nextSeq_++;
    std::shared_ptr<const std::string> message;
    std::shared_ptr<const JsonTree> tree;
    if (acknowledged_ && last_) {
        // Empty when the last frame went out before any acknowledgement, since no tree was needed
        // then.
        if (!lastTree_) lastTree_ = sharedTree(last_);
        tree = sharedTree(frame);
        if (lastTree_ && tree) {
            std::string patch = "{\"type\":\"patch\",\"seq\":" + std::to_string(seq) + ",\"base\":" + std::to_string(lastSeq_) +
                                ",\"ops\":" + frameDifference(*lastTree_, *tree) + "}";
            // A patch as long as the frame gains nothing, so the whole frame is sent instead.
            if (patch.size() < frame->size()) message = std::make_shared<const std::string>(std::move(patch));
        }
    }
    if (message) {
        ++differencesSent_;
    } else {
        message = numbered(*frame, seq);
        ++wholeSent_;
    }
    last_ = frame;
    // Replaced even by null, so that lastTree_ never describes an older frame than last_.
    lastTree_ = std::move(tree);
    lastSeq_ = seq;
    return message;
}

void FrameHistory::acknowledge(std::uint64_t seq) {
    // Late or repeated acknowledgements never move the mark back.
    if (seq == 0 || seq > lastSeq_ || (acknowledged_ && seq <= *acknowledged_)) return;
    acknowledged_ = seq;
}

// Clearing last_ is what forces a whole frame: even if a late acknowledgement arrives first,
// messageFor has no base, and its check for an equal frame is passed over. The numbering goes on.
void FrameHistory::forgetAcknowledged() {
    acknowledged_.reset();
    last_.reset();
    lastTree_.reset();
}

}  // namespace web
