#pragma once
// How handles of this program in other processes learn what a handle does with a file and what
// it denies: each file's marks live in a mark file of its own, named by the file's device and
// inode, in one folder private to the user, /tmp/.texmill-marks-<uid>, whatever the process's
// environment, so that every process of the user meets there. Nothing is locked on the user's
// file itself, so other programs' locks (flock, lockf, fcntl) neither hold this program back
// nor are held back by it.
// The mark file's whole-file flock guards the look at the marks and the marking, so that two
// processes cannot both pass the check for conflicting opens; this program holds it only for
// the few system calls between taking and dropping it, and never waits for it without limit.
// Marks are locks of the mark file's open description: they end when it is closed, or the
// process ends. Only regular files the user owns are trusted as mark files: any other entry
// under a mark file's name (left by another user while the folder was open to others) is
// removed, under a flock on the folder itself, so that two processes never mark one file in
// two places. Mark files that nobody holds marks in (left by killed processes) are swept when
// the folder has grown crowded, once per process.
// When the folder cannot be had as a private folder of the user, or a mark file cannot be had
// in time, the handle is marked nowhere and holds nobody back, and the process is told once.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Platform {

// What a handle does (FileAccess bits) and allows others (FileShare bits) on the file with
// device dev and inode ino. Returns the mark file's descriptor that carries the marks (-1 when
// the handle needs none or they cannot be kept); *conflicts is set when another process's
// handle forbids this one, and then nothing is marked and -1 returned.
int MarkShareAcrossProcesses(dev_t dev, ino_t ino, uint32_t access, uint32_t share, bool* conflicts);

// Drops the marks of a descriptor from MarkShareAcrossProcesses (-1 is ignored), removing the
// mark file when no other handle keeps marks in it.
void UnmarkShareAcrossProcesses(int markFd, dev_t dev, ino_t ino);

// Called at most once per process, with the mark folder's path, the first time a handle's marks
// cannot be kept: from then on this process's handles may not exclude those of other processes.
// The platform layer says nothing itself; the program decides what the user is told.
using ShareMarksLostHandler = void (*)(const char* folder);
void SetShareMarksLostHandler(ShareMarksLostHandler handler);

// The mark folder of the user uid (no trailing '/'), and the name of the mark file of the file
// with device dev and inode ino inside it. Neither touches the file system.
std::string ShareMarkFolder(uint32_t uid);
std::string ShareMarkName(dev_t dev, ino_t ino);

} // namespace Platform
