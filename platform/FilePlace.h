#pragma once
// Where an open file sits: the folder that holds it, kept open, the file's name in it, and the
// path it was opened by. The folder and name are found once, when the file is opened, by
// following symbolic links at the end of the path to the file they lead to. Later the file can
// be checked to be still in its place, or taken out of it, from what was known at the open: no
// /proc, no absolute path of any length, and no allocation, so a signal handler may do both.
// In its place means both: the kept folder still holds the file under its name, and the path
// as given still leads to it. A kept folder follows its folder wherever it is moved; the path
// tells that the folder, or one above it, moved away from where the run was told to write.
#include <climits>
#include <cstdint>
#include <sys/types.h>

namespace Platform {

struct FilePlace {
    int folder = -1;  // descriptor of the folder (O_PATH), or -1 when it is unknown
    dev_t device = 0;  // of the file
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
    char path[PATH_MAX] = {};  // as opened, relative to the working folder; "" when unknown
};

// Finds the place of the file that fd holds, opened by path (native, '/' separators). False
// when its folder cannot be told, for instance when path no longer leads to fd's file;
// place->folder is then -1, and the path is kept all the same. Follows at most 40 symbolic
// links, as the system does.
bool LocateOpenFile(const char* path, int fd, FilePlace* place);

// Closes the folder's descriptor; the place becomes unknown.
void ForgetFilePlace(FilePlace* place);

// Whether the file with place's device and inode is still linked under place's name in its
// folder, and still reached by place's path, as far as each is known; a place of which nothing
// is known is taken as it is. A look that finds another file under the name, or fails (the
// name missing, a folder on the way that is none, a loop of links), tells of a move; only one
// refused for want of search permission on a folder on the way tells nothing.
bool IsInPlace(const FilePlace& place);

// For a run's output that must not outlive a failed run: while the file fd holds is in its
// place, empties it, so that no other link to it keeps a partial output, then removes it from
// there. A symbolic link that led to it stays. A file moved away (renamed, or its folder or one
// above moved) is at no path the run was given and is left as it is; anything but a regular
// file (a device, a FIFO the output was sent to) is left alone too. A file whose place the open
// could not tell is emptied where it is. Returns a code of platform/FileError.h: Success when
// its place holds it no more (removed now, or gone already), AccessDenied for anything but a
// regular file, FileNotFound when it is not in its place or its folder is unknown, or the
// system's refusal. Sets no thread error code, so a signal handler may call it.
uint32_t ClearOutputAtPlace(int fd, const FilePlace& place);

} // namespace Platform
