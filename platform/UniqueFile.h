#pragma once
// New files under names no other call can have chosen, for contents that must appear whole
// under their final name: the data goes into a fresh file beside the target, which is then
// moved over it. The new file is only ever created, never opened when something of its name
// exists, so a symbolic link planted under that name is not followed.
#include <string>

namespace Platform {

// A text unique to this call among all calls of all processes on the machine: the process id,
// a per-process count and the clock, in hexadecimal, separated by '-'.
std::string MakeUniqueNameSuffix();

// Creates an empty file for writing in folder named namePrefix + MakeUniqueNameSuffix() and
// gives its descriptor, *path receiving the full path ('/' put between folder and name when
// folder lacks it). -1, after storing a code of platform/FileError.h, when it cannot be made.
int CreateUniqueFile(const std::string& folder, const std::string& namePrefix, std::string* path);

// Closes a descriptor from CreateUniqueFile; false when the system reports a failure (the data
// may then not have been written).
bool CloseUniqueFile(int fd);

} // namespace Platform
