#pragma once
// The image writer (stb_image_write) as the converter runs it: one PNG, BMP, TGA or Radiance HDR
// file of one image, sent through a write function. The library is built into this file's own
// code so that its blocks come from the process-wide allocator, and a block it cannot have ends
// the writing call at once: every block it holds is freed and the call answers "Out Of Memory",
// where the library on its own stops the process (a PNG buffer that cannot grow) or writes
// through a null buffer (HDR). No byte has reached the write function when that happens. A PNG
// file's compressed data grows in place, in room for what it most likely comes to and then, when
// it comes to more, in room for the most the image can compress to.
// TGA files are written without run-length encoding once DisableTgaRunLengthEncoding has run.
#include "core/ErrorKind.h"

#include <cstdint>

// The library's write function: called with the file's bytes, in order.
using ImageWriteFunction = void(void* context, void* data, int32_t size);

enum class ImageFileKind { Png, Bmp, Tga, Hdr };

// Writes a width x height image of `components` channels (1 to 4) through write(context, ...).
// PNG, BMP and TGA take 8-bit channels, HDR 32-bit floats. PNG rows are rowPitch bytes apart;
// the other kinds take rows back to back, whatever rowPitch says. A PNG file goes to write in
// one call once it is whole. Answers null when the file went to write; "Out Of Memory" after
// ReportError when the writer could not have the memory it needed; "Invalid Format" when it
// refused the image (the library's own reasons, such as a side that is not positive).
ErrorKind WriteImageFile(ImageFileKind kind, ImageWriteFunction* write, void* context, int32_t width, int32_t height,
                         int32_t components, const void* pixels, int32_t rowPitch);

// TGA output without run-length encoding. The start-up list calls this once, before anything
// is written.
void DisableTgaRunLengthEncoding();
