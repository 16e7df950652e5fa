#pragma once
// Files the process has created or emptied for writing and not yet closed. When the process is
// ended by a signal or a crash, such a file holds a partial output (or none) that a build would
// take for a fresh one: DiscardPendingOutputs empties each and removes it from its place
// (platform/FilePlace.h), as a failed run does with its destination. Everything here is safe in
// a signal handler and allocates nothing. A process holds at most kMaxPendingOutputs such files
// at once; files beyond them are not discarded.
// A file may stay pending past its close (KeepPendingOutput), while what depends on it is not
// done yet: the entry then holds the file's descriptor and its folder's itself.
#include "platform/FilePlace.h"

#include <cstdint>

namespace Platform {

constexpr int kMaxPendingOutputs = 64;

// Keeps fd and a copy of its place (whose folder descriptor stays the caller's: it must outlive
// the entry). Returns the entry, or -1 when all are taken.
int AddPendingOutput(int fd, const FilePlace& place);

// Drops an entry (-1 is ignored) before its descriptor or folder is closed. While the process
// is discarding its outputs on another thread, the caller waits until that is over, so that
// the descriptor is never closed, or reused, under the discard.
void RemovePendingOutput(int entry);

// Keeps a held entry past its handle's close: the entry takes over its descriptor and its
// place's folder descriptor, which the handle must then not close, and remembers when the
// file last changed. Until ReleaseKeptOutput, a discard still takes the file away, unless it
// has changed since (another process writing the same file once this one let it go). False,
// taking over nothing, when the entry is not held (-1, or the discard has begun).
bool KeepPendingOutput(int entry);

// Drops a kept entry and closes the descriptors it took over (-1, or an entry that is not kept,
// is ignored). While the process is discarding its outputs, waits until that is over.
void ReleaseKeptOutput(int entry);

// Empties and removes every pending file; the first call does it, later ones return at once.
void DiscardPendingOutputs();

} // namespace Platform
