#include "convert/BandedEncode.h"

#include "convert/CompressBlockRows.h"
#include "convert/TexelAddress.h"
#include "core/TaskScheduler.h"

#include <algorithm>
#include <array>
#include <thread>

namespace {

// The tasks of one call, owned by it; the first count are the non-empty bands in band order.
struct ConvertTaskArray {
    std::array<VEK::ConvertTask, kConvertBandCount> tasks;
    int32_t count = 0;

    VEK::Task* EnumerateConvertTasks(int32_t i) { return i >= 0 && i < count ? &tasks[size_t(i)] : nullptr; }
};

// Runs on the calling thread every band that no waiting thread has taken, then waits for the
// ones another thread is still encoding: the array must not go while a band is running.
void FinishBandsHere(ConvertTaskArray& array)
{
    for (int32_t i = 0; i < array.count; ++i)
        array.tasks[size_t(i)].Execute();
    for (int32_t i = 0; i < array.count; ++i)
        while (!array.tasks[size_t(i)].HasRun())
            std::this_thread::yield();
}

} // namespace

void VEK::ConvertTask::Execute()
{
    if (m_claimed.exchange(true, std::memory_order_acq_rel))
        return;
    CompressBlockRows(width, rows, PixelFormat(srcFormat), srcPitch, src, PixelFormat(dstFormat), dstPitch, dst,
                      flags);
    m_finished.store(true, std::memory_order_release);
}

int32_t PlanBlockRowBands(int64_t blockRows, int32_t bandCount, BlockRowBand* bands)
{
    if (bandCount < 1 || bandCount > kConvertBandCount || blockRows <= 0 || !bands)
        return 0;
    int32_t count = 0;
    for (int32_t k = 0; k < bandCount; ++k) {
        const int64_t start = k * blockRows / bandCount;
        const int64_t end = (k + 1) * blockRows / bandCount;
        if (start < end)
            bands[count++] = BlockRowBand{k, start, end - start};
    }
    return count;
}

ErrorKind EncodeBlockRowBands(TaskScheduler& scheduler, int32_t width, int32_t height, PixelFormat srcFormat,
                              int32_t srcPitch, const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch,
                              uint8_t* dst, int32_t flags, int32_t bandCount)
{
    if (bandCount < 1 || bandCount > kConvertBandCount)
        return ReportError(Errors::InvalidFormat, "band count %d is outside 1..%d", bandCount, kConvertBandCount);
    if (width <= 0 || height <= 0)
        return nullptr;
    if (!CanCompressBlockRows(srcFormat, dstFormat, flags))
        return ReportError(Errors::InvalidFormat, "cannot block-encode format %d into format %d with flags 0x%x",
                           int32_t(srcFormat), int32_t(dstFormat), unsigned(flags));
    if (!src || !dst)
        return ReportError(Errors::InvalidFormat, "null %s buffer for a %dx%d block encode",
                           src ? "destination" : "source", width, height);

    const PixelFormatDesc& srcDesc = GetPixelFormatDesc(srcFormat);
    const PixelFormatDesc& dstDesc = GetPixelFormatDesc(dstFormat);
    // A partial bottom block row is a block row too: without it the last texel rows of a
    // level whose height is not a multiple of 4, or all of a level lower than 4, stay unencoded.
    const int64_t blockRows = (int64_t(height) + 3) / 4;
    std::array<BlockRowBand, kConvertBandCount> bands;
    ConvertTaskArray array;
    array.count = PlanBlockRowBands(blockRows, bandCount, bands.data());
    for (int32_t i = 0; i < array.count; ++i) {
        const BlockRowBand& band = bands[size_t(i)];
        const int64_t firstRow = band.firstBlockRow * 4;
        const int64_t endRow = std::min<int64_t>(height, (band.firstBlockRow + band.blockRows) * 4);
        VEK::ConvertTask& task = array.tasks[size_t(i)];
        task.width = width;
        task.rows = int32_t(endRow - firstRow);
        task.srcFormat = srcFormat;
        task.srcPitch = srcPitch;
        task.src = src + TexelOffset(srcDesc, srcPitch, firstRow, 0);
        task.dstFormat = dstFormat;
        task.dstPitch = dstPitch;
        task.dst = dst + TexelOffset(dstDesc, dstPitch, firstRow, 0);
        task.flags = flags;
    }

    // A scheduler that has shut down drops what is queued and runs nothing; submitting to it
    // would leave the bands unencoded and the scheduler pointing at tasks about to go.
    if (!scheduler.IsRunning()) {
        FinishBandsHere(array);
        return nullptr;
    }
    VEK::Task parent;
    scheduler.Submit(
        &parent, [&array](int i) { return array.EnumerateConvertTasks(i); }, true);
    if (!scheduler.Wait(&parent)) {
        // Shut down while waiting: the queue was emptied, so the bands nobody took run here.
        FinishBandsHere(array);
    }
    return nullptr;
}

void ConvertToBlockCompressed(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch,
                              const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst,
                              int32_t flags)
{
    // Refused input has its details recorded for the thread; this entry has no result to return.
    (void)EncodeBlockRowBands(RenderTaskScheduler(), width, height, srcFormat, srcPitch, src, dstFormat, dstPitch,
                              dst, flags, kConvertBandCount);
}
