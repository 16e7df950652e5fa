// Which code paths the encoders take. Every level gives the same bytes as the scalar one; tests
// step through the levels to prove it. Process-wide; change it only while no encoder runs.
//   0: scalar reference; 1: SSE2 (every x86-64 processor); 2: AVX2, where the processor and the
//   operating system support it.
#pragma once

#include <atomic>

constexpr int kTexcompScalar = 0;
constexpr int kTexcompSse2 = 1;
constexpr int kTexcompAvx2 = 2;

// The highest level this processor runs (probed once).
int TexcompSupportedSimdLevel();
// Sets the level in use, capped at the supported one.
void SetTexcompSimdLevel(int level);

namespace texcomp_detail {
extern std::atomic<int> gSimdLevel;  // -1 until the first use or setting
int FirstSimdLevel();
}  // namespace texcomp_detail

// The level in use: the supported one unless lowered. Read on every block, so inline.
inline int TexcompSimdLevel() {
    const int level = texcomp_detail::gSimdLevel.load(std::memory_order_relaxed);
    return level >= 0 ? level : texcomp_detail::FirstSimdLevel();
}

// Shorthands: false is the scalar level, true the highest supported one.
void SetTexcompVectorPaths(bool enabled);
inline bool TexcompVectorPaths() { return TexcompSimdLevel() >= kTexcompSse2; }
