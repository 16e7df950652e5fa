#include "image/HeldBlocks.h"

#include "core/Allocator.h"

namespace {

using Link = HeldBlocksCall::Link;
static_assert(sizeof(Link) == 16);

// Growth to this size or past it may take the call's room.
constexpr uint64_t kRoomFrom = uint64_t(1) << 20;

// The ring of blocks, around the head of the call running on this thread, and the room that
// call still has to give.
thread_local Link* t_held = nullptr;
thread_local uint64_t t_room = 0;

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
    VEK::IAllocator* allocator = VEK::GetProcessAllocator();
    const uint64_t linked = LinkedSize(size);
    if (linked <= allocator->GetSize(block))
        return bytes;
    // On failure the old block stays valid and held, and goes with the others.
    Link* moved = nullptr;
    if (size >= kRoomFrom && t_room > size) {
        moved = static_cast<Link*>(allocator->Realloc(block, LinkedSize(t_room)));
        t_room = 0;
    }
    if (!moved)
        moved = static_cast<Link*>(allocator->Realloc(block, linked));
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
    Unhold(block);
    DefaultFree(block);
}

HeldBlocksCall::HeldBlocksCall(uint64_t growthRoom) : m_head{&m_head, &m_head}, m_outer(t_held), m_outerRoom(t_room)
{
    t_held = &m_head;
    t_room = growthRoom;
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
