/*
 * Turns the processor's feature registers into a kernel level and keeps the process's level in one
 * atomic. DetectSimdLevel tries the widest sets first; each needs its processor bits plus the
 * matching XCR0 state bits. GetSimdLevel probes on its first call and ends the process without
 * SSE2.
 */
#include "kernels/SimdLevel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse41 = 1u << 19;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEcxF16c = 1u << 29;
constexpr uint32_t kEcxRdrand = 1u << 30;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint32_t kEbxAvx512F = 1u << 16;
constexpr uint32_t kEbxAvx512DqCdBwVl = 0xD0020000u;
constexpr uint32_t kEbxAvx512PfErCd = 0x1C000000u;
constexpr uint64_t kXcr0SseAvx = 0x6;
constexpr uint64_t kXcr0SseAvxAvx512 = 0xE6;

bool HasAll(uint64_t value, uint64_t mask) { return (value & mask) == mask; }

// Relaxed loads and stores suffice: every thread would store the same value.
std::atomic<int32_t> g_simdLevel{-1};  // -1: not probed yet

[[noreturn]] void EndWithoutSse2()
{
    static const char kText[] = "texmill: this processor lacks SSE2, which the pixel kernels require.\n";
    // Written straight to descriptor 2 and its result ignored, as the process aborts next.
    ssize_t ignored = ::write(2, kText, sizeof kText - 1);
    (void)ignored;
    std::abort();
}

} // namespace

int32_t DetectSimdLevel(const CpuFeatureRegisters& regs)
{
    const uint32_t ecx = regs.leaf1Ecx;
    const uint32_t ebx = regs.leaf7Ebx;
    // A processor passing this test but matching neither AVX-512 group falls through to the AVX
    // checks.
    if (HasAll(ecx, kEcxOsxsave) && HasAll(ebx, kEbxAvx2 | kEbxAvx512F) && HasAll(regs.xcr0, kXcr0SseAvxAvx512)) {
        if (HasAll(ebx, kEbxAvx512DqCdBwVl))
            return 6;
        if (HasAll(ebx, kEbxAvx512PfErCd))
            return 5;
    }
    if (HasAll(ecx, kEcxOsxsave | kEcxAvx) && HasAll(regs.xcr0, kXcr0SseAvx)) {
        // AVX with F16C and RDRAND gives 3, or 4 with AVX2 as well; AVX2 without F16C or RDRAND
        // still gives 2.
        if (HasAll(ecx, kEcxF16c | kEcxRdrand))
            return HasAll(ebx, kEbxAvx2) ? 4 : 3;
        return 2;
    }
    if (HasAll(ecx, kEcxSse41))
        return 1;
    if (HasAll(regs.leaf1Edx, kEdxSse2))
        return 0;
    return kSimdLevelNone;
}

int32_t GetSimdLevel()
{
    int32_t level = g_simdLevel.load(std::memory_order_relaxed);
    if (level >= 0)
        return level;
    level = DetectSimdLevel(ReadCpuFeatureRegisters());
    if (level == kSimdLevelNone)
        EndWithoutSse2();
    g_simdLevel.store(level, std::memory_order_relaxed);
    return level;
}
