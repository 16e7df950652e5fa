#include "platform/CpuFeatures.h"

#include <cpuid.h>

namespace {

constexpr uint32_t kOsxsaveBit = 1u << 27;

uint64_t ReadXcr0()
{
    // Encoded by hand so that this file needs no XSAVE target flag; only run when OSXSAVE says
    // the instruction exists.
    uint32_t lo = 0;
    uint32_t hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

} // namespace

CpuFeatureRegisters ReadCpuFeatureRegisters()
{
    CpuFeatureRegisters regs;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned int maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        regs.leaf1Ecx = ecx;
        regs.leaf1Edx = edx;
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        regs.leaf7Ebx = ebx;
    }
    if (regs.leaf1Ecx & kOsxsaveBit)
        regs.xcr0 = ReadXcr0();
    return regs;
}
