#pragma once
// Which variant of the pixel kernels this processor runs. The level comes from the feature
// registers alone (DetectSimdLevel, a pure function so that every row of the decision can be
// tested), and is probed once per process on the first kernel call (GetSimdLevel).
//   6, 5, 4, 3, 2: AVX variant; 1: SSE4.1 variant; 0: SSE2 variant.
#include "platform/CpuFeatures.h"

#include <cstdint>

// Returned by DetectSimdLevel for a processor without SSE2, which the kernels cannot serve.
constexpr int32_t kSimdLevelNone = -1;

// The level the registers describe (0 to 6), or kSimdLevelNone.
int32_t DetectSimdLevel(const CpuFeatureRegisters& regs);

// The process's level, probed on the first call. Two threads racing on the first call both
// probe and store the same value. A processor without SSE2 ends the process with a message.
int32_t GetSimdLevel();
