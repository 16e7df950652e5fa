#include "Tools/texmill/Startup.h"

#include "Tools/texmill/MarksWarning.h"

#include "core/Allocator.h"
#include "core/LogChannel.h"
#include "core/LogChannelSink.h"
#include "core/Names.h"
#include "core/SystemUtil.h"
#include "core/TaskScheduler.h"
#include "crash/CrashState.h"
#include "blocks/BlockCodecTable.h"
#include "fs/MountTable.h"
#include "image/ImageWriter.h"
#include "kvstore/BuildDepCacheStore.h"
#include "platform/EndingSignals.h"
#include "platform/File.h"

#include <malloc.h>

void BuildProcessGlobals()
{
    // 0. A write past the file-size limit fails as a write, also on the standard streams,
    //    instead of ending the process without a word.
    Platform::RefuseWritesPastTheSizeLimit();
    //    A signal that ends the run (a cancelled build) takes the run's unfinished outputs with
    //    it, and a reader of standard output that has gone ends nothing.
    Platform::InstallEndingSignalHandlers();
    //    Files whose opens cannot be made known to the user's other runs are a warning, before
    //    the first file opens.
    WarnWhenShareMarksAreLost();
    // 1. The process-wide allocator, before anything else allocates. The C library's heap
    //    beneath it serves even the largest pixel buffers and keeps what is freed until the run
    //    ends: a buffer mapped afresh pays for first touching each of its pages, one taken from
    //    the heap reuses the pages that a freed buffer left in place.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    EnsureDefaultAllocator();
    // 2. The "Assert" log channel.
    AssertChannel();
    // 3. The crash-report state and its lock, ending with the registration of the crash
    //    handler "CreateCrashLog".
    InitCrashReportState();
    // 4. The "Debug" log channel and the (empty) log file path.
    DebugChannel();
    GetLogFilePath();
    // 5. The holder of the process-wide key-value store (empty until the cache starts).
    BuildDepCacheStore();
    // 6. The name table, created by the first interning.
    InternName("");
    // 7. The "System" log channel.
    SystemChannel();
    // 8. The application folder name and its default (both empty).
    ApplicationFolderName();
    ApplicationFolderNameDefault();
    // 9. The start time from which the log counts elapsed time.
    LogStartTime();
    // 10. The task schedulers, in this order.
    RenderTaskScheduler();
    GameTaskScheduler();
    IOTaskScheduler();
    AudioTaskScheduler();
    // 11. TGA output without run-length encoding.
    DisableTgaRunLengthEncoding();
    // 12. The block attribute name "Compressor", then the mount table's lock and the table.
    VEK::CompressorName();
    FS::StartMountTable();
    // 13. The "fsPool" and "WinFS" log channels.
    FsPoolChannel();
    WinFSChannel();
    // 14. The "AllocStats" and "Persist" log channels.
    AllocStatsChannel();
    PersistChannel();
    // 15. Nothing to build: the remote store's HTTP error texts are a table of our own, and the
    //     HTTP library sets itself up once, on the thread of the first request.
}
