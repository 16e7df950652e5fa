#pragma once
// What one conversion holds between its stages: the source block and the destination's write
// stream, the source file's bytes (a DDS source's surfaces point into them, so they live as
// long as the run), the source descriptor, the descriptor that block-compressed sources are
// decoded into, and the mip levels the run makes. Every later stage reads and changes only
// the working descriptor. Everything is released when the state goes, on every path.
// The source's content hash and road describe the bytes the run actually decoded, which is
// what the cache records, whatever becomes of the file meanwhile.
#include "Tools/texmill/SourceRoad.h"
#include "blocks/HashStream.h"
#include "blocks/IBlock.h"
#include "blocks/PersistStreamWrite.h"
#include "image/ImageSurfaces.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct ConversionState {
    RefPtr<VEK::IBlock> sourceBlock;
    RefPtr<VEK::BlockPersistStreamWrite> stream;  // the only reference: releasing it closes the file
    std::unique_ptr<uint8_t[]> sourceBytes;
    Hash128 sourceHash{};  // XXH3-128 of the source's content as read
    SourceRoad road = SourceRoad::Image;
    Hash128 outputHash{};  // XXH3-128 of every byte written to the destination, once closed
    TImageSurfaces source;
    TImageSurfaces decoded;
    TImageSurfaces* working = &source;
    int32_t channels = 0;  // 1, 3 or 4 once the source has passed the format check
    std::vector<std::unique_ptr<uint8_t[]>> levelBuffers;  // levels made by the mip chain

    ConversionState() = default;
    ConversionState(const ConversionState&) = delete;
    ConversionState& operator=(const ConversionState&) = delete;
};

// True for the 32-bit float formats that pass the format check (one, three or four channels).
bool IsFloatWorkingFormat(PixelFormat format);

// Bytes of one texel of the working descriptor: the channel count, times 4 for float formats.
int32_t BytesPerTexel(const ConversionState& state);

// Bytes needed for width x height texels of texelBytes each, or 0 when a row would not fit the
// 32-bit row pitches and sizes of the pixel libraries (or a side is not positive). Images
// handed to the image resizer and writer must pass this.
uint64_t ImageByteSize(int64_t width, int64_t height, int64_t texelBytes);

// A zeroed buffer of size bytes, or null when it cannot be had; the caller reports it with
// ReportOutOfMemory.
std::unique_ptr<uint8_t[]> AllocatePixels(uint64_t size);

// The message for an image whose sides the pixel libraries cannot take (ImageByteSize gives 0,
// or the block encoder's 32-bit sides and pitches would overflow).
void ReportImageTooLarge(int64_t width, int64_t height, FILE* errors = stderr);

// The message for memory that a stage needs and cannot have: decoding, the alpha steps,
// resizing and writing all end with it.
void ReportOutOfMemory(FILE* errors = stderr);

// The side of mip level `level` of a level-0 side: max(1, side >> level), never shifting past
// the width of the type.
inline int32_t LevelSide(int32_t side, int32_t level)
{
    return level >= 31 ? 1 : std::max(1, side >> level);
}
