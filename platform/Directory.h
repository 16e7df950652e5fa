#pragma once
// Folders by native path: create, remove, list, and the absolute form of a path.
// On failure each function returns false after storing a code of platform/FileError.h:
// AlreadyExists when creating over anything, PathNotFound when the parent is missing,
// DirNotEmpty when removing a folder that holds entries.
#include "platform/FileInfo.h"

#include <string>
#include <vector>

namespace Platform {

struct FolderEntry {
    std::string name;
    FileInfo info;
};

bool CreateFolder(const char* path);
bool RemoveFolder(const char* path);

// Appends the entries of the folder, without "." and "..", sorted by name bytes so that every
// run sees the same order. An empty path lists the working folder.
bool ListFolder(const char* path, std::vector<FolderEntry>* entries);

// The absolute, lexically normalised path ("." and ".." resolved, separators merged), whether
// or not it exists; symbolic links are not followed.
bool GetAbsolutePath(const char* path, std::string* absolute);

} // namespace Platform
