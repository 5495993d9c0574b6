// TLV8 reading: malformed input gives an error value; what is accepted encodes and reads back
// as the same items, and its records hold every item but the separators.
#include "platform/hap/Tlv8.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = hap::Tlv8::parse(hap::ByteView(data, size));
    if (!parsed) return 0;
    auto again = hap::Tlv8::parse(parsed->encode());
    if (!again || !(*again == *parsed)) std::abort();
    std::size_t items = 0, separators = 0;
    for (const auto& item : parsed->items()) (item.type == hap::tlv::separator ? separators : items)++;
    std::size_t inRecords = 0;
    for (const auto& record : parsed->records()) inRecords += record.items().size();
    if (inRecords != items) std::abort();
    (void)parsed->integer(hap::tlv::retryDelay);
    (void)parsed->byte(hap::tlv::state);
    return 0;
}
