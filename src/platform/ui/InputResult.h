#pragma once

#include <ostream>
#include <string>

namespace ui {

// The outcome of a user input: accepted, or refused with the reason (unknown id, not on
// screen, wrong kind, disabled, out of range ...). The display logs refusals; tests assert
// on them: `ASSERT_TRUE(r) << r;`.
struct InputResult {
    std::string error;  // empty when accepted

    static InputResult ok() { return {}; }
    static InputResult refused(std::string why) { return InputResult{std::move(why)}; }

    explicit operator bool() const { return error.empty(); }
};

inline std::ostream& operator<<(std::ostream& out, const InputResult& r) {
    return out << (r.error.empty() ? std::string("accepted") : "refused: " + r.error);
}

}  // namespace ui
