/*
 * Chooses the process-wide SIMD level: probes once what the processor and operating system allow,
 * and on first read starts gSimdLevel there unless a setter already stored a level.
 */
#include "texcomp/SimdSwitch.h"

#include "platform/CpuFeatures.h"

#include <cstdint>

namespace {

constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint64_t kXcr0SseAvx = 0x6;  // the OS saves the SSE and AVX registers

int ProbeLevel() {
#if defined(__x86_64__) && defined(__SSE2__)
    const CpuFeatureRegisters r = ReadCpuFeatureRegisters();
    // AVX2 needs OSXSAVE and AVX reported, XCR0 showing SSE and AVX state saved, and the AVX2 bit.
    const bool avx2 = (r.leaf1Ecx & (kEcxOsxsave | kEcxAvx)) == (kEcxOsxsave | kEcxAvx) &&
                      (r.xcr0 & kXcr0SseAvx) == kXcr0SseAvx && (r.leaf7Ebx & kEbxAvx2) != 0;
    return avx2 ? kTexcompAvx2 : kTexcompSse2;
#else
    return kTexcompScalar;
#endif
}

}  // namespace

namespace texcomp_detail {

std::atomic<int> gSimdLevel{-1};

int FirstSimdLevel() {
    int expected = -1;
    const int supported = TexcompSupportedSimdLevel();
    // Replaces only the -1 sentinel, so a concurrently set level survives; the reload returns
    // whichever won.
    gSimdLevel.compare_exchange_strong(expected, supported, std::memory_order_relaxed);
    return gSimdLevel.load(std::memory_order_relaxed);
}

}  // namespace texcomp_detail

int TexcompSupportedSimdLevel() {
    static const int supported = ProbeLevel();
    return supported;
}

void SetTexcompSimdLevel(int level) {
    const int supported = TexcompSupportedSimdLevel();
    // Clamps into 0..supported: on an SSE2-only machine, 2 becomes 1.
    texcomp_detail::gSimdLevel.store(level < 0 ? 0 : (level > supported ? supported : level), std::memory_order_relaxed);
}

void SetTexcompVectorPaths(bool enabled) { SetTexcompSimdLevel(enabled ? TexcompSupportedSimdLevel() : kTexcompScalar); }
