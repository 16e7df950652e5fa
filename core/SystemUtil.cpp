/*
 * Answers small system queries through the Platform layer: a monotonic clock, the user's config
 * folder and name, a thread name trimmed to whole UTF-8, path existence behind a UTF-16 length
 * check, an exact integer square root, a clamping atoi-style reader and a path's extension. The
 * only shared state is the two function-local folder name strings, which GetKnownFolderPath reads
 * and may fill on each call.
 */
#include "core/SystemUtil.h"

#include "core/Utf.h"
#include "platform/Account.h"
#include "platform/Clock.h"
#include "platform/FileExists.h"
#include "platform/Thread.h"

#include <array>
#include <cstring>

int64_t NowMs()
{
    return Platform::MonotonicMs();
}

std::string& ApplicationFolderName()
{
    // A function-local static is built on its first call, so other files may set it during their
    // own static initialization.
    static std::string name;
    return name;
}

std::string& ApplicationFolderNameDefault()
{
    static std::string name;
    return name;
}

std::string GetKnownFolderPath(int32_t folder)
{
    std::string result;
    result.reserve(260);
    if (folder == CSIDL_APPDATA) {
        std::string home;
        if (Platform::GetAccountHomeFolder(&home)) {
            result += home;
            if (result.back() != '/')
                result += '/';
            result += ".config";
        }
    }
    // The separator and the application folder name follow even when the folder is unknown.
    result += '\\';
    std::string& name = ApplicationFolderName();
    // The default is copied in rather than only read, so once a non-empty default has been copied,
    // later changes to the default are no longer seen.
    if (name.empty())
        name = ApplicationFolderNameDefault();
    result += name;
    return result;
}

std::string GetUserNameUtf8()
{
    std::string name;
    if (!Platform::GetAccountUserName(&name))
        return "UNKNOWN";
    return name;
}

namespace {

// Drops a trailing multi-byte sequence that the system's 15-byte limit cut short, so that the
// name printed is always whole UTF-8.
void TrimCutSequence(char* text)
{
    size_t n = std::strlen(text);
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    if (lead < 0x80)
        return;
    // The length the lead byte announces is 2 for 110xxxxx, 3 for 1110xxxx and 4 for 11110xxx; any
    // other lead counts as 1 and is never cut. Example: "ab" then E4 B8 has n = 4 and start - 1 =
    // 2, and only 2 bytes are present where 3 are needed, so the text becomes "ab".
    size_t need = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (n - (start - 1) < need)
        text[start - 1] = 0;
}

} // namespace

bool GetThreadNameUtf8(char* out, uint32_t threadId)
{
    char name[16] = {};
    if (!Platform::GetThreadName(threadId, name, sizeof name)) {
        std::memcpy(out, "<unknown>", sizeof "<unknown>");
        return false;
    }
    name[15] = 0;
    TrimCutSequence(name);
    // The whole 16-byte buffer is copied, zero padding included, so out must hold 16 bytes.
    std::memcpy(out, name, sizeof name);
    return true;
}

bool FileExistsUtf8(const char* path)
{
    if (!path)
        return false;
    // The path must fit the 2048 UTF-16 units (terminator included) that the Windows call
    // took; a longer one could not be converted and names nothing.
    uint64_t units = 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        // Each non-continuation byte starts a code point. A 4-byte lead (11110xxx) needs a
        // surrogate pair and so adds 2 units; every other lead adds 1.
        if ((*p & 0xC0) != 0x80)
            units += (*p & 0xF8) == 0xF0 ? 2 : 1;
        if (units > 2048)
            return false;
    }
    return Platform::PathExists(path);
}

namespace {

// T[i] = floor(16 * sqrt(i)) = floor(sqrt(256 * i)).
constexpr std::array<uint8_t, 256> MakeSqrtTable()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        while ((r + 1) * (r + 1) <= 256 * i)
            ++r;
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kSqrtTable = MakeSqrtTable();
static_assert(kSqrtTable[0] == 0 && kSqrtTable[1] == 16 && kSqrtTable[2] == 22 && kSqrtTable[3] == 27 &&
              kSqrtTable[4] == 32 && kSqrtTable[5] == 35 && kSqrtTable[6] == 39 && kSqrtTable[7] == 42 &&
              kSqrtTable[255] == 255);

uint32_t Correct(uint32_t g, uint32_t x) { return g * g <= x ? g : g - 1; }
uint32_t Newton(uint32_t g, uint32_t x) { return (g + 1 + x / g) >> 1; }

} // namespace

uint32_t IntegerSqrt(uint32_t x)
{
    const auto& T = kSqrtTable;
    if (x < 256)
        return T[x] >> 4;
    if (x < 65536) {
        uint32_t g;
        // Each branch scales the table lookup back to about sqrt(x) and adds 1, and Correct steps
        // down once if that is too high. Example: x = 1000 gives T[250] = 252, 252 >> 3 = 31 and g
        // = 32; since 32 * 32 > 1000, the result is 31.
        if (x < 1024)
            g = (T[x >> 2] >> 3) + 1;
        else if (x < 4096)
            g = (T[x >> 4] >> 2) + 1;
        else if (x < 16384)
            g = (T[x >> 6] >> 1) + 1;
        else
            g = T[x >> 8] + 1u;
        return Correct(g, x);
    }
    if (x < (1u << 24)) {
        uint32_t g;
        if (x < (1u << 18))
            g = uint32_t{T[x >> 10]} << 1;
        else if (x < (1u << 20))
            g = uint32_t{T[x >> 12]} << 2;
        else if (x < (1u << 22))
            g = uint32_t{T[x >> 14]} << 3;
        else
            g = uint32_t{T[x >> 16]} << 4;
        return Correct(Newton(g, x), x);
    }
    // 65535 * 65535 = 0xFFFE0001, so every larger x has the root 65535. Near that point, g * g
    // could wrap in 32 bits.
    if (x > 0xFFFE0000u)
        return 65535;
    uint32_t g;
    if (x < (1u << 26))
        g = uint32_t{T[x >> 18]} << 5;
    else if (x < (1u << 28))
        g = uint32_t{T[x >> 20]} << 6;
    else if (x < (1u << 30))
        g = uint32_t{T[x >> 22]} << 7;
    else
        g = uint32_t{T[x >> 24]} << 8;
    g = Newton(Newton(g, x), x);
    return Correct(g, x);
}

int32_t ReadDecimal(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulate the magnitude, stopping once it is past every int32 value.
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Digits after the magnitude passes INT32_MAX are read but not added, so it stays at most
        // 10 * INT32_MAX + 9. "-2147483648" gives 2147483648 and returns INT32_MIN unclamped.
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (*text - '0');
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

const char* GetPathExtension(const char* path)
{
    if (!path)
        return nullptr;
    for (const char* p = path + std::strlen(path); p != path;) {
        --p;
        // The scan runs from the end. "a.tar.gz" gives "gz", "file." gives the empty string at its
        // end, and "dir.d/file" meets the separator first and gives null.
        if (*p == '.')
            return p + 1;
        if (*p == '/' || *p == '\\')
            return nullptr;
    }
    return nullptr;
}
