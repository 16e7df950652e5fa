#pragma once
// Names code addresses from the linker map file written beside the program: the symbol blocks
// (section:offset, decorated name, load address, flag column, object file) are read into
// TAddress records, moved to the program's actual load address and sorted. The map file is
// outside input: every line is read within a bounded buffer and parsed within its bytes.
// Records live in memory mapped for the table, not in the heap, since the crash report loads
// the table inside a signal handler. Used by the crash handling alone, on one thread.
#include <cstdint>

struct TAddress {
    TAddress* next;
    int32_t section;
    int32_t offset;
    uint64_t address;
    char name[128];
    char object[64];
};

constexpr uint32_t kMapPathSize = 1024;
constexpr uint32_t kMapLineBufferSize = 10240;

// The path of the map file; empty unless set (nothing in this program sets it).
char* MapFilePath();

// The short name of the faulting function, empty until the crash report finds one.
char* CrashFunctionName();
constexpr uint32_t kCrashFunctionNameSize = 1024;

// Loads the table for a program loaded at moduleBase. True when it is loaded (possibly empty).
bool LoadMapFile(uint64_t moduleBase);

// The symbol containing address (the first in sorted order of those at its start), or null.
const TAddress* FindSymbol(uint64_t address);

// out (128 bytes) = "<address> <class>::<method>+0x<distance> (<object>)"; false, leaving out
// as it was, for no symbol, a symbol outside section 1 or an address at the symbol's start.
bool FormatAddress(uint64_t address, const TAddress* symbol, char* out);

// Copies the symbol's method name into CrashFunctionName().
void SymbolShortName(const TAddress* symbol);

// Frees the table.
void UnloadMapFile();

// The symbol count and the relocation found by the last load (for inspection).
uint32_t MapSymbolCount();
uint64_t MapPreferredBase();

// The line reader and block parser of LoadMapFile, on an open descriptor. position is the file
// offset of the next line. Exposed for tests.
bool ReadMapLine(int fd, uint64_t& position);
bool ParseAddresses(int fd, uint64_t& position);
// The current line read by ReadMapLine (terminated).
const char* MapLine();

// Makes every record allocation after the first `records` ones fail (tests of a load that
// runs out of memory); a negative value removes the limit.
void SetMapRecordLimitForTest(int64_t records);
