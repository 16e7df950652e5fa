// The global allocation operators: every form goes through the process-wide allocator, at least
// 16-byte aligned. The throwing forms never return null and never throw: a request that cannot
// be served ends the process with a message, since no caller tests the result. The nothrow forms
// return null instead.
//
// The linker pulls this file out of the core archive through the anchor below (referenced by
// the allocator), also where a runtime library (such as a sanitizer's) already offers operators
// of its own; the definitions of the executable then win.
#include "core/Allocator.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

extern const char g_newDeleteAnchor = 0;

namespace {

constexpr uint64_t kMinAlignment = 16;

void* Allocate(std::size_t size, std::size_t alignment) noexcept
{
    EnsureDefaultAllocator();
    if (alignment < kMinAlignment)
        alignment = kMinAlignment;
    return VEK::GetProcessAllocator()->Alloc(size ? size : 1, alignment);
}

[[noreturn]] void OutOfMemory(std::size_t size) noexcept
{
    // Formatted on the stack and written in one call: the heap is what just failed.
    char text[128];
    int n = std::snprintf(text, sizeof text, "Out of memory: cannot allocate %zu bytes\n", size);
    if (n > 0) {
        ssize_t ignored = ::write(2, text, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
        (void)ignored;
    }
    std::abort();
}

void* AllocateOrDie(std::size_t size, std::size_t alignment) noexcept
{
    void* p = Allocate(size, alignment);
    if (!p)
        OutOfMemory(size);
    return p;
}

void Release(void* block) noexcept
{
    if (block)
        VEK::GetProcessAllocator()->Free(block);
}

} // namespace

void* operator new(std::size_t size) { return AllocateOrDie(size, kMinAlignment); }
void* operator new[](std::size_t size) { return AllocateOrDie(size, kMinAlignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kMinAlignment); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kMinAlignment); }

void* operator new(std::size_t size, std::align_val_t al)
{
    return AllocateOrDie(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    return AllocateOrDie(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(al));
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
