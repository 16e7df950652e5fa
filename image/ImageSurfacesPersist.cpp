#include "image/ImageSurfacesPersist.h"

#include <cstring>

namespace {

// The reading side of the cursor rule.
ErrorKind TakeBytes(VEK::IPersistStream* stream, void* data, uint64_t size)
{
    if (size <= static_cast<uint64_t>(stream->limit - stream->cursor)) {
        if (size)
            std::memcpy(data, stream->cursor, size);
        stream->cursor += size;
        return nullptr;
    }
    return stream->Serialize(data, size);
}

} // namespace

ErrorKind WriteImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream)
{
    const int32_t values[5] = {descriptor->width, descriptor->height, descriptor->depth, descriptor->mipCount,
                               descriptor->flags};
    for (const int32_t& value : values)
        if (ErrorKind error = stream->AppendBytes(&value, sizeof(value)))
            return error;
    return WritePixelFormat(stream, &descriptor->format);
}

ErrorKind ReadImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream)
{
    int32_t values[5] = {};
    for (int32_t& value : values)
        if (ErrorKind error = TakeBytes(stream, &value, sizeof(value)))
            return error;
    PixelFormat format = fmt_invalid;
    if (ErrorKind error = ReadPixelFormat(stream, &format))
        return error;
    descriptor->width = values[0];
    descriptor->height = values[1];
    descriptor->depth = values[2];
    descriptor->mipCount = values[3];
    descriptor->flags = values[4];
    descriptor->format = format;
    return nullptr;
}
