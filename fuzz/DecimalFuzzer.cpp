// Parses arbitrary text as a decimal and exercises arithmetic and rounding on the result:
// nothing may crash, overflow undefined, or lose the round trip through its own text.
#include "platform/hk/Decimal.h"
#include "platform/hk/Number.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = text.find(' ');
    auto a = hk::Decimal::parse(text.substr(0, split));
    if (!a) return 0;
    auto again = hk::Decimal::parse(a->toString());
    if (!again || !(*again == *a)) std::abort();  // toString must read back as the same value
    hk::Decimal b = split == std::string_view::npos ? hk::Decimal::fromInt(3)
                                                     : hk::Decimal::parse(text.substr(split + 1)).value_or(hk::Decimal::fromInt(7));
    (void)(*a + b);
    (void)(*a - b);
    (void)(*a * b);
    (void)a->dividedBy(b);
    for (int scale : {-3, 0, 1, 5})
        for (auto mode : {hk::Decimal::RoundingMode::plain, hk::Decimal::RoundingMode::down,
                          hk::Decimal::RoundingMode::up, hk::Decimal::RoundingMode::bankers})
            (void)a->rounded(scale, mode);
    (void)a->toDouble();
    (void)a->toFloat();
    (void)a->toNumber().stringValue();
    (void)(*a <=> b);
    return 0;
}
