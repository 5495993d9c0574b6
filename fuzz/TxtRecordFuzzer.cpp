// TXT record reading: the input is a TXT record as it travels (each entry a length byte and
// that many bytes). Whatever the bytes, the reader gives an error value or facts within
// their limits, and the table built on it holds at most what it was given.
#include "platform/hap/AdvertisementTable.h"
#include "platform/hap/DiscoveredAccessory.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < size;) {
        std::size_t length = data[at++];
        if (length > size - at) length = size - at;
        entries.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    auto parsed = hap::parseTxtRecord(entries);
    hap::AdvertisementTable table;
    auto outcome = table.resolved({1, 0, "Fuzzed", "local"}, "10.0.0.1", 80, entries);
    if (parsed.ok() != outcome.event.has_value() || parsed.ok() == outcome.txtError.has_value()) std::abort();
    if (!parsed) return 0;
    const auto& a = *parsed;
    if (a.deviceId.size() != 17 || a.model.empty() || a.model.size() > hap::maxModelSize) std::abort();
    if (a.paired != ((a.statusFlags & 1) == 0) || a.configurationNumber == 0 || a.categoryIdentifier == 0) std::abort();
    if (table.accessories().size() != 1 || table.accessories()[0].model != a.model) std::abort();
    return 0;
}
