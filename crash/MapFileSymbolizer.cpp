/*
 * Reads the map file with pread, one line at a time, into a single fixed buffer. Each line of an
 * address block becomes a TAddress taken from anonymous mmap chunks, and these records are pushed
 * onto a newest-first list. Once the whole file has been read, the list is copied into an mmap'd
 * pointer array, sorted by address and then by name, and relinked in that order; FindSymbol
 * binary-searches that array. All state is file-scope, so LoadMapFile must run before FindSymbol.
 * Each load, like UnloadMapFile, first releases the previous table.
 */
#include "crash/MapFileSymbolizer.h"

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/LogChannel.h"

namespace {

char g_mapFilePath[kMapPathSize];
char g_crashFunctionName[kCrashFunctionNameSize];

char g_line[kMapLineBufferSize];
// Holds each byte's hex value, or 0xFF for a non-digit. BuildHexDigits fills it, and LoadMapFile
// calls that before any parsing.
uint8_t g_hexDigits[256];
// Set only when ReadMapLine finds no line break among the bytes it read. A load counts as complete
// only when this is set.
bool g_endOfData = false;

// Records come from mapped chunks, handed out in order; the last one can be given back.
struct RecordChunk {
    RecordChunk* next;
    uint32_t used;
    TAddress records[1];
};
constexpr size_t kChunkBytes = 64 * 1024;
// On a typical 64-bit build, the 16-byte header and 216-byte TAddress give (65536 - 16) / 216 =
// 303 records per chunk.
constexpr uint32_t kRecordsPerChunk = (kChunkBytes - offsetof(RecordChunk, records)) / sizeof(TAddress);

RecordChunk* g_chunks = nullptr;  // newest first
// -1 means no limit; only SetMapRecordLimitForTest changes it.
int64_t g_recordLimit = -1;
int64_t g_recordsHandedOut = 0;

TAddress* g_listHead = nullptr;
uint32_t g_count = 0;
uint64_t g_moduleBase = 0;
uint64_t g_preferredBase = 0;
// Computed as g_moduleBase - g_preferredBase in unsigned arithmetic. A program loaded below its
// preferred base gets a wrapped delta, which still moves addresses correctly modulo 2^64.
uint64_t g_delta = 0;
TAddress** g_sorted = nullptr;
size_t g_sortedBytes = 0;

void* MapMemory(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

TAddress* AllocateRecord()
{
    if (g_recordLimit >= 0 && g_recordsHandedOut >= g_recordLimit)
        return nullptr;
    // A new chunk goes to the front of the list, so the latest record always sits in g_chunks.
    // GiveBackLastRecord relies on that.
    if (!g_chunks || g_chunks->used == kRecordsPerChunk) {
        auto* chunk = static_cast<RecordChunk*>(MapMemory(kChunkBytes));
        if (!chunk)
            return nullptr;
        chunk->next = g_chunks;
        chunk->used = 0;
        g_chunks = chunk;
    }
    ++g_recordsHandedOut;
    TAddress* record = &g_chunks->records[g_chunks->used++];
    // Zeroing first means any field a parse does not reach reads as zero.
    std::memset(record, 0, sizeof *record);
    return record;
}

void GiveBackLastRecord()
{
    // This undoes only the latest allocation. A chunk left empty stays mapped until FreeTable.
    if (g_chunks && g_chunks->used > 0) {
        --g_chunks->used;
        --g_recordsHandedOut;
    }
}

void FreeTable()
{
    if (g_sorted)
        munmap(g_sorted, g_sortedBytes);
    g_sorted = nullptr;
    g_sortedBytes = 0;
    while (g_chunks) {
        RecordChunk* next = g_chunks->next;
        munmap(g_chunks, kChunkBytes);
        g_chunks = next;
    }
    g_recordsHandedOut = 0;
    g_listHead = nullptr;
    g_count = 0;
    g_moduleBase = 0;
    g_preferredBase = 0;
    g_delta = 0;
}

void BuildHexDigits()
{
    std::memset(g_hexDigits, 0xFF, sizeof g_hexDigits);
    for (int c = '0'; c <= '9'; ++c)
        g_hexDigits[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        g_hexDigits[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        g_hexDigits[c] = static_cast<uint8_t>(c - 'A' + 10);
}

bool IsHexDigit(char c) { return g_hexDigits[static_cast<uint8_t>(c)] != 0xFF; }

// The longest run of digits at p; the value wraps like the 64-bit arithmetic it is.
const char* ReadHex(const char* p, uint64_t* value)
{
    uint64_t v = 0;
    // For example, "1a2b" yields 0x1a2b. The terminator's table entry is 0xFF, so it ends the run.
    while (IsHexDigit(*p))
        v = v * 16 + g_hexDigits[static_cast<uint8_t>(*p++)];
    *value = v;
    return p;
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        // Once the prefix is exhausted, the match holds whatever text follows.
        if (a != b)
            return false;  // also at the text's end
    }
    return true;
}

// Copies the characters up to the next space or the line's end, at most max - 1 of them.
const char* CopyColumn(const char* p, char* out, size_t max)
{
    size_t n = 0;
    // Only a space ends the column. A tab is copied as part of it.
    while (p[n] && p[n] != ' ' && n + 1 < max)
        ++n;
    std::memcpy(out, p, n);
    out[n] = 0;
    return p + n;
}

// The symbol line after its section number; false when it does not parse.
bool ParseSymbolLine(const char* p, TAddress* record)
{
    uint64_t value = 0;
    p = SkipBlanks(p);
    if (*p != ':')
        return false;
    p = SkipBlanks(p + 1);
    if (!IsHexDigit(*p))
        return false;
    p = ReadHex(p, &value);
    // The offset keeps only the low 32 bits of the value read.
    record->offset = static_cast<int32_t>(static_cast<uint32_t>(value));

    p = SkipBlanks(p);
    if (!*p)
        return false;
    p = CopyColumn(p, record->name, sizeof record->name);
    // Skips the rest of a name longer than 127 characters, so the address is read after the whole
    // name.
    while (*p && *p != ' ' && *p != '\t')
        ++p;

    p = SkipBlanks(p);
    if (!IsHexDigit(*p))
        return false;
    p = ReadHex(p, &record->address);

    // The five characters after the address are skipped as the flag column. Fewer than five
    // remaining means there is no object column.
    if (std::strlen(p) < 5)
        return false;
    p = SkipBlanks(p + 5);
    if (!*p)
        return false;
    CopyColumn(p, record->object, sizeof record->object);
    return true;
}

void Relocate(TAddress* record)
{
    // The first symbol whose name, after leading underscores, starts with ImageBase (any case)
    // sets the preferred base. Records read before it keep a delta of 0. Example: module
    // 0x7f0000000000 and ImageBase 0x140000000 give a delta of 0x7efec0000000, so 0x140001010
    // becomes 0x7f0000001010.
    if (g_preferredBase == 0 && record->name[0] == '_') {
        const char* n = record->name;
        while (*n == '_')
            ++n;
        if (StartsWithNoCase(n, "ImageBase")) {
            g_preferredBase = record->address;
            g_delta = g_moduleBase - g_preferredBase;
        }
    }
    record->address += g_delta;
}

void LogDebug(const char* text)
{
    LogChannel& debug = DebugChannel();
    if (debug.IsEnabled())
        debug.Printf("%s", text);
}

} // namespace

char* MapFilePath() { return g_mapFilePath; }
char* CrashFunctionName() { return g_crashFunctionName; }
const char* MapLine() { return g_line; }
uint32_t MapSymbolCount() { return g_count; }
uint64_t MapPreferredBase() { return g_preferredBase; }
void SetMapRecordLimitForTest(int64_t records) { g_recordLimit = records; }

bool ReadMapLine(int fd, uint64_t& position)
{
    ssize_t got;
    do
        got = pread(fd, g_line, kMapLineBufferSize - 1, static_cast<off_t>(position));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    g_line[got] = 0;
    const uint64_t end = position + static_cast<uint64_t>(got);
    size_t i = 0;
    while (position < end && g_line[i] != '\n' && g_line[i] != '\r') {
        ++i;
        ++position;
    }
    // With no break among the bytes read, reading ends with g_endOfData set. This covers a last
    // line without a break and a line that fills the buffer.
    if (position >= end) {
        g_endOfData = true;
        return false;
    }
    size_t breakLength = 1;
    // The sum matches "\r\n" or "\n\r" (13 + 10), and such a pair counts as one break. For
    // "a\r\nb", position ends at b.
    if (position + 1 < end && g_line[i] + g_line[i + 1] == '\r' + '\n')
        breakLength = 2;
    position += breakLength;
    g_line[i] = 0;
    return true;
}

bool ParseAddresses(int fd, uint64_t& position)
{
    if (!ReadMapLine(fd, position))  // the empty line under the block header
        return false;
    for (;;) {
        if (!ReadMapLine(fd, position))
            return false;
        const char* p = g_line;
        // An empty line ends the block successfully.
        if (!*p)
            return true;
        p = SkipBlanks(p);
        // A line that does not start with a hex section number fails the block. LoadMapFile then
        // stops before the end of the data, so the whole load fails.
        if (!IsHexDigit(*p))
            return false;
        uint64_t section = 0;
        p = ReadHex(p, &section);
        TAddress* record = AllocateRecord();
        // When records run out, the table keeps what was parsed. LoadMapFile's loop then reads the
        // rest of this block as ordinary lines and skips them.
        if (!record) {
            LogDebug("new TAddress returned NULL, using partially parsed map file");
            return true;
        }
        record->section = static_cast<int32_t>(static_cast<uint32_t>(section));
        if (!ParseSymbolLine(p, record)) {
            // Returns the unparsed record so it is neither counted nor linked.
            GiveBackLastRecord();
            return false;
        }
        Relocate(record);
        record->next = g_listHead;
        g_listHead = record;
        ++g_count;
    }
}

bool LoadMapFile(uint64_t moduleBase)
{
    // The previous table is released even when the open fails.
    FreeTable();
    int fd;
    do
        fd = open(g_mapFilePath, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    BuildHexDigits();
    g_endOfData = false;
    g_moduleBase = moduleBase;
    uint64_t position = 0;
    while (ReadMapLine(fd, position)) {
        if (StartsWithNoCase(g_line, "  Address ") || StartsWithNoCase(g_line, " Static symbols")) {
            if (!ParseAddresses(fd, position))
                break;
        }
    }
    close(fd);
    // A read error or a malformed block line leaves g_endOfData false, so the table is freed and
    // nothing partial is kept.
    if (!g_endOfData) {
        FreeTable();
        return false;
    }
    if (g_count > 0) {
        g_sortedBytes = sizeof(TAddress*) * g_count;
        g_sorted = static_cast<TAddress**>(MapMemory(g_sortedBytes));
        if (!g_sorted) {
            g_sortedBytes = 0;
            FreeTable();
            return false;
        }
        uint32_t i = 0;
        for (TAddress* r = g_listHead; r && i < g_count; r = r->next)
            g_sorted[i++] = r;
        // Ties on address are ordered by name, so the entry FindSymbol returns for a shared
        // address is always the same one.
        std::sort(g_sorted, g_sorted + g_count, [](const TAddress* a, const TAddress* b) {
            if (a->address != b->address)
                return a->address < b->address;
            return std::strcmp(a->name, b->name) < 0;
        });
        // Relinks the list in ascending order and ends it with null.
        for (uint32_t k = 0; k + 1 < g_count; ++k)
            g_sorted[k]->next = g_sorted[k + 1];
        g_sorted[g_count - 1]->next = nullptr;
        g_listHead = g_sorted[0];
    }
    return true;
}

const TAddress* FindSymbol(uint64_t address)
{
    if (!g_sorted || g_count == 0)
        return nullptr;
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(g_count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const uint64_t a = g_sorted[mid]->address;
        if (address < a) {
            hi = mid - 1;
        } else if (address > a) {
            lo = mid + 1;
        } else {
            lo = mid;
            break;
        }
    }
    // Worked case with addresses [0x100, 0x200, 0x300]. A lookup of 0x250 ends with lo = 2, steps
    // back to 0x200. A lookup of 0x50 ends at lo = 0 and returns null. A lookup of 0x400 ends at
    // lo = 3 (the count) and also returns null.
    if (lo >= static_cast<int64_t>(g_count))
        return nullptr;
    if (g_sorted[lo]->address > address) {
        if (lo == 0)
            return nullptr;
        --lo;
    }
    // Steps back to the first of several symbols sharing one address.
    while (lo > 0 && g_sorted[lo - 1]->address == g_sorted[lo]->address)
        --lo;
    return g_sorted[lo];
}

bool FormatAddress(uint64_t address, const TAddress* symbol, char* out)
{
    if (!symbol || symbol->section != 1 || symbol->address == address)
        return false;
    const char* name = symbol->name;
    if (*name == '?')
        ++name;
    size_t methodLength = 0;
    while (name[methodLength] && name[methodLength] != '@')
        ++methodLength;
    const char* cls = nullptr;
    size_t classLength = 0;
    // For "?Run@Worker@@QEAAXXZ", the leading '?' is skipped, the method is "Run" (up to the first
    // '@'), and the class is "Worker", giving "Worker::Run". A name without '@' is printed as it
    // stands.
    if (name[methodLength] == '@' && name[methodLength + 1] != '@' && name[methodLength + 1] != 0) {
        cls = name + methodLength + 1;
        while (cls[classLength] && cls[classLength] != '@')
            ++classLength;
    }
    char text[sizeof symbol->name + 8];
    if (cls && classLength < 118) {
        // Caps the method at 126 - classLength characters, so class, "::" and method together come
        // to at most 128 characters.
        const size_t keep = std::min(methodLength, 126 - classLength);
        std::snprintf(text, sizeof text, "%.*s::%.*s", static_cast<int>(classLength), cls, static_cast<int>(keep), name);
    } else {
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(methodLength), name);
    }
    // Formatted whole, then cut to the 127 characters the caller's line holds.
    char line[sizeof text + sizeof symbol->object + 48];
    std::snprintf(line, sizeof line, "%016llx %s+0x%04x (%s)", static_cast<unsigned long long>(address), text,
                  static_cast<uint32_t>(address - symbol->address), symbol->object);
    const size_t n = std::min<size_t>(std::strlen(line), 127);
    std::memcpy(out, line, n);
    out[n] = 0;
    return true;
}

void SymbolShortName(const TAddress* symbol)
{
    if (!symbol) {
        g_crashFunctionName[0] = 0;
        return;
    }
    const char* name = symbol->name;
    if (*name == '?')
        ++name;
    size_t n = 0;
    // Keeps the part before the first '@', so "?Run@Worker@@..." gives "Run".
    while (name[n] && name[n] != '@' && n + 1 < kCrashFunctionNameSize)
        ++n;
    std::memcpy(g_crashFunctionName, name, n);
    g_crashFunctionName[n] = 0;
}

void UnloadMapFile() { FreeTable(); }
