/*
 * Checks a path against the Windows naming rules and gives it back with '\' separators.
 * ValidateWinPath first lets SkipPrefix set aside a drive, root, share or relative prefix. It then
 * splits the rest at runs of separators and tests each component's characters, trailing dot, edge
 * spaces and device name, stopping at the first failure, which it reports.
 */
#include "fs/WinPath.h"

#include "fs/FileErrors.h"

#include <cstring>

namespace FS {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsInvalidChar(char c)
{
    // Control characters, including the terminator, are refused before the lookup.
    if (static_cast<unsigned char>(c) < 0x20)
        return true;
    // strchr matches the literal's terminator when c is 0, hence the c != 0 test.
    return std::strchr("\"*/:<>?\\|", c) != nullptr && c != 0;
}

bool EqualsIgnoringCase(const char* begin, size_t length, const char* word)
{
    // word must be upper case, because only the component's characters are folded.
    if (std::strlen(word) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (UpperAscii(begin[i]) != word[i])
            return false;
    return true;
}

// How many leading characters are a drive, root or relative prefix that the component checks
// skip; the separator that belongs to the prefix becomes '\' in path.
size_t SkipPrefix(std::string& path)
{
    const size_t n = path.size();
    auto at = [&](size_t i) { return i < n ? path[i] : '\0'; };
    if (at(0) == '\\' && at(1) == '\\')
        return at(2) == '?' ? 4 : 2;
    // Example: C:/a gives 3 and becomes C:\a, C:a gives 2, /a gives 1, ./a gives 2 and ../a gives
    // 3.
    if (IsAsciiLetter(at(0)) && at(1) == ':') {
        if (at(2) == '/' || at(2) == '\\') {
            path[2] = '\\';
            return 3;
        }
        return 2;
    }
    if (at(0) == '/') {
        path[0] = '\\';
        return 1;
    }
    if (at(0) == '.' && at(1) == '/') {
        path[1] = '\\';
        return 2;
    }
    if (at(0) == '.' && at(1) == '.' && at(2) == '/') {
        path[2] = '\\';
        return 3;
    }
    return 0;
}

} // namespace

bool IsReservedWinName(const char* begin, const char* end)
{
    const char* nameEnd = begin;
    // Only the text before the first dot counts, so con.txt and COM1.log are device names too.
    while (nameEnd < end && *nameEnd != '.')
        ++nameEnd;
    const size_t length = static_cast<size_t>(nameEnd - begin);
    if (EqualsIgnoringCase(begin, length, "CON") || EqualsIgnoringCase(begin, length, "PRN") ||
        EqualsIgnoringCase(begin, length, "AUX") || EqualsIgnoringCase(begin, length, "NUL") ||
        EqualsIgnoringCase(begin, length, "CLOCK$"))
        return true;
    // The length of 4 keeps begin[3] inside the name, and COM0 and LPT0 are not device names.
    if (length == 4 && (EqualsIgnoringCase(begin, 3, "COM") || EqualsIgnoringCase(begin, 3, "LPT")))
        return begin[3] >= '1' && begin[3] <= '9';
    return false;
}

void ValidateWinPath(std::string* out, const char* path, ErrorKind* error)
{
    *error = nullptr;
    std::string copy(path);
    out->clear();
    // An empty path is valid and leaves *out empty.
    if (copy.empty())
        return;

    const size_t skip = SkipPrefix(copy);
    const size_t length = copy.size();
    for (size_t i = skip; i < length; ++i)
        if (copy[i] == '/')
            copy[i] = '\\';

    size_t pos = skip;
    while (pos < length) {
        // The first character belongs to the component even when it is a separator, which
        // the character test then refuses (a lone leading '\', "//", "D:\\").
        const size_t start = pos;
        size_t end = start + 1;
        while (end < length && copy[end] != '\\')
            ++end;

        for (size_t i = start; i < end; ++i) {
            // The detail names the path as the caller gave it, not the rewritten copy.
            if (IsInvalidChar(copy[i])) {
                *error = ReportError(Errors::InvalidChar, "file %s, char %c", path, copy[i]);
                return;
            }
        }
        const size_t count = end - start;
        const bool isDots = (count == 1 && copy[start] == '.') ||
                            (count == 2 && copy[start] == '.' && copy[start + 1] == '.');
        // Only the last component is tested, so a./b passes, and a lone . or .. is allowed there.
        if (end == length && copy[end - 1] == '.' && !isDots) {
            *error = ReportError(Errors::EndsWithDot, "file %s", path);
            return;
        }
        // This applies to every component, so both " a" and "a " fail.
        if (copy[start] == ' ' || copy[end - 1] == ' ') {
            *error = ReportError(Errors::BeginsWithSpace, "file %s", path);
            return;
        }
        if (IsReservedWinName(copy.data() + start, copy.data() + end)) {
            *error = ReportError(Errors::ReservedWinName, "file %s", path);
            return;
        }
        pos = end;
        // Runs of separators count as one, and a trailing separator ends the loop without an empty
        // component.
        while (pos < length && copy[pos] == '\\')
            ++pos;
    }
    *out = std::move(copy);
}

} // namespace FS
