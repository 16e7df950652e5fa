#include "image/HeldBlocks.h"

#include "core/Allocator.h"
#include "platform/DiscardPages.h"

#include <cstring>

namespace {

using Link = HeldBlocksCall::Link;
using Room = HeldBlocksCall::Room;
static_assert(sizeof(Link) == 16);

// Growth to this size or past it may take the call's room.
constexpr uint64_t kRoomFrom = uint64_t(1) << 20;

// A block leaving its first room is copied in steps of this size (a multiple of the page size),
// each step's pages given back before the next.
constexpr uint64_t kCopyStep = uint64_t(1) << 20;

// The ring of blocks, around the head of the call running on this thread, and the room that
// call still has to give.
thread_local Link* t_held = nullptr;
thread_local Room t_room = {0, 0, nullptr};

void Hold(Link* block)
{
    block->previous = t_held;
    block->next = t_held->next;
    t_held->next->previous = block;
    t_held->next = block;
}

void Unhold(Link* block)
{
    block->previous->next = block->next;
    block->next->previous = block->previous;
}

// The block's size with its link in front.
uint64_t LinkedSize(size_t size)
{
    if (size > SIZE_MAX - sizeof(Link))
        throw HeldBlocksExhausted{};
    return uint64_t(size) + sizeof(Link);
}

// The block copied into a new block of `size` bytes, which it does not fill, and freed; with
// givingBack, each step's pages of the old block go back to the system once copied, so that the
// copy never holds both blocks whole. Null, the old block left as it was, when the new block
// cannot be had.
Link* Move(Link* block, uint64_t size, bool givingBack)
{
    VEK::IAllocator* allocator = VEK::GetProcessAllocator();
    if (!givingBack)
        return static_cast<Link*>(allocator->Realloc(block, size));
    auto* moved = static_cast<Link*>(allocator->Alloc(size, alignof(Link)));
    if (!moved)
        return nullptr;
    auto* from = reinterpret_cast<uint8_t*>(block);
    auto* to = reinterpret_cast<uint8_t*>(moved);
    for (uint64_t left = allocator->GetSize(block); left > 0;) {
        // Steps end at addresses that are multiples of the step, so the pages they give back are
        // whole.
        const uint64_t toBoundary = kCopyStep - reinterpret_cast<uintptr_t>(from) % kCopyStep;
        const uint64_t step = left < toBoundary ? left : toBoundary;
        std::memcpy(to, from, step);
        Platform::DiscardPages(from, step);
        from += step;
        to += step;
        left -= step;
    }
    allocator->Free(block);
    return moved;
}

} // namespace

void* HeldAllocate(size_t size)
{
    auto* block = static_cast<Link*>(DefaultAlloc(LinkedSize(size), alignof(Link)));
    if (!block)
        throw HeldBlocksExhausted{};
    Hold(block);
    return block + 1;
}

void* HeldReallocate(void* bytes, size_t size)
{
    if (!bytes)
        return HeldAllocate(size);
    Link* block = static_cast<Link*>(bytes) - 1;
    const uint64_t linked = LinkedSize(size);
    if (linked <= VEK::GetProcessAllocator()->GetSize(block))
        return bytes;
    // On failure the old block stays valid and held, and goes with the others.
    // Other blocks grow while the one in the first room fills it (the PNG writer's match lists
    // between steps of its data): the room stays noted until its own block leaves it.
    const bool leavesFirstRoom = block == t_room.inFirst;
    if (leavesFirstRoom)
        t_room.inFirst = nullptr;
    Link* moved = nullptr;
    if (size >= kRoomFrom && t_room.first > size) {
        moved = Move(block, LinkedSize(t_room.first), false);
        t_room.inFirst = moved;
        t_room.first = 0;
    } else if (size >= kRoomFrom && t_room.whole > size) {
        moved = Move(block, LinkedSize(t_room.whole), leavesFirstRoom);
        t_room.whole = 0;
        t_room.first = 0;
    }
    if (!moved)
        moved = Move(block, linked, leavesFirstRoom);
    if (!moved)
        throw HeldBlocksExhausted{};
    // The links moved with the block; its neighbours still point at where it was.
    moved->previous->next = moved;
    moved->next->previous = moved;
    return moved + 1;
}

void HeldFree(void* bytes)
{
    if (!bytes)
        return;
    Link* block = static_cast<Link*>(bytes) - 1;
    if (block == t_room.inFirst)
        t_room.inFirst = nullptr;
    Unhold(block);
    DefaultFree(block);
}

HeldBlocksCall::HeldBlocksCall(uint64_t growthRoom, uint64_t firstRoom)
    : m_head{&m_head, &m_head}, m_outer(t_held), m_outerRoom(t_room)
{
    t_held = &m_head;
    t_room = {growthRoom, firstRoom, nullptr};
}

HeldBlocksCall::~HeldBlocksCall()
{
    while (m_head.next != &m_head) {
        Link* block = m_head.next;
        Unhold(block);
        DefaultFree(block);
    }
    t_held = m_outer;
    t_room = m_outerRoom;
}
