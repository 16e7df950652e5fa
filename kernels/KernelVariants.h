#pragma once
// The per-instruction-set entry points behind SwapRedBlue and CopyPaddedSwapRedBlue, with the
// same contracts. Each lives in its own file compiled for its instruction set: call one only
// on a processor whose SIMD level allows it (SSE2: level 0 and up, SSE4.1: 1 and up, AVX: 2 and
// up). The scalar pair is the reference every variant must match byte for byte.
#include <cstdint>

void SwapRedBlueScalar(int32_t count, const uint8_t* src, uint8_t* dst);
void SwapRedBlueSse2(int32_t count, const uint8_t* src, uint8_t* dst);
void SwapRedBlueSse41(int32_t count, const uint8_t* src, uint8_t* dst);
void SwapRedBlueAvx(int32_t count, const uint8_t* src, uint8_t* dst);

void CopyPaddedSwapRedBlueScalar(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst);
void CopyPaddedSwapRedBlueSse2(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst);
void CopyPaddedSwapRedBlueSse41(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst);
void CopyPaddedSwapRedBlueAvx(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst);
