// The accessory database mapping and characteristic values: any text gives a database or an
// error value; every type in an accepted database is a full upper-case UUID.
#include "platform/hap/AccessoryDatabase.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)hap::parseCharacteristicValues(text);
    auto db = hap::AccessoryDatabase::parse(text);
    if (!db) return 0;
    for (const auto& a : db->accessories) {
        (void)a.name();
        for (const auto& s : a.services) {
            if (s.type.size() != 36 || hap::expandType(s.type) != s.type) std::abort();
            for (const auto& c : s.characteristics) {
                if (c.type.size() != 36 || hap::expandType(c.type) != c.type) std::abort();
                (void)hap::valueToJson(c.value).dump();
            }
        }
    }
    return 0;
}
