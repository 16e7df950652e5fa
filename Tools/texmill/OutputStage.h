#pragma once
// Writing the output of a conversion: the DDS writer for DDS destinations, the image writer for
// PNG, BMP, TGA and HDR ones, both into the destination's write stream. CloseOutput then makes
// sure every byte reached the file: it flushes the stream and checks that the file is still at
// its name and still reached by the destination's path, and only when both succeed keeps the
// hash of every byte written in the state's outputHash, releases the stream (closing the file)
// and answers true. A failing write, such as a full disk, or a destination removed or moved
// away during the run prints "texmill: error: failed to write output file: <path> with error:
// <kind>" and answers false, so that the run never reports an output that was not written.
// The closed file stays an output in the making in *kept, which the caller holds until the
// cache has recorded it: a signal or a crash until then still takes it away.
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"
#include "fs/FileWriteStream.h"

bool WriteOutput(const ConverterOptions& options, ConversionState& state);

bool CloseOutput(const ConverterOptions& options, ConversionState& state, KeptFileWrite* kept);

// For a run that fails once its destination is open: the file it created or emptied is emptied
// and removed (the file behind a symbolic link goes, the link stays), as make's delete-on-error
// does, so that no build takes a broken file for a fresh output, under any of its names.
// Without an open destination (it could not be opened, or the run never got there) nothing is
// touched.
void DiscardOutput(ConversionState& state);
