#pragma once
// The crash report: a plain-text account of a fault written to the "Debug" log channel - the
// exception, the faulting thread and module, the registers, the raw stack, the calls found on
// the stack (named from the map file when one is set), the scope stacks of every thread, the
// loaded modules, the Gossips list and the available memory. Runs on the faulting thread
// inside the crash handler; parts that read memory the fault may have spoiled run under guards
// of their own, so a fault there costs only that part.
#include <cstddef>
#include <cstdint>

#include "crash/CrashException.h"

void WriteCrashReport(const CrashPointers* pointers);

// Writes "<path>, loaded at 0x<base>, size <bytes> bytes" for the module loaded at base;
// nothing when no ELF image of a named file starts there.
void LogModuleInfo(uint64_t moduleBase);

// The highest stack address the report reads from (one past it): the faulting thread's stack
// top, remembered when the crash wrapper is set up. 0 when unknown, which ends the stack
// window at the stack pointer + 1024.
void SetCrashStackTop(uint64_t top);
uint64_t GetCrashStackTop();

// One line of the stack dump (address, n <= 16 bytes in hex, their characters) into out
// (kStackLineSize bytes), ending in "\r\n". Returns its length.
constexpr size_t kStackLineSize = 96;
size_t FormatStackLine(uint64_t address, const uint8_t* bytes, uint32_t n, char* out);
