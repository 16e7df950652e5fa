#pragma once
// How much memory is still available: physical memory the system could hand out without
// swapping, the process's unused user address space, and free swap space (the page file of
// this platform). Read with plain system calls; a signal handler may use it.
#include <cstdint>

namespace Platform {

struct MemoryStatus {
    uint64_t availablePhysical = 0;
    uint64_t availableVirtual = 0;
    uint64_t availablePageFile = 0;
};

// Fields that cannot be read stay 0; false when none could.
bool GetMemoryStatus(MemoryStatus* status);

} // namespace Platform
