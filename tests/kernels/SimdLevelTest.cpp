// The variant choice as a pure function of the feature registers: one row per case of the
// decision, including the fall-through from a failed row to the next.
#include "kernels/SimdLevel.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kSse2 = 1u << 26;       // leaf 1 EDX
constexpr uint32_t kSse41 = 1u << 19;      // leaf 1 ECX
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kF16c = 1u << 29;
constexpr uint32_t kRdrand = 1u << 30;
constexpr uint32_t kAvx2 = 1u << 5;        // leaf 7 EBX
constexpr uint32_t kAvx512F = 1u << 16;
// Unlike the single-bit masks above, these two masks cover several bits each.
constexpr uint32_t kAvx512Skx = 0xD0020000u;
constexpr uint32_t kAvx512Knl = 0x1C000000u;

constexpr uint32_t kAvxEcx = kSse41 | kOsxsave | kAvx;
constexpr uint32_t kFullEcx = kAvxEcx | kF16c | kRdrand;

struct Row {
    const char* what;
    // The four values are given in order: leaf 1 ECX, leaf 1 EDX, leaf 7 EBX, then the value the
    // rows call OS state (0x7 for the AVX rows, 0xE7 for the AVX-512 rows).
    CpuFeatureRegisters regs;
    int32_t level;
};

// Rows that pin down the rules: SSE4.1 gives 1 without SSE2; AVX without OSXSAVE or full state
// drops to 1; levels 5 and 6 need only OSXSAVE, not the AVX bits; AVX-512 without AVX2 falls to 3;
// a partial Skx mask falls to 4.
const Row kRows[] = {
    {"nothing", {0, 0, 0, 0}, kSimdLevelNone},
    {"sse4.1 without sse2", {kSse41, 0, 0, 0}, 1},
    {"sse2", {0, kSse2, 0, 0}, 0},
    {"sse4.1", {kSse41, kSse2, 0, 0}, 1},
    {"avx without os support", {kAvxEcx, kSse2, 0, 0}, 1},
    {"avx with only sse state", {kAvxEcx, kSse2, 0, 0x2}, 1},
    {"avx without osxsave", {kSse41 | kAvx | kF16c | kRdrand, kSse2, kAvx2, 0x7}, 1},
    {"avx", {kAvxEcx, kSse2, 0, 0x7}, 2},
    {"avx with f16c only", {kAvxEcx | kF16c, kSse2, 0, 0x7}, 2},
    {"avx with rdrand only", {kAvxEcx | kRdrand, kSse2, kAvx2, 0x7}, 2},
    {"avx f16c rdrand", {kFullEcx, kSse2, 0, 0x7}, 3},
    {"avx2", {kFullEcx, kSse2, kAvx2, 0x7}, 4},
    {"avx512 skylake", {kFullEcx, kSse2, kAvx2 | kAvx512F | kAvx512Skx, 0xE7}, 6},
    {"avx512 knights", {kFullEcx, kSse2, kAvx2 | kAvx512F | kAvx512Knl, 0xE7}, 5},
    {"avx512 both extras", {kFullEcx, kSse2, kAvx2 | kAvx512F | kAvx512Skx | kAvx512Knl, 0xE7}, 6},
    {"avx512 without extras", {kFullEcx, kSse2, kAvx2 | kAvx512F, 0xE7}, 4},
    {"avx512 state off", {kFullEcx, kSse2, kAvx2 | kAvx512F | kAvx512Skx, 0x7}, 4},
    {"avx512 without avx2", {kFullEcx, kSse2, kAvx512F | kAvx512Skx, 0xE7}, 3},
    {"avx512 needs only osxsave", {kOsxsave, 0, kAvx2 | kAvx512F | kAvx512Skx, 0xE6}, 6},
    {"avx512 skylake partial", {kFullEcx, kSse2, kAvx2 | kAvx512F | 0xD0000000u, 0xE7}, 4},
};

TEST(DetectSimdLevelTest, FollowsTheDecisionTable)
{
    for (const Row& row : kRows)
        EXPECT_EQ(DetectSimdLevel(row.regs), row.level) << row.what;
}

TEST(DetectSimdLevelTest, ProcessLevelMatchesThisProcessor)
{
    const int32_t level = DetectSimdLevel(ReadCpuFeatureRegisters());
    ASSERT_GE(level, 0);  // every x86-64 processor has SSE2
    // A second call must return the same level as the first.
    EXPECT_EQ(GetSimdLevel(), level);
    EXPECT_EQ(GetSimdLevel(), level);
}

} // namespace
