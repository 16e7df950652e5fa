/*
 * Shared behaviour for every block kind: the two error texts, the boundary failure, and the
 * default Move, QuerySize, Reserved and metadata methods that a kind inherits unless it overrides
 * them. Move uses only the block's own QuerySize, Read and Write, so it works for memory, file and
 * container blocks alike.
 */
#include "blocks/IBlock.h"

#include <algorithm>
#include <memory>
#include <new>

namespace Errors {
const char BlockError[] = "Block Error";
const char MetadataNotFound[] = "Metadata not found";
}

namespace VEK {

namespace {
// Move never copies more than this at once. It also caps Move's buffer, so a 10-byte move
// allocates only 10 bytes.
constexpr uint64_t kMoveChunk = 65536;
}

ErrorKind BoundaryError()
{
    return ReportError(Errors::BlockError, "boundary check error");
}

ErrorKind IBlock::QuerySize(uint64_t* size)
{
    *size = GetSize();
    return nullptr;
}

ErrorKind IBlock::Move(uint64_t destination, uint64_t source, uint64_t count)
{
    uint64_t size = 0;
    if (ErrorKind e = QuerySize(&size))
        return e;
    // Both ranges are checked before anything is copied, so a failing move writes nothing. A zero
    // count passes with any offset up to the size.
    if (!RangeFits(source, count, size) || !RangeFits(destination, count, size))
        return BoundaryError();
    if (count == 0)
        return nullptr;

    const uint64_t bufferSize = std::min(count, kMoveChunk);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);

    // Copying away from the overlap keeps overlapping moves correct: forward when the
    // destination lies below the source, backward (last chunk first) when above.
    uint64_t remaining = count;
    if (destination <= source) {
        while (remaining) {
            const uint64_t chunk = std::min(remaining, kMoveChunk);
            if (ErrorKind e = Read(source, buffer.get(), chunk))
                return e;
            if (ErrorKind e = Write(destination, buffer.get(), chunk))
                return e;
            source += chunk;
            destination += chunk;
            remaining -= chunk;
        }
    } else {
        // Example: moving 100000 bytes from 0 to 10 first copies [34464,100000) to 34474, then
        // [0,34464) to 10. Every source byte is read before a write covers it.
        uint64_t sourceEnd = source + count;
        uint64_t destinationEnd = destination + count;
        while (remaining) {
            const uint64_t chunk = std::min(remaining, kMoveChunk);
            sourceEnd -= chunk;
            destinationEnd -= chunk;
            if (ErrorKind e = Read(sourceEnd, buffer.get(), chunk))
                return e;
            if (ErrorKind e = Write(destinationEnd, buffer.get(), chunk))
                return e;
            remaining -= chunk;
        }
    }
    return nullptr;
}

ErrorKind IBlock::Reserved()
{
    return nullptr;
}

ErrorKind IBlock::GetMetadata(const NameHandle&, uint32_t*)
{
    return Errors::MetadataNotFound;
}

ErrorKind IBlock::SetMetadata(const NameHandle&, uint32_t)
{
    return Errors::MetadataNotFound;
}

} // namespace VEK
