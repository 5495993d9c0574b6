// The log format function with arbitrary formats and a mix of argument kinds: it must never
// crash, read out of bounds or throw, whatever the format says.
#include "platform/oslog/Logger.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the arguments, the rest is the format.
    std::uint8_t pick = data[0];
    std::string_view fmt(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<oslog::Arg> args;
    for (int i = 0; i < (pick & 7); ++i) {
        switch (((pick >> 3) + i) & 3) {
            case 0: args.push_back(oslog::Arg::ofText(std::string(fmt.substr(0, 8)))); break;
            case 1: args.push_back(oslog::Arg::ofObject("<object>")); break;
            case 2: args.push_back(oslog::Arg::ofInteger(-static_cast<std::int64_t>(size) * 1000003)); break;
            default: args.push_back(oslog::Arg::ofBool(i % 2 == 0)); break;
        }
    }
    (void)oslog::format(fmt, args);
    return 0;
}
