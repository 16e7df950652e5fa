#pragma once
// The image writer's write function: sends encoded bytes into a write stream. context is the
// address of the caller's RefPtr<VEK::BlockPersistStreamWrite>. A failing write is not returned
// (the writer's callback has no result); it stays in the stream and comes back from its next
// Flush, which the caller must check. Its type is stb_image_write's write function, so it is
// handed to the writer as it is.
#include <cstdint>

void StreamWriteCallback(void* context, void* data, int32_t size);
