#include "core/Allocator.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

uint32_t RunThreadFunction(void* arg)
{
    auto* fn = static_cast<std::function<uint32_t()>*>(arg);
    EnsureDefaultAllocator();
    VEK::IAllocator* allocator = VEK::GetProcessAllocator();
    allocator->OnThreadStart();
    if (!fn || !*fn) {
        // A thread without a body is a programming error that no caller can recover from.
        std::fputs("RunThreadFunction: bad function call\n", stderr);
        std::abort();
    }
    const uint32_t result = (*fn)();
    delete fn;
    allocator->OnThreadExit();
    return result;
}

void* RunThreadFunctionPosix(void* arg)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(RunThreadFunction(arg)));
}
