#pragma once
// How handles of this program in other processes learn what a handle does with a file and what
// it denies: each file's marks live in a mark file of its own, named by the file's device and
// inode, in a folder private to the user. Nothing is locked on the user's file itself, so other
// programs' locks (flock, lockf, fcntl) neither hold this program back nor are held back by it.
// The mark file's whole-file flock guards the look at the marks and the marking, so that two
// processes cannot both pass the check for conflicting opens; it is only ever held by this
// program, for the few system calls between taking and dropping it. Marks are locks of the mark
// file's open description: they end when it is closed, or the process ends. When the folder or
// the mark file cannot be had, a handle is marked nowhere and holds nobody back.
#include <cstdint>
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

} // namespace Platform
