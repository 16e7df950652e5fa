#include "image/StreamWriteCallback.h"

#include "blocks/PersistStreamWrite.h"

void StreamWriteCallback(void* context, void* data, int32_t size)
{
    if (size <= 0)
        return;
    // A reference of its own for the length of the call.
    RefPtr<VEK::BlockPersistStreamWrite> stream = *static_cast<RefPtr<VEK::BlockPersistStreamWrite>*>(context);
    if (!stream)
        return;
    (void)stream->AppendBytes(data, uint64_t(size));
}
