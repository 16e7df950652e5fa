// Fuzz target: the map-file parser of the crash report (crash/MapFileSymbolizer.h); the input is
// the map file, loaded from an in-memory file.
// Checks beyond "no crash":
// - two loads of the same file agree record for record, and a load at another module base finds
//   as many symbols;
// - the table is sorted by address, then name, and linked in that order from its head, with as
//   many records as the count says; names and object names end inside their fields;
// - FindSymbol gives, for each record's address, the first record at that address, for the next
//   address a record at or below it, and nothing past the last record; FormatAddress and
//   SymbolShortName stay inside their buffers.
#include "crash/MapFileSymbolizer.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kModuleBase = 0x7f0000000000ull;
constexpr uint64_t kOtherBase = 0x10000;

// The map file, rewritten for every input; its path is set once.
int MapFile()
{
    static const int fd = [] {
        const int descriptor = memfd_create("fuzz.map", MFD_CLOEXEC);
        FUZZ_CHECK(descriptor >= 0);
        std::snprintf(MapFilePath(), kMapPathSize, "/proc/self/fd/%d", descriptor);
        return descriptor;
    }();
    return fd;
}

bool EndsInside(const char* text, size_t capacity)
{
    return std::memchr(text, 0, capacity) != nullptr;
}

bool IsHexDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The head of the sorted list. FindSymbol finds a record for every address from the lowest
// record's to the highest record's and for no other, so one address inside that range is found
// first, among the hex numbers of the file moved by each relocation a load can apply, and the
// lowest address is then searched for below it.
const TAddress* Head(const uint8_t* data, size_t size, uint64_t base)
{
    if (MapSymbolCount() == 0)
        return nullptr;
    const uint64_t deltas[] = {0, base, base - MapPreferredBase()};
    const TAddress* inside = nullptr;
    for (size_t i = 0; i < size && !inside; ++i) {
        if (!IsHexDigit(data[i]) || (i > 0 && IsHexDigit(data[i - 1])))
            continue;
        uint64_t value = 0;
        for (size_t j = i; j < size && IsHexDigit(data[j]); ++j)
            value = value * 16 + uint64_t(data[j] <= '9' ? data[j] - '0' : (data[j] | 0x20) - 'a' + 10);
        for (uint64_t delta : deltas)
            if (!inside)
                inside = FindSymbol(value + delta);
    }
    FUZZ_CHECK(inside != nullptr);
    uint64_t low = 0;
    uint64_t high = inside->address;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (FindSymbol(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return FindSymbol(low);
}

std::vector<TAddress> CheckedTable(const uint8_t* data, size_t size, uint64_t base)
{
    std::vector<const TAddress*> list;
    for (const TAddress* r = Head(data, size, base); r; r = r->next) {
        FUZZ_CHECK(list.size() < MapSymbolCount());
        list.push_back(r);
    }
    FUZZ_CHECK(list.size() == MapSymbolCount());
    const uint64_t last = list.empty() ? 0 : list.back()->address;

    std::vector<TAddress> records;
    const TAddress* previous = nullptr;
    for (const TAddress* r : list) {
        FUZZ_CHECK(EndsInside(r->name, sizeof r->name) && EndsInside(r->object, sizeof r->object));
        if (previous) {
            FUZZ_CHECK(previous->address <= r->address);
            if (previous->address == r->address)
                FUZZ_CHECK(std::strcmp(previous->name, r->name) <= 0);
        }
        const TAddress* found = FindSymbol(r->address);
        FUZZ_CHECK(found && found->address == r->address);
        if (!previous || previous->address != r->address)
            FUZZ_CHECK(found == r);
        if (r->address != last) {
            const TAddress* below = FindSymbol(r->address + 1);
            FUZZ_CHECK(below && below->address <= r->address + 1);
            char line[128];
            std::memset(line, 0x5A, sizeof line);
            if (FormatAddress(r->address + 1, below, line))
                FUZZ_CHECK(EndsInside(line, sizeof line));
        } else if (last != UINT64_MAX) {
            FUZZ_CHECK(FindSymbol(last + 1) == nullptr);
        }
        SymbolShortName(r);
        FUZZ_CHECK(EndsInside(CrashFunctionName(), kCrashFunctionNameSize));
        records.push_back(*r);
        previous = r;
    }
    return records;
}

bool SameRecords(const std::vector<TAddress>& a, const std::vector<TAddress>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address || a[i].section != b[i].section || a[i].offset != b[i].offset ||
            std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].object, b[i].object) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MapFile();
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(size == 0 || pwrite(fd, data, size, 0) == ssize_t(size));

    const bool loaded = LoadMapFile(kModuleBase);
    if (!loaded) {
        FUZZ_CHECK(MapSymbolCount() == 0 && FindSymbol(0) == nullptr);
        FUZZ_CHECK(!LoadMapFile(kModuleBase));
        UnloadMapFile();
        return 0;
    }
    const std::vector<TAddress> first = CheckedTable(data, size, kModuleBase);
    FUZZ_CHECK(LoadMapFile(kModuleBase));
    FUZZ_CHECK(SameRecords(first, CheckedTable(data, size, kModuleBase)));
    FUZZ_CHECK(LoadMapFile(kOtherBase));
    FUZZ_CHECK(MapSymbolCount() == first.size());
    CheckedTable(data, size, kOtherBase);
    UnloadMapFile();
    CrashFunctionName()[0] = 0;
    return 0;
}
