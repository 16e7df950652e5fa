/*
 * Sends the working image to the DDS or image writer according to the output kind, then either
 * closes the destination stream in ConversionState or discards it.
 */
#include "Tools/texmill/OutputStage.h"

#include "Tools/texmill/DdsOutput.h"
#include "Tools/texmill/ImageOutput.h"

#include <cstdio>

bool WriteOutput(const ConverterOptions& options, ConversionState& state)
{
    if (options.outputKind == OutputKind_DDS)
        return WriteDdsOutput(*state.working, options, state.stream.Get()) == 0;
    return WriteImageOutput(options, state);
}

bool CloseOutput(const ConverterOptions& options, ConversionState& state, KeptFileWrite* kept)
{
    ErrorKind error = state.stream->Flush(true);
    if (!error)
        error = CheckFileWriteInPlace(state.stream.Get());
    if (error) {
        std::fprintf(stderr, "texmill: error: failed to write output file: %s with error: %s\n",
                     options.destinationPath, error);
        return false;
    }
    state.outputHash = state.stream->WrittenHash();
    *kept = KeepFileWritePending(state.stream.Get());
    // Clearing the stream after it is kept means a later DiscardOutput leaves the finished file
    // alone.
    state.stream = nullptr;
    return true;
}

void DiscardOutput(ConversionState& state)
{
    // Discarding happens only while a stream is open.
    if (state.stream)
        DiscardFileWrite(&state.stream);
}
