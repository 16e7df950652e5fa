#pragma once
// Whether a path names something in the file system.

namespace Platform {

// True when path names an existing file or directory (symbolic links followed).
bool PathExists(const char* path);

} // namespace Platform
