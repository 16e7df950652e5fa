/*
 * Walks /proc/self/maps in fixed chunks, joins bytes into lines in a stack buffer, parses each
 * line into a MappedRegion and hands it to a visitor that can end the walk. ListLoadedModules and
 * the path lookups are capture-free lambdas passed as the visitor, with their state in a struct
 * passed as context. GetProgramBase needs no map: it takes the linker's header symbol or the
 * auxiliary vector.
 */
#include "platform/Modules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

// Defined by the linker at the program's ELF header when the header is loaded.
extern "C" const char __ehdr_start[] __attribute__((weak, visibility("hidden")));

namespace Platform {

namespace {

constexpr size_t kChunkSize = 4096;
constexpr size_t kLineSize = 4096 + 256;

// Returns where the digits stop; with no digit that is p itself and the value is 0, which
// ParseLine uses to tell a missing offset.
const char* ParseHex(const char* p, uint64_t* value)
{
    uint64_t v = 0;
    for (;; ++p) {
        char c = *p;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        v = (v << 4) | d;
    }
    *value = v;
    return p;
}

// At the end of the string p stays on the terminator, so repeated calls never pass it.
const char* SkipField(const char* p)
{
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    return p;
}

// "start-end perms offset dev inode   path"
bool ParseLine(const char* line, MappedRegion* region)
{
    const char* p = ParseHex(line, &region->start);
    if (*p != '-')
        return false;
    p = ParseHex(p + 1, &region->end);
    if (*p != ' ')
        return false;
    ++p;
    // The permissions field starts with 'r' or '-'.
    region->readable = *p == 'r';
    p = SkipField(p);
    const char* afterOffset = ParseHex(p, &region->offset);
    if (afterOffset == p)
        return false;
    p = afterOffset;
    while (*p == ' ')
        ++p;
    p = SkipField(p);  // device
    p = SkipField(p);  // inode
    // After the inode field the padding spaces are already skipped, so path is "" for anonymous
    // memory and names such as "[heap]" start with '['; it points into the caller's line buffer.
    region->path = p;
    return true;
}

} // namespace

RegionListResult VisitMappedRegions(RegionVisitor visit, void* context)
{
    int fd;
    do
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return RegionListResult::OpenFailed;

    char chunk[kChunkSize];
    char line[kLineSize];
    size_t lineLength = 0;
    bool skipping = false;  // inside a line too long for the buffer
    RegionListResult result = RegionListResult::Ok;
    bool stop = false;
    while (!stop) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = RegionListResult::ReadFailed;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got && !stop; ++i) {
            char c = chunk[i];
            if (c != '\n') {
                // A line of kLineSize - 1 bytes or more is marked and dropped whole at its
                // newline, keeping one byte for the terminator.
                if (lineLength + 1 < kLineSize)
                    line[lineLength++] = c;
                else
                    skipping = true;
                continue;
            }
            // Only a line ended by '\n' reaches the parser.
            line[lineLength] = 0;
            MappedRegion region;
            if (!skipping && ParseLine(line, &region))
                stop = !visit(region, context);
            lineLength = 0;
            skipping = false;
        }
    }
    ::close(fd);
    return result;
}

namespace {

struct ModuleList {
    uint64_t* bases;
    uint32_t capacity;
    uint32_t found;
};

struct PathQuery {
    uint64_t address;
    bool atStart;  // the region must start at address with file offset 0
    char* out;
    uint32_t size;
    bool readable;
    bool found;
};

void CopyText(char* out, uint32_t size, const char* text)
{
    if (size == 0)
        return;
    size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

RegionListResult ListLoadedModules(uint64_t* bases, uint32_t capacity, uint32_t* found)
{
    ModuleList list{bases, capacity, 0};
    RegionListResult result = VisitMappedRegions(
        [](const MappedRegion& region, void* context) {
            auto* list = static_cast<ModuleList*>(context);
            // Offset 0 and an absolute path mark a file's first mapping; "[vdso]" and anonymous
            // regions fail the test. Modules past capacity are still counted, so found tells the
            // caller how many slots it needs.
            if (region.offset == 0 && region.path[0] == '/') {
                if (list->found < list->capacity)
                    list->bases[list->found] = region.start;
                ++list->found;
            }
            return true;
        },
        &list);
    *found = list.found;
    return result;
}

static bool FindPath(PathQuery* query)
{
    // Emptied first, so a miss leaves "".
    if (query->size > 0)
        query->out[0] = 0;
    VisitMappedRegions(
        [](const MappedRegion& region, void* context) {
            auto* q = static_cast<PathQuery*>(context);
            // atStart accepts only a region beginning exactly at address from file offset 0;
            // otherwise any region holding address, end excluded.
            bool match = q->atStart ? (region.start == q->address && region.offset == 0)
                                    : (region.start <= q->address && q->address < region.end);
            if (!match)
                return true;
            if (region.path[0] == '/') {
                CopyText(q->out, q->size, region.path);
                q->readable = region.readable;
                q->found = true;
            }
            // The first matching region ends the walk even when it has no file path; found then
            // stays false.
            return false;
        },
        query);
    return query->found;
}

bool GetModulePath(uint64_t base, char* out, uint32_t size, bool* readable)
{
    PathQuery query{base, true, out, size, false, false};
    bool found = FindPath(&query);
    if (readable)
        *readable = query.readable;
    return found;
}

bool GetMappingPath(uint64_t address, char* out, uint32_t size)
{
    PathQuery query{address, false, out, size, false, false};
    return FindPath(&query);
}

uint64_t GetProgramBase()
{
    // A weak symbol the linker did not define has a null address, which sends the lookup to the
    // auxiliary vector.
    if (__ehdr_start)
        return reinterpret_cast<uint64_t>(__ehdr_start);
    // The program headers follow the 64-byte ELF header in every image our linker makes.
    uint64_t phdr = getauxval(AT_PHDR);
    // AT_PHDR below 64 cannot follow a header, so 0 is returned.
    return phdr >= 64 ? phdr - 64 : 0;
}

} // namespace Platform
