#pragma once
// The process-wide allocator. Every object and buffer of our own code comes from one allocator
// object behind IAllocator: the global operators new and delete (core/NewDelete.cpp) route there
// with 16-byte alignment, and nothing else is ever installed. Blocks carry their alignment as a
// uint32 in the 4 bytes just before the caller's address.
//
// Memory handed out by the dependencies (stb's decoders, RapidJSON's base allocator, libcurl)
// comes from their own malloc: free it with their free (or the C library's free), never with
// DefaultFree or delete, and never hand our blocks to them for freeing.
#include <cstdint>

namespace VEK {

class IAllocator {
public:
    // A block of size bytes at a multiple of alignment (a power of two); null when out of memory.
    virtual void* Alloc(uint64_t size, uint64_t alignment) = 0;
    // Releases a block of this allocator; null is ignored.
    virtual void Free(void* block) = 0;
    // The usable size of a block; 0 for null.
    virtual uint64_t GetSize(const void* block) = 0;
    // Resizes a block keeping its alignment and contents; a null block allocates. On failure
    // null is returned and the old block stays valid.
    virtual void* Realloc(void* block, uint64_t size) = 0;
    // A new block of the given alignment holding the old contents; the old block is freed even
    // when the new allocation fails (then null is returned).
    virtual void* ReallocAligned(void* block, uint64_t size, uint64_t alignment);
    // count * size zeroed bytes; null when out of memory or when count * size overflows.
    virtual void* AllocZeroed(uint64_t count, uint64_t size);
    // Called on a thread started by RunThreadFunction before its body and after it returns.
    virtual void OnThreadStart() = 0;
    virtual void OnThreadExit() = 0;
    // Hooks for allocators that keep statistics; nothing calls them.
    virtual void Hook9();
    virtual void Hook10();
    virtual uint64_t Hook11();
    virtual void Hook12();
    virtual void Hook13();
    virtual void Hook14();
    virtual bool Hook15();
    virtual bool Hook16();
    virtual ~IAllocator();
};

// Policy of the default allocator: blocks from the C library's heap.
struct StdAllocImpl {};

template <class Impl>
class CStdAllocator;

// The default and only allocator. No data besides its virtual table.
template <>
class CStdAllocator<StdAllocImpl> final : public IAllocator {
public:
    void* Alloc(uint64_t size, uint64_t alignment) override;
    void Free(void* block) override;
    uint64_t GetSize(const void* block) override;
    void* Realloc(void* block, uint64_t size) override;
    void OnThreadStart() override {}
    void OnThreadExit() override {}
};

// The installed allocator, or null before the first installation.
IAllocator* GetProcessAllocator();

// Installs another allocator and returns the previous one. The program never calls it; tests
// use it to observe the thread hooks, with an allocator that serves the blocks of the one it
// replaces.
IAllocator* ReplaceProcessAllocatorForTest(IAllocator* allocator);

} // namespace VEK

// Installs the default allocator when none is installed (constructed once, never destroyed).
void EnsureDefaultAllocator();

// Alloc and Free on the process-wide allocator.
void* DefaultAlloc(uint64_t size, uint64_t alignment);
void DefaultFree(void* block);

// Thread start routine. arg is a heap-allocated (operator new) callable returning uint32_t,
// e.g. std::function<uint32_t()>*; it is run between OnThreadStart and OnThreadExit, then
// destroyed and freed, and its result is the thread's exit code. An empty callable ends the
// process.
uint32_t RunThreadFunction(void* arg);

// Same, shaped as a pthread start routine: the exit code is returned as (void*)(uintptr_t).
void* RunThreadFunctionPosix(void* arg);

// Closes an owned file descriptor and marks it closed (-1); a negative descriptor is ignored.
void HandleCloser(int* handle);
