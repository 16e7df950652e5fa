#pragma once
// Random-access bytes from offset 0 to GetSize(), addressed by 64-bit offsets. Every file is
// read and written through a block. Write never grows a block: callers SetSize first.
// Move is overlap-safe and works on every block kind through its own Read and Write.
// Metadata is keyed by interned names; the shared form knows no key.
#include "core/ErrorKind.h"
#include "core/Names.h"
#include "core/RefCounted.h"

#include <cstdint>

namespace Errors {
extern const char BlockError[];        // "Block Error"
extern const char MetadataNotFound[];  // "Metadata not found"
}

namespace VEK {

// Whether count bytes from offset lie inside size bytes; nothing in the test can overflow.
inline bool RangeFits(uint64_t offset, uint64_t count, uint64_t size)
{
    return offset <= size && count <= size - offset;
}

// Reports and returns the failure of every access outside a block ("boundary check error").
ErrorKind BoundaryError();

class IBlock : public RefCounted {
public:
    // Copies count bytes from offset; fails when offset + count passes the size.
    virtual ErrorKind Read(uint64_t offset, void* destination, uint64_t count) = 0;
    // Overwrites count bytes at offset; fails when offset + count passes the size.
    virtual ErrorKind Write(uint64_t offset, const void* source, uint64_t count) = 0;
    // The size, or 0 when it cannot be told: callers that must tell an empty block from a failed
    // query ask QuerySize instead.
    virtual uint64_t GetSize() = 0;
    // Truncates or extends the block to exactly size bytes.
    virtual ErrorKind SetSize(uint64_t size) = 0;
    // Hands pending state to the storage below; force also syncs a file to its device.
    virtual ErrorKind Flush(bool force) = 0;
    // Copies count bytes from source to destination inside this block, in chunks of at most
    // 64 KiB, correct for overlapping ranges.
    virtual ErrorKind Move(uint64_t destination, uint64_t source, uint64_t count);
    // Keeps its place in the operation order; has no caller.
    virtual ErrorKind Reserved();
    // Shared forms: "Metadata not found" for every key, value untouched, no details recorded.
    virtual ErrorKind GetMetadata(const NameHandle& key, uint32_t* value);
    virtual ErrorKind SetMetadata(const NameHandle& key, uint32_t value);
    // The size, or the failure of asking for it. Blocks whose size is always known (memory,
    // containers) answer with GetSize; a file block reports what the system said.
    virtual ErrorKind QuerySize(uint64_t* size);
};

} // namespace VEK
