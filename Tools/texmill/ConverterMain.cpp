// The converter's main body: one run, stage by stage. Its outcome goes to the exit status:
// 0 after a conversion, a truncation or a cache answer, 1 once a printed error ends the run.
#include "Tools/texmill/AlphaModes.h"
#include "Tools/texmill/CacheCheck.h"
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"
#include "Tools/texmill/OutputStage.h"
#include "Tools/texmill/ResizeAndMips.h"
#include "Tools/texmill/SourceLoading.h"
#include "core/ProgramEntry.h"
#include "core/RefCounted.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "image/TruncateDds.h"

#include <cstdio>

void ConverterMain()
{
    // Stage 1: the native file system at the empty prefix, before anything else. The mount
    // table keeps a second reference until the process exits.
    RefPtr<FS::IFileSystem> nativeFileSystem = new FS::CWinFS("", true);
    FS::MountFileSystem("", "", "native", nativeFileSystem.Get(), FS::MountFlags::Writable | FS::MountFlags::FallThrough,
                        nullptr);

    // Stage 2: argument count, extensions and options.
    ConverterOptions options;
    CommandLineResult scan = ParseCommandLine(GetArgumentCount(), GetArgumentList(), options, stderr);
    if (scan == CommandLineResult::Refused) {
        SetExitStatus(1);
        return;
    }
    if (scan == CommandLineResult::Truncate) {
        // The second mode: it ends the run whatever its outcome.
        if (const char* error = TruncateDds(options.sourcePath, options.destinationPath, options.truncateSize)) {
            std::fprintf(stderr, "texmill: error: Something went wrong while trying to truncate %s err: %s\n",
                         options.sourcePath, error);
            SetExitStatus(1);
        }
        return;
    }

    // Stage 3: the build description, and the cache's answer when it has one.
    BuildNode cacheNode;
    if (AnswerFromCache(options, cacheNode))
        return;

    // Stages 4 to 7: open and decode the source, alpha, resize and mips, write the output, and
    // close it: every byte must have reached the file before the run counts as a conversion,
    // and before the cache reads the output back to record it. Each stage prints its own
    // error; a failed run leaves no output behind, and the state releases everything it holds.
    ConvertedContent converted{};
    // Until the local store holds its record, the output is not done: a signal or a crash
    // until then takes it away as it would an output still being written. Once the record is
    // there, another run may answer "up to date" for the output, which must then stay.
    KeptFileWrite keptOutput;
    {
        ConversionState state;
        if (!OpenSourceAndDestination(options, state) || !LoadSource(options, state) ||
            !ApplyAlphaMode(options, state) || !ResizeLevel0(options, state) || !BuildMipChain(options, state) ||
            !WriteOutput(options, state) || !CloseOutput(options, state, &keptOutput)) {
            DiscardOutput(state);
            SetExitStatus(1);
            return;
        }
        converted = {state.sourceHash, state.road, state.outputHash};
    }
    // The source and the levels are given back first: reading the output back for the record
    // needs memory of its own.
    RecordInCache(cacheNode, converted, [&keptOutput] { keptOutput.Release(); });
}
