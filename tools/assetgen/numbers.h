// The numbers every part of the asset generator shares: pi, and its one source of chance.
#pragma once

#include <cstdint>

namespace assetgen {

// Pi at the precision of the maths that uses it: single for the textures, double elsewhere.
template <typename T>
constexpr T pi = T(3.14159265358979323846);

// splitmix64: a small generator whose sequence is the same on every machine and compiler, so that
// every run writes the same files.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1) with the 53 bits of a double.
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // [lo, hi)
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t state;
};

}  // namespace assetgen
