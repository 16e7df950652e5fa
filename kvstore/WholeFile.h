#pragma once
// Whole files through the mount table: the local store's values and the cache's output files.
// A write never shows a reader a half-written file: the bytes go into a new file beside the
// target, which is then moved over it, so a reader (in any process) sees the old content or
// the new one, whole, and of two concurrent writers of one path one wins whole. The new file
// is created, never opened, and the move replaces a symbolic link at the target rather than
// writing through it. Its name ("~~.tmp-..." or "~!.tmp-...") differs in its first two
// characters from the target's and from "__", so no key of the local store names it.
// Outputs that the cache restores are written the other way, in place, as the program that
// makes them writes them: users link them and own them, and a restore must keep that.
// Failures are false results; the file system records the details for the calling thread.
#include "blocks/Blob.h"

#include <cstdint>
#include <vector>

// Files from 2 GiB on are neither read nor written: they lie outside what the cache stores.
constexpr uint64_t kMaxWholeFileSize = 0x7FFFFFFF;

// Opens path for reading (a page-compressed container is read decompressed) and reads it whole
// into *out. A missing file leaves *out untouched; a read that fails after the open leaves it
// sized to the file.
bool ReadWholeFile(const char* path, std::vector<char>* out);

// Makes the folder of path when it is missing, then replaces the file at path with exactly the
// bytes of data. False when data is too large, path names no file ("", a trailing separator,
// "." or ".."), or a step fails (creating, writing, closing, moving); the target is then as it
// was and no partial file is left behind.
bool WriteWholeFile(const char* path, const Blob& data);

// Makes the folder of path when it is missing, then writes exactly the bytes of data into the
// file at path: an existing file is opened (a symbolic link is followed, the file keeps its
// owner, mode and other links) and set to the data's size, a missing one is created. False when
// data is too large, path names no file, or the open or the write fails. An open that is
// refused takes away the folders made for it, so the file system is as it was; a write that
// fails part way leaves the file as far as it got.
bool WriteFileInPlace(const char* path, const Blob& data);
