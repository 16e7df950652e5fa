#pragma once
// A folder that only the calling user may use. Folders under a shared parent (the temporary
// folder, which every user may write) are trusted only when they are real folders owned by
// the user: anyone else's folder, or a symbolic link planted under the expected name, could
// hand our files to another user.
#include <cstdint>

namespace Platform {

// The effective user id of the process: the owner of the files it creates.
uint32_t GetCurrentUserId();

// Creates path (its parent must exist) with access for the user alone, or accepts an existing
// real folder the user owns, setting its mode to 0700: group and other access go, and the
// user's own comes back when it was taken away (mode 500 or 000). False, after storing
// a code of platform/FileError.h, when path names a symbolic link, anything but a folder or a
// folder of another owner, or cannot be made. A trailing '/' is ignored.
bool EnsurePrivateFolder(const char* path);

// The same, keeping the folder open: returns a descriptor of the checked folder itself (close
// on exec), through which its entries can be reached without trusting the path again; -1 on
// failure.
int OpenPrivateFolder(const char* path);

} // namespace Platform
