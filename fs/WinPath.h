#pragma once
// Windows path rules, kept on every platform so that a path refused by the Windows build is
// refused here too. A path is UTF-8 with '/' or '\' separators; validation checks each
// component (characters, trailing dot, surrounding spaces, device names) and gives the path
// with '\' separators, the form the file system converts to a native path.
#include "core/ErrorKind.h"

#include <string>

namespace FS {

// Validates path and writes its '\'-separated form to *out. *error is cleared first; on a
// failure it receives the kind ("Invalid Char", "Ends With Dot", "Begins With Space",
// "Reserved Win Name") after the details were recorded, and *out is empty. Empty is valid.
void ValidateWinPath(std::string* out, const char* path, ErrorKind* error);

// True when the component [begin, end) is a device name: its text before the first '.' equals,
// ignoring ASCII case, CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 or CLOCK$.
bool IsReservedWinName(const char* begin, const char* end);

} // namespace FS
