// Conversion between validated paths and the native paths handed to the system. The length
// limit of the Windows conversion (1024 UTF-16 units with the terminator) is kept so that a path
// too long there is too long here; the bytes themselves pass unchanged, as Linux names are bytes.
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "platform/FileError.h"

namespace FS {

namespace {

constexpr size_t kMaxUnits = 1024;  // terminator included
constexpr char kConversionError[] = "unicode-utf8-error";

// UTF-16 units of a UTF-8 text, counting each byte of an ill-formed sequence as one
// replacement character.
size_t Utf16Length(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t units = 0;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t length = 0;
        uint32_t minimum = 0;
        if (c < 0x80)
            length = 1;
        else if ((c & 0xE0) == 0xC0)
            length = 2, minimum = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, minimum = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, minimum = 0x10000;
        bool valid = length > 0 && i + length <= n;
        uint32_t code = length == 1 ? c : (c & (0x7F >> length));
        for (size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (s[i + k] & 0x3F);
        }
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            units += 1;
            i += 1;
            continue;
        }
        units += code >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

} // namespace

void CWinFS::ToWidePath(std::string* out, const std::string& validatedPath, ErrorKind* error, const std::string& root)
{
    const bool hasDrive = validatedPath.size() >= 2 && validatedPath[1] == ':';
    std::string joined = (!root.empty() && !hasDrive) ? root + validatedPath : validatedPath;
    if (Utf16Length(joined) + 1 > kMaxUnits) {
        Platform::SetLastFileError(Platform::FileError::InsufficientBuffer);
        *error = ReportError(LastErrorKind(), "MultiByteToWideChar failed for string %s", joined.c_str());
        *out = kConversionError;
        return;
    }
    // Two backslashes would become "//", which is the local root here: "\\tmp\x" would read
    // "/tmp/x", where on Windows it names the share x of a machine called tmp.
    if (joined.size() >= 2 && joined[0] == '\\' && joined[1] == '\\') {
        Platform::SetLastFileError(Platform::FileError::PathNotFound);
        *error = ReportError(LastErrorKind(), "no network path reaches %s", joined.c_str());
        *out = kConversionError;
        return;
    }
    for (char& c : joined)
        if (c == '\\')
            c = '/';
    *error = nullptr;
    *out = std::move(joined);
}

void CWinFS::ToUtf8(std::string* out, const char* text, ErrorKind* error)
{
    const std::string converted(text);
    if (converted.size() + 1 > kMaxUnits) {
        Platform::SetLastFileError(Platform::FileError::InsufficientBuffer);
        *error = ReportError(LastErrorKind(), "WideCharToMultiByte failed for string %s", text);
        *out = kConversionError;
        return;
    }
    *error = nullptr;
    *out = converted;
}

} // namespace FS
