#pragma once
// Pixel runs in 128-bit registers, four pixels a step, for the SSE variants: Lanes supplies
//   static __m128i Swap(__m128i v)  red and blue swapped in each of the four pixels of v
// in the including file's instruction set. The last one to three pixels go through a small
// buffer, so nothing outside the caller's pixels is read or written. As with the padded copy
// passes, Lanes is a type of the including file's anonymous namespace, so each instantiation
// stays inside the file compiled for its instruction set. Include only from files compiled
// for SSE2 or a later set.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

template <class Lanes>
struct Sse128Runs {
    static void Swap(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(3);
        for (uint64_t i = 0; i < full; i += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), Lanes::Swap(v));
        }
        const uint64_t rest = count - full;
        if (rest) {
            alignas(16) uint8_t lanes[16] = {};
            std::memcpy(lanes, src + full * 4, rest * 4);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                            Lanes::Swap(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes))));
            std::memcpy(dst + full * 4, lanes, rest * 4);
        }
    }
    static void Copy(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(3);
        for (uint64_t i = 0; i < full; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4)));
        if (count > full)
            std::memcpy(dst + full * 4, src + full * 4, (count - full) * 4);
    }
};
