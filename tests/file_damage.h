// Ways of damaging a run-time file, shared by the in-process tests and the corrupt-file tool that the
// end-to-end scripts use: the first half kept, or everything from the middle on replaced by noise.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace damage {

const uint32_t noiseSeed = 20261211;  // fixed, so that every run damages the files alike

inline std::string truncatedToHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

// The raw Mersenne Twister output is the same on every platform, unlike the standard distributions.
inline std::string scrambledFromMiddle(const std::string& bytes, uint32_t seed = noiseSeed) {
    std::mt19937 noise(seed);
    std::string out = bytes;
    for (size_t i = out.size() / 2; i < out.size(); ++i) out[i] = char(noise() & 0xFF);
    return out;
}

}  // namespace damage
