/*
 * Moves the descriptor's five int32 header fields and its format across a persist stream. The
 * stream order is width first and then height, although the struct declares height first.
 */
#include "image/ImageSurfacesPersist.h"

ErrorKind WriteImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream)
{
    const int32_t values[5] = {descriptor->width, descriptor->height, descriptor->depth, descriptor->mipCount,
                               descriptor->flags};
    // Each value is appended as its in-memory bytes, and the first failing append stops the write
    // before the format is written.
    for (const int32_t& value : values)
        if (ErrorKind error = stream->AppendBytes(&value, sizeof(value)))
            return error;
    return WritePixelFormat(stream, &descriptor->format);
}

ErrorKind ReadImageSurfacesHeader(TImageSurfaces* descriptor, VEK::IPersistStream* stream)
{
    int32_t values[5] = {};
    for (int32_t& value : values)
        if (ErrorKind error = stream->TakeBytes(&value, sizeof(value)))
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
