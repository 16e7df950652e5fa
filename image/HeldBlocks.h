#pragma once
// Memory for the stb libraries that the image module builds into its own code (the decoder and
// the writer), given through their allocation macros. Their blocks come from the process-wide
// allocator and are held in a list for the length of one call of the library (a HeldBlocksCall
// on the calling thread). A block that cannot be had throws HeldBlocksExhausted, which the
// call's owner catches right around the library call: the unwinding passes only the library's
// frames, which hold nothing but raw pointers, and the call's end frees every block the library
// still holds. The library must not be entered on this thread without a HeldBlocksCall.
#include <cstddef>

struct HeldBlocksExhausted {};

// The allocation functions handed to the library; their blocks are 16-byte aligned.
void* HeldAllocate(size_t size);
void* HeldReallocate(void* bytes, size_t size);
void HeldFree(void* bytes);

class HeldBlocksCall {
public:
    HeldBlocksCall();
    // Frees every block the library still holds.
    ~HeldBlocksCall();
    HeldBlocksCall(const HeldBlocksCall&) = delete;
    HeldBlocksCall& operator=(const HeldBlocksCall&) = delete;

    struct alignas(16) Link {
        Link* previous;
        Link* next;
    };

private:
    Link m_head;
    Link* m_outer;
};
