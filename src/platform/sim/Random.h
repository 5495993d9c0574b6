#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// A small deterministic generator (splitmix64). The same seed gives the same sequence on
// every machine and standard library, which keeps simulated drift reproducible in tests.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();
    double uniform();                      // [0, 1)
    double between(double low, double high);  // [low, high)
    bool chance(double probability);       // true with that probability

private:
    std::uint64_t state_;
};

// A seed made from a text (FNV-1a), so a device's drift follows from its serial number.
std::uint64_t seedFromText(std::string_view text);

}  // namespace sim
