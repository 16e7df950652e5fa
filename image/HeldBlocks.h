#pragma once
// Memory for the stb libraries that the image module builds into its own code (the decoder and
// the writer), given through their allocation macros. Their blocks come from the process-wide
// allocator and are held in a list for the length of one call of the library (a HeldBlocksCall
// on the calling thread). A block that cannot be had throws HeldBlocksExhausted, which the
// call's owner catches right around the library call: the unwinding passes only the library's
// frames, which hold nothing but raw pointers, and the call's end frees every block the library
// still holds. The library must not be entered on this thread without a HeldBlocksCall.
// A block asked to grow within the size it already has stays where it is.
#include <cstddef>
#include <cstdint>

struct HeldBlocksExhausted {};

// The allocation functions handed to the library; their blocks are 16-byte aligned.
void* HeldAllocate(size_t size);
void* HeldReallocate(void* bytes, size_t size);
void HeldFree(void* bytes);

class HeldBlocksCall {
public:
    // growthRoom, when not 0, is the most one growing buffer of the call can come to (the PNG
    // writer's compressed data, the decoder's gathered PNG image data). The allocator beneath
    // grows a block by copying it, and a buffer doubled that way leaves each of its earlier sizes
    // behind as pages the heap keeps: so the first block that grows past 1 MiB is given room at
    // once, and grows in place from there. When a room cannot be had, the block grows as asked.
    // firstRoom, when not 0, is less than growthRoom and where the buffer most likely ends: it
    // is given first. A room for the most can be far larger than any block freed before the call,
    // and lands past them on pages never used while theirs stay with the heap unused; the first
    // room can take the place of such a block and its pages. A buffer that outgrows its first
    // room moves on (into the whole room) giving back each of the first room's pages as soon as
    // it is copied, so that the move never holds both.
    explicit HeldBlocksCall(uint64_t growthRoom = 0, uint64_t firstRoom = 0);
    // Frees every block the library still holds.
    ~HeldBlocksCall();
    HeldBlocksCall(const HeldBlocksCall&) = delete;
    HeldBlocksCall& operator=(const HeldBlocksCall&) = delete;

    struct alignas(16) Link {
        Link* previous;
        Link* next;
    };

    // The room a call still has to give, and the block that sits in its first room.
    struct Room {
        uint64_t whole;
        uint64_t first;
        Link* inFirst;
    };

private:
    Link m_head;
    Link* m_outer;
    Room m_outerRoom;
};
