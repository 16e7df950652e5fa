#include "core/Allocator.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// The padding around a block lies inside the C library's block, where the address sanitizer
// would not see an overrun; marking it unaddressable keeps overruns of our blocks detected.
#define TEXMILL_POISON(address, size) __asan_poison_memory_region((address), (size))
#else
#define TEXMILL_POISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Bookkeeping in front of every block. The alignment sits in the last 4 bytes, right before the
// caller's address; the requested size and the distance back to the C library's block sit
// before it.
struct BlockHeader {
    uint64_t size;
    uint32_t offset;     // caller's address minus the start of the C library's block
    uint32_t alignment;  // as requested (1 for a Realloc of null)
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(BlockHeader));
}

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::atomic<VEK::IAllocator*> g_pAllocator{nullptr};

} // namespace

// Defined beside the global operators new and delete; referencing it here links them into every
// program that uses the allocator (see core/NewDelete.cpp).
extern const char g_newDeleteAnchor;
[[gnu::used]] static const char* const s_newDeleteAnchorRef = &g_newDeleteAnchor;

namespace VEK {

void* IAllocator::ReallocAligned(void* block, uint64_t size, uint64_t alignment)
{
    if (!block)
        return Alloc(size, alignment);
    void* fresh = Alloc(size, alignment);
    if (fresh) {
        const uint64_t old = GetSize(block);
        std::memcpy(fresh, block, old < size ? old : size);
    }
    Free(block);
    return fresh;
}

void* IAllocator::AllocZeroed(uint64_t count, uint64_t size)
{
    uint64_t total;
    if (__builtin_mul_overflow(count, size, &total))
        return nullptr;
    IAllocator* a = GetProcessAllocator();
    if (!a) {
        EnsureDefaultAllocator();
        a = GetProcessAllocator();
    }
    // Elements of an odd size still get the largest power of two that divides no worse than
    // min(size, 16): the allocator accepts powers of two only.
    void* p = a->Alloc(total, std::bit_floor(size < 16 ? (size ? size : 1) : uint64_t{16}));
    if (p)
        std::memset(p, 0, total);
    return p;
}

void IAllocator::Hook9() {}
void IAllocator::Hook10() {}
uint64_t IAllocator::Hook11() { return 0; }
void IAllocator::Hook12() {}
void IAllocator::Hook13() {}
void IAllocator::Hook14() {}
bool IAllocator::Hook15() { return true; }
bool IAllocator::Hook16() { return true; }
IAllocator::~IAllocator() = default;

void* CStdAllocator<StdAllocImpl>::Alloc(uint64_t size, uint64_t alignment)
{
    // The alignment must fit the 32-bit header field; anything else is refused, not truncated.
    if (!IsPowerOfTwo(alignment) || alignment > (uint64_t{1} << 31))
        return nullptr;
    // Room for the header and for moving the caller's address up to the alignment.
    const uint64_t slack = sizeof(BlockHeader) + alignment - 1;
    uint64_t total;
    if (__builtin_add_overflow(size, slack, &total))
        return nullptr;
    char* raw = static_cast<char*>(std::malloc(total));
    if (!raw)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
    const uintptr_t user = (first + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    BlockHeader* h = HeaderOf(reinterpret_cast<void*>(user));
    h->size = size;
    h->offset = static_cast<uint32_t>(user - reinterpret_cast<uintptr_t>(raw));
    h->alignment = static_cast<uint32_t>(alignment);
    TEXMILL_POISON(raw, reinterpret_cast<char*>(h) - raw);
    TEXMILL_POISON(reinterpret_cast<char*>(user) + size, raw + total - (reinterpret_cast<char*>(user) + size));
    return reinterpret_cast<void*>(user);
}

void CStdAllocator<StdAllocImpl>::Free(void* block)
{
    if (!block)
        return;
    std::free(static_cast<char*>(block) - HeaderOf(block)->offset);
}

uint64_t CStdAllocator<StdAllocImpl>::GetSize(const void* block)
{
    return block ? HeaderOf(block)->size : 0;
}

void* CStdAllocator<StdAllocImpl>::Realloc(void* block, uint64_t size)
{
    if (!block)
        return Alloc(size, 1);
    // A fresh block keeps the alignment whatever address the C library would have moved to;
    // the old block stays valid when the new one cannot be had.
    const BlockHeader h = *HeaderOf(block);
    void* fresh = Alloc(size, h.alignment);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, block, h.size < size ? h.size : size);
    Free(block);
    return fresh;
}

IAllocator* GetProcessAllocator()
{
    return g_pAllocator.load(std::memory_order_acquire);
}

IAllocator* ReplaceProcessAllocatorForTest(IAllocator* allocator)
{
    EnsureDefaultAllocator();
    return g_pAllocator.exchange(allocator, std::memory_order_acq_rel);
}

} // namespace VEK

void EnsureDefaultAllocator()
{
    if (g_pAllocator.load(std::memory_order_acquire))
        return;
    // Built in static storage on first installation and never destroyed, so that the frees of
    // every exit-time destructor still find it.
    alignas(VEK::CStdAllocator<VEK::StdAllocImpl>) static unsigned char
        storage[sizeof(VEK::CStdAllocator<VEK::StdAllocImpl>)];
    static VEK::IAllocator* const instance = new (storage) VEK::CStdAllocator<VEK::StdAllocImpl>();
    g_pAllocator.store(instance, std::memory_order_release);
}

void* DefaultAlloc(uint64_t size, uint64_t alignment)
{
    EnsureDefaultAllocator();
    return VEK::GetProcessAllocator()->Alloc(size, alignment);
}

void DefaultFree(void* block)
{
    if (!block)
        return;
    VEK::GetProcessAllocator()->Free(block);
}

void HandleCloser(int* handle)
{
    if (*handle >= 0) {
        ::close(*handle);
        *handle = -1;
    }
}
