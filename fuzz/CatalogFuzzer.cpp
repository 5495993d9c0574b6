// Loads arbitrary text as a device catalog: bad input is refused with a message, never a
// crash or an exception; every kind of a catalog that loads can be looked up by its id.
#include "platform/sim/Catalog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = sim::Catalog::parse(text);
    if (!loaded) {
        if (loaded.error().empty()) std::abort();
        return 0;
    }
    for (const auto& kind : loaded.value().kinds())
        if (!kind || loaded.value().kind(kind->id) != kind) std::abort();
    return 0;
}
