#pragma once
// A buffered, sequential serialisation channel. Callers append small values inline: when
// cursor + n does not pass limit they copy the n bytes to cursor and advance it themselves,
// otherwise they call Serialize with the same bytes (AppendBytes does exactly that). So
// Serialize is reached only when the bytes do not fit in the free room. A reading stream
// follows the same rule the other way: TakeBytes copies n bytes out from cursor when they lie
// before limit, otherwise Serialize fills them.
#include "core/ErrorKind.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <cstring>

namespace VEK {

class IPersistStream : public RefCounted {
public:
    // Takes bytes that did not fit between cursor and limit.
    virtual ErrorKind Serialize(void* data, uint64_t size) = 0;
    // Hands everything buffered to the destination; flushBlock also forces it to the device.
    virtual ErrorKind Flush(bool flushBlock) = 0;
    // Bytes handed to the destination so far, not counting those still buffered.
    virtual uint64_t Tell() = 0;

    // The cursor rule.
    ErrorKind AppendBytes(const void* data, uint64_t size)
    {
        if (size <= static_cast<uint64_t>(limit - cursor)) {
            if (size)
                std::memcpy(cursor, data, size);
            cursor += size;
            return nullptr;
        }
        return Serialize(const_cast<void*>(data), size);
    }

    // The reading side of the cursor rule.
    ErrorKind TakeBytes(void* data, uint64_t size)
    {
        if (size <= static_cast<uint64_t>(limit - cursor)) {
            if (size)
                std::memcpy(data, cursor, size);
            cursor += size;
            return nullptr;
        }
        return Serialize(data, size);
    }

    // Three settings, each 1 in every stream of this system; the second marks format version
    // 1. Nothing reads them.
    int32_t settings[3] = {1, 1, 1};
    uint8_t* cursor = nullptr;  // where the next byte goes
    uint8_t* limit = nullptr;   // end of the free room
};

} // namespace VEK
