// Loads arbitrary text as the demo home against the real device catalog. Bad input is
// refused with a message; a demo that loads must build records that the platform's own
// change rules accept into an empty store (what seeding a fresh database does).
#include "platform/hk/StorageChange.h"
#include "platform/sim/Catalog.h"
#include "platform/sim/DemoHome.h"
#include "platform/sim/DemoSeed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto catalog = [] {
        auto loaded = sim::Catalog::loadDefault();
        if (!loaded) {
            std::fprintf(stderr, "cannot load the catalog: %s\n", loaded.error().c_str());
            std::abort();
        }
        return std::move(loaded).value();
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = sim::DemoHome::parse(text, catalog);
    if (!loaded) {
        if (loaded.error().empty()) std::abort();
        return 0;
    }
    auto seed = sim::DemoSeed::build(catalog, loaded.value());
    if (seed.snapshot.homes.size() != 1) std::abort();
    hk::Snapshot store;
    if (auto error = hk::applyChange(store, hk::change::HomeAdded{seed.snapshot.homes.front(), true})) {
        std::fprintf(stderr, "a loaded demo builds records the change rules refuse: %s\n",
                     error->localizedDescription().c_str());
        std::abort();
    }
    return 0;
}
