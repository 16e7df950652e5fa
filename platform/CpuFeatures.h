#pragma once
// The processor's feature registers: CPUID leaf 1 (ECX, EDX), CPUID leaf 7 sub-leaf 0 (EBX) and
// the extended control register XCR0. Reading them has no side effects; deciding what they mean
// is left to the users (the pixel kernels, the texture compressor), so that decision can be
// tested as a pure function of these values.
#include <cstdint>

struct CpuFeatureRegisters {
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;  // 0 when the processor has no leaf 7
    uint64_t xcr0 = 0;      // 0 when the operating system does not expose XGETBV (OSXSAVE clear)
};

// Reads the registers of the processor the calling thread runs on.
CpuFeatureRegisters ReadCpuFeatureRegisters();
