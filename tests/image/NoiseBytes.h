#pragma once
// Bytes that do not compress, for test images whose every buffer (compressed data included)
// is as large as it gets: xorshift32 from a seed, one byte of each step.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed = 0x9E3779B9u)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = uint8_t(state >> 24);
    }
    return bytes;
}
