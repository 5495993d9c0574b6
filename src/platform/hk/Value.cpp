/*
 * Gives a value's text by visiting its variant; std::visit compiles only if Describe accepts every
 * alternative, so a new one needs handling here.
 */
#include "platform/hk/Value.h"

namespace hk {

std::string Value::description() const {
    struct Describe {
        std::string operator()(std::monostate) const { return "(null)"; }
        std::string operator()(const Number& n) const { return n.stringValue(); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Other& o) const { return o.description; }
    };
    return std::visit(Describe{}, v_);
}

}  // namespace hk
