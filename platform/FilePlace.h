#pragma once
// Where an open file sits: the folder that holds it, kept open (it follows the folder wherever
// the folder is moved), and the file's name in it. It is found once, when the file is opened,
// by following symbolic links at the end of the path to the file they lead to. Later the file
// can be checked to be still in its place, or taken out of it, from what was known at the open:
// no /proc, no absolute path of any length, and no allocation, so a signal handler may do both.
#include <climits>
#include <cstdint>
#include <sys/types.h>

namespace Platform {

struct FilePlace {
    int folder = -1;  // descriptor of the folder (O_PATH), or -1 when the place is unknown
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};

// Finds the place of the file that fd holds, opened by path (native, '/' separators). False
// when it cannot be told, for instance when path no longer leads to fd's file; place->folder
// is then -1. Follows at most 40 symbolic links, as the system does.
bool LocateOpenFile(const char* path, int fd, FilePlace* place);

// Closes the folder's descriptor; the place becomes unknown.
void ForgetFilePlace(FilePlace* place);

// Whether the file with place's device and inode is still linked under place's name.
bool IsInPlace(const FilePlace& place);

// For a run's output that must not outlive a failed run: empties the regular file fd holds, so
// that no other link to it keeps a partial output, then removes it from its place when it is
// still there. A symbolic link that led to it stays. Anything but a regular file (a device, a
// FIFO the output was sent to) is left alone. Returns a code of platform/FileError.h: Success
// when the file is emptied and its place holds it no more (removed now, or gone already),
// AccessDenied for anything but a regular file, FileNotFound when another file now has its
// name, or the system's refusal. Sets no thread error code, so a signal handler may call it.
uint32_t ClearOutputAtPlace(int fd, const FilePlace& place);

} // namespace Platform
