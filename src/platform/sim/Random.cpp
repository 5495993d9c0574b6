/*
 * Produces repeatable pseudo-random numbers and turns texts into seeds. uniform(), between() and
 * chance() each use up one step of next(), so adding or reordering draws changes the numbers that
 * follow.
 */
#include "platform/sim/Random.h"

namespace sim {

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits are as many as a double holds exactly; scaled by 2^-53, the largest result stays
// just below 1.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::between(double low, double high) { return low + (high - low) * uniform(); }

bool Random::chance(double probability) { return uniform() < probability; }

std::uint64_t seedFromText(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) {
        // Without the cast, bytes above 127 would hash differently where char is signed.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace sim
