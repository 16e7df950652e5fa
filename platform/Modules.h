#pragma once
// The memory map of this process as the system lists it in /proc/self/maps: mapped regions,
// the loaded modules (a file mapped from its first byte) and the program's own load address.
// Everything here reads with plain system calls into buffers on the caller's stack, without
// allocating or locking, so a signal handler may use it. Lines longer than the line buffer
// (paths of thousands of bytes) are skipped.
#include <cstdint>

namespace Platform {

struct MappedRegion {
    uint64_t start = 0;
    uint64_t end = 0;     // one past the last byte
    uint64_t offset = 0;  // file offset of start
    bool readable = false;
    const char* path = "";  // empty for anonymous memory; valid during the visit only
};

enum class RegionListResult { Ok, OpenFailed, ReadFailed };

// Calls visit for each region in address order until it returns false.
using RegionVisitor = bool (*)(const MappedRegion& region, void* context);
RegionListResult VisitMappedRegions(RegionVisitor visit, void* context);

// Stores the load addresses of the first capacity modules (regions mapped from offset 0 of a
// named file) into bases; *found receives the number of all modules.
RegionListResult ListLoadedModules(uint64_t* bases, uint32_t capacity, uint32_t* found);

// The path of the module loaded at base (size bytes, always terminated); *readable tells
// whether its first page may be read. False when no module starts there.
bool GetModulePath(uint64_t base, char* out, uint32_t size, bool* readable);

// The path of the file mapped at address; false for anonymous or unmapped memory.
bool GetMappingPath(uint64_t address, char* out, uint32_t size);

// The address at which the program's own image (its ELF header) is loaded.
uint64_t GetProgramBase();

} // namespace Platform
