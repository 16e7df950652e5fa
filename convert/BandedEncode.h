#pragma once
// Encoding of an uncompressed image into BC1, BC2 or BC3 blocks with libsquish (only the mode
// flag is given, so its defaults apply: cluster fit, perceptual metric, no alpha weighting).
// The image is cut into at most 32 horizontal bands of whole block rows; each non-empty band is
// a ConvertTask, queued as a child of one parent task on a scheduler, and the calling thread
// runs them while it waits. Bands touch disjoint rows, so the blocks do not depend on the band
// split. A partial block at the right or bottom edge, or a whole level smaller than 4x4, is
// padded by repeating its last column and row; nothing outside width x height is read. The
// block-compressed side uses the quarter-row pitch of convert/TexelAddress.h. Every band has
// run when the call returns, also when the scheduler has shut down (the bands then run
// directly on the calling thread).
#include "core/ErrorKind.h"
#include "core/Task.h"
#include "image/PixelFormat.h"

#include <atomic>
#include <cstdint>

class TaskScheduler;

inline constexpr int32_t kConvertBandCount = 32;

namespace VEK {

// One band: CompressBlockRows over its rows, run once by whichever thread takes it.
class ConvertTask : public Task {
public:
    void Execute() override;
    // True once the band's blocks are written.
    bool HasRun() const { return m_finished.load(std::memory_order_acquire); }

    int32_t width = 0;
    int32_t rows = 0;  // texel rows of the band
    int32_t srcFormat = 0;
    int32_t srcPitch = 0;
    const uint8_t* src = nullptr;  // first texel row of the band
    int32_t dstFormat = 0;
    int32_t dstPitch = 0;
    uint8_t* dst = nullptr;  // first block row of the band
    int32_t flags = 0;

private:
    // Taken by the one thread that encodes the band, so a band run directly after a shutdown
    // is never encoded twice.
    std::atomic<bool> m_claimed{false};
    std::atomic<bool> m_finished{false};
};

} // namespace VEK

// A run of whole block rows: band index (0 .. bandCount - 1), first block row and count.
struct BlockRowBand {
    int32_t band;
    int64_t firstBlockRow;
    int64_t blockRows;
};

// Splits blockRows into bandCount bands, band k covering [k x blockRows / bandCount,
// (k + 1) x blockRows / bandCount); writes the non-empty ones to bands (room for bandCount)
// and returns how many. A band count outside 1 .. kConvertBandCount, or blockRows <= 0,
// gives 0.
int32_t PlanBlockRowBands(int64_t blockRows, int32_t bandCount, BlockRowBand* bands);

// Encodes the width x height image in bandCount bands on scheduler. Refuses (InvalidFormat) a
// band count outside 1 .. kConvertBandCount, a block-compressed or non-byte source, a
// destination that is not block-compressed or whose blocks are smaller than the libsquish
// mode writes, and a null buffer. An empty image encodes nothing and succeeds.
ErrorKind EncodeBlockRowBands(TaskScheduler& scheduler, int32_t width, int32_t height, PixelFormat srcFormat,
                              int32_t srcPitch, const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch,
                              uint8_t* dst, int32_t flags, int32_t bandCount);

// Encodes in kConvertBandCount bands on the "Render Task" scheduler. flags is ORed into the
// libsquish mode. Refused input writes nothing.
void ConvertToBlockCompressed(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch,
                              const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst,
                              int32_t flags);
