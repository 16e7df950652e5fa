#pragma once
// Small system queries shared by the whole program: a millisecond clock, the user's known
// folders and name in UTF-8, thread names, file existence, an exact integer square root and
// the extension of a path.
#include <cstdint>
#include <string>

// Folder id of the user's application-data folder for GetKnownFolderPath (the Windows value,
// kept for its callers); on Linux it is the account's home folder + "/.config". Other ids name
// no folder here.
constexpr int32_t CSIDL_APPDATA = 0x1a;

// Milliseconds from an arbitrary origin; never decreases.
int64_t NowMs();

// The folder, then "\", then the application folder name. An unknown folder gives "\" followed
// by the name. Folders come from the account database, never from environment variables.
std::string GetKnownFolderPath(int32_t folder);

// The application folder name appended by GetKnownFolderPath (empty in this program) and its
// default, copied into it on first use while it is empty.
std::string& ApplicationFolderName();
std::string& ApplicationFolderNameDefault();

// The name of the user running the process, or "UNKNOWN".
std::string GetUserNameUtf8();

// Writes the thread's name into out (16 bytes, always terminated within them). On failure
// writes "<unknown>" and returns false.
bool GetThreadNameUtf8(char* out, uint32_t threadId);

// True when the UTF-8 path names an existing file or directory.
bool FileExistsUtf8(const char* path);

// The largest r with r * r <= x.
uint32_t IntegerSqrt(uint32_t x);

// Reads leading white space, an optional sign and digits, as atoi does; no digits read as 0.
// Values outside int32 are clamped to its range.
int32_t ReadDecimal(const char* text);

// Pointer just after the last '.' of the path's last component, or null.
const char* GetPathExtension(const char* path);
