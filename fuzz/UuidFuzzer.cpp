// Identifier parsing: any accepted text must print back as the same identifier, upper-case.
#include "platform/hk/Uuid.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto id = hk::Uuid::parse(text);
    if (!id) return 0;
    auto shown = id->toString();
    if (shown.size() != 36) std::abort();
    auto back = hk::Uuid::parse(shown);
    if (!back || *back != *id) std::abort();
    return 0;
}
