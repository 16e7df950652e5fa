#pragma once
// The few file operations of the crash files, on plain system calls with buffers on the
// stack, so that the crash handler may use them. Paths are native; each one fails quietly.
#include <cstddef>

// Creates or empties path and writes size bytes into it; false when it cannot be created.
bool WriteWholeFile(const char* path, const char* data, size_t size);

// Reads up to size - 1 bytes from the start of path into out, terminated; false when it cannot
// be opened (out is then empty).
bool ReadFileStart(const char* path, char* out, size_t size);

// Copies source to destination, replacing destination. Refused when both name the same file,
// which the emptying of the destination would otherwise destroy.
bool CopyFileReplacing(const char* source, const char* destination);

// Removes the file; false when it cannot.
bool RemoveFile(const char* path);

// Creates the folder; true when it was created or exists already as a folder.
bool CreateFolderOrExisting(const char* path);
