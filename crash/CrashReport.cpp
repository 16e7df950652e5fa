/*
 * Writes the crash report to the Debug log channel from the faulting thread's context. It logs a
 * header, the exception details, the scope stacks, the registers, a hex dump of the stack with the
 * symbols its words point at, the loaded modules, recent gossips and free memory. Steps that parse
 * the map file, read the stack or print gossips run under RunGuarded, so a fault in one logs a
 * line and the report goes on. Working buffers live in one static ReportScratch, so two reports
 * must not run at once. WriteCrashReport sets pointers before StackStep reads it, and it unloads
 * the map at the end only when loading succeeded.
 */
#include "crash/CrashReport.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/LogChannel.h"
#include "core/SystemUtil.h"
#include "crash/CrashGuard.h"
#include "crash/CrashState.h"
#include "crash/MapFileSymbolizer.h"
#include "crash/ScopeStack.h"
#include "platform/MemoryStatus.h"
#include "platform/Modules.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kMaxModules = 256;
constexpr uint64_t kStackWindow = 1024;

// Zero means no known stack top, and the dump then covers the full 1024-byte window.
uint64_t g_stackTop = 0;

// The report's working state: in static storage so that the handler's stack stays small.
struct ReportScratch {
    const CrashPointers* pointers;
    uint64_t moduleBase;
    bool mapLoaded;
    char lineBuffer[128];
    char scopeText[kScopeTextSize];
    uint64_t modules[kMaxModules];
};
ReportScratch g_report;

// Copies raw memory that belongs to no object of ours (stack words, image headers); the
// address sanitizer would take such reads for overflows of the frames it lies between.
__attribute__((no_sanitize_address, noinline)) void CopyRawMemory(uint64_t address, uint8_t* out, uint32_t n)
{
    // Through volatile, each byte is read separately, in order, just as the loop states.
    const volatile uint8_t* p = reinterpret_cast<const volatile uint8_t*>(address);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = p[i];
}

// Every message goes through the "Debug" channel, and only while it is enabled.
#define CRASH_LOG(...)                          \
    do {                                        \
        LogChannel& debug_ = DebugChannel();    \
        if (debug_.IsEnabled())                 \
            debug_.Printf(__VA_ARGS__);         \
    } while (0)

void LoadMapStep(void*) { g_report.mapLoaded = LoadMapFile(g_report.moduleBase); }

void StackStep(void*)
{
    const CrashContext& context = *g_report.pointers->context;
    const uint64_t rsp = context.rsp;
    // Example: rsp 0x7ffc1000 with stack top 0x7ffc1200 dumps 0x200 bytes, that is 32 lines of 16.
    uint64_t end = rsp + kStackWindow;
    if (g_stackTop && g_stackTop < end)
        end = g_stackTop;
    if (end < rsp)  // the window wrapped past the top of the address space
        end = rsp;

    CRASH_LOG("Stack:\r\n");
    char line[kStackLineSize];
    for (uint64_t a = rsp; a < end; a += 16) {
        // The last line is shorter when end lies less than 16 bytes past a.
        const uint32_t n = static_cast<uint32_t>(end - a < 16 ? end - a : 16);
        uint8_t bytes[16];
        CopyRawMemory(a, bytes, n);
        FormatStackLine(a, bytes, n, line);
        CRASH_LOG("%s", line);
        // Stops before a + 16 wraps to zero, which would restart the loop at the bottom of memory.
        if (a + 16 < a)
            break;
    }
    CRASH_LOG("\r\n\r\n");
    CRASH_LOG("Calls:\r\n");
    if (!g_report.mapLoaded) {
        CRASH_LOG("COULDN'T FIND OR PARSE MAP FILE\r\n");
        return;
    }
    // The faulting instruction comes first; after it, every 8-byte stack word that FindSymbol
    // resolves is printed, whether or not it is a return address.
    if (const TAddress* symbol = FindSymbol(context.rip))
        FormatAddress(context.rip, symbol, g_report.lineBuffer);
    else
        std::snprintf(g_report.lineBuffer, sizeof g_report.lineBuffer, "Unknown Function");
    CRASH_LOG("%s --> exception fired here.\r\n", g_report.lineBuffer);
    const uint64_t last = end & ~uint64_t{3};
    for (uint64_t a = rsp; a + 8 <= last; a += 8) {
        uint64_t value;
        uint8_t bytes[8];
        CopyRawMemory(a, bytes, 8);
        std::memcpy(&value, bytes, sizeof value);
        const TAddress* symbol = FindSymbol(value);
        if (symbol && FormatAddress(value, symbol, g_report.lineBuffer))
            CRASH_LOG("%s\r\n", g_report.lineBuffer);
    }
}

void GossipStep(void*)
{
    const std::deque<std::string>& gossips = Gossips();
    CRASH_LOG("Last %u Gossips:\n", static_cast<uint32_t>(gossips.size()));
    for (const std::string& gossip : gossips)
        CRASH_LOG("%s\n", gossip.c_str());
    CRASH_LOG("\n");
}

// The file name of the module holding address: the text after the path's last '/'.
void FaultingModuleName(uint64_t address, char* out, size_t size)
{
    char path[1024];
    // "Unknown" when no mapping holds the address, as when rip itself points at unmapped memory.
    if (!Platform::GetMappingPath(address, path, sizeof path)) {
        std::snprintf(out, size, "Unknown");
        return;
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    size_t n = std::strlen(name);
    // Example: a 300-character name with size 260 is cut to 259 characters plus the terminator.
    if (n >= size)
        n = size - 1;
    std::memcpy(out, name, n);
    out[n] = 0;
}

} // namespace

void SetCrashStackTop(uint64_t top) { g_stackTop = top; }
uint64_t GetCrashStackTop() { return g_stackTop; }

size_t FormatStackLine(uint64_t address, const uint8_t* bytes, uint32_t n, char* out)
{
    static const char kHex[] = "0123456789abcdef";
    // Capped at 16 because each line is laid out for at most 16 bytes.
    if (n > 16)
        n = 16;
    int used = std::snprintf(out, kStackLineSize, "%llx: ", static_cast<unsigned long long>(address));
    size_t p = used > 0 ? static_cast<size_t>(used) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        out[p++] = kHex[bytes[i] >> 4];
        out[p++] = kHex[bytes[i] & 15];
        out[p++] = ' ';
    }
    // The padding keeps the text column aligned: each missing byte takes the three characters its
    // hex would have, plus one separating space, so n 16 gives 1 space and n 10 gives 19.
    for (uint32_t i = 0; i < 3 * (16 - n) + 1; ++i)
        out[p++] = ' ';
    for (uint32_t i = 0; i < n; ++i)
        out[p++] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
    out[p++] = '\r';
    out[p++] = '\n';
    out[p] = 0;
    return p;
}

void LogModuleInfo(uint64_t moduleBase)
{
    char path[1024];
    bool readable = false;
    // Bases that are not readable are skipped, because the magic below is read outside any guard.
    if (!Platform::GetModulePath(moduleBase, path, sizeof path, &readable) || !readable)
        return;
    // An ELF image starts with its magic, the counterpart of the "MZ" and "PE" signatures.
    uint8_t magic[4];
    CopyRawMemory(moduleBase, magic, 4);
    // Only ELF images are listed; a mapping that begins with other bytes is skipped.
    if (std::memcmp(magic, "\x7f" "ELF", 4) != 0)
        return;
    struct stat info{};
    // The size is that of the file on disk, and 0 when stat fails.
    const long long size = stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    CRASH_LOG("%s, loaded at 0x%llx, size %lld bytes\r\n", path, static_cast<unsigned long long>(moduleBase), size);
}

void WriteCrashReport(const CrashPointers* pointers)
{
    g_report.pointers = pointers;
    const CrashExceptionRecord& record = *pointers->record;
    const CrashContext& context = *pointers->context;

    CRASH_LOG("\r\n");
    CRASH_LOG("\r\n");
    CRASH_LOG("\r\n =================[ CRASH ]=================");
    CRASH_LOG("\r\n");
    CRASH_LOG("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");

    g_report.moduleBase = Platform::GetProgramBase();
    g_report.mapLoaded = false;
    if (!RunGuarded(LoadMapStep, nullptr)) {
        CRASH_LOG("\t\tParseMap Crashed\r\n");
        // With this false, the Function line, the call list and UnloadMapFile are all skipped.
        g_report.mapLoaded = false;
    }
    CRASH_LOG("\t\tParseMap Done\r\n");

    CRASH_LOG("--------------------------------------------------------------\r\n");
    CRASH_LOG("-- Exception Information\r\n");
    CRASH_LOG("--\r\n");
    CRASH_LOG("\r\n");

    char moduleName[260];
    FaultingModuleName(context.rip, moduleName, sizeof moduleName);
    char threadName[16] = {};
    const uint32_t threadId = Platform::CurrentThreadId();
    GetThreadNameUtf8(threadName, threadId);
    CRASH_LOG("Thread:        \t%d \"%s\"\r\n", static_cast<int>(threadId), threadName);
    CRASH_LOG("Module:        \t%s\r\n", moduleName);
    CRASH_LOG("Address:       \t%08x:%016llx\r\n", context.cs, static_cast<unsigned long long>(context.rip));

    if (g_report.mapLoaded) {
        if (const TAddress* symbol = FindSymbol(context.rip)) {
            // The name printed next is the one CrashFunctionName holds after SymbolShortName;
            // SaveCrashFiles later uses it as a folder name, and clearing it for an unknown symbol
            // sends the copies straight into the crash folder.
            SymbolShortName(symbol);
            std::snprintf(g_report.lineBuffer, sizeof g_report.lineBuffer, "%s", CrashFunctionName());
        } else {
            std::snprintf(g_report.lineBuffer, sizeof g_report.lineBuffer, "Unknown");
            CrashFunctionName()[0] = 0;
        }
        CRASH_LOG("Function:      \t%s\r\n", g_report.lineBuffer);
    }
    CRASH_LOG("Process:      \t%llx\r\n", static_cast<unsigned long long>(g_report.moduleBase));

    CRASH_LOG("Error:         \t%s\r\n", CrashErrorName(record.code));
    // The parameters are read only when the record says both are present.
    if (record.code == CrashCode::AccessViolation && record.parameterCount >= 2)
        CRASH_LOG("Details:       \t%s location %p\r\n", record.parameters[0] != 0 ? "Write to" : "Read from",
                  reinterpret_cast<void*>(record.parameters[1]));
    CRASH_LOG("%s", "");

    // One buffer holds this thread's scopes and then every thread's, so each is printed before the
    // buffer is reused.
    FormatScopeStack(GetThreadScopeStack(), g_report.scopeText, kScopeTextSize);
    CRASH_LOG("Scope:\t%s\n", g_report.scopeText);
    if (ThreadScopeStack* head = GetScopeStackListHead())
        FormatAllScopeStacks(head, g_report.scopeText);
    else
        g_report.scopeText[0] = 0;
    CRASH_LOG("All thread scopes:\n%s\n", g_report.scopeText);

    CRASH_LOG("Registers:\r\n");
    CRASH_LOG("RAX=%016llx CS=%08x RIP=%016llx EFLAGS=%08x\r\n", static_cast<unsigned long long>(context.rax), context.cs,
              static_cast<unsigned long long>(context.rip), context.eflags);
    CRASH_LOG("RBX=%016llx SS=%08x RSP=%016llx RBP=%016llx\r\n", static_cast<unsigned long long>(context.rbx), context.ss,
              static_cast<unsigned long long>(context.rsp), static_cast<unsigned long long>(context.rbp));
    CRASH_LOG("RCX=%016llx DS=%08x RSI=%016llx FS=%04x\r\n", static_cast<unsigned long long>(context.rcx), context.ds,
              static_cast<unsigned long long>(context.rsi), context.fs);
    CRASH_LOG("RDX=%016llx ES=%08x RDI=%016llx GS=%04x\r\n", static_cast<unsigned long long>(context.rdx), context.es,
              static_cast<unsigned long long>(context.rdi), context.gs);
    CRASH_LOG("R8=%016llx  R9=%016llx  R10=%016llx R11=%016llx\r\n", static_cast<unsigned long long>(context.r8),
              static_cast<unsigned long long>(context.r9), static_cast<unsigned long long>(context.r10),
              static_cast<unsigned long long>(context.r11));
    CRASH_LOG("R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", static_cast<unsigned long long>(context.r12),
              static_cast<unsigned long long>(context.r13), static_cast<unsigned long long>(context.r14),
              static_cast<unsigned long long>(context.r15));
    CRASH_LOG("\r\n");

    // A fault while reading the stack, as with an rsp pointing at unmapped memory, ends only this
    // step.
    if (!RunGuarded(StackStep, nullptr))
        CRASH_LOG("Error dumping stack!!!\r\n");

    CRASH_LOG("\r\n");
    CRASH_LOG("Modules:\r\n");
    uint32_t found = 0;
    // At most kMaxModules bases are stored, and the loop below caps found again.
    const Platform::RegionListResult listed = Platform::ListLoadedModules(g_report.modules, kMaxModules, &found);
    if (listed == Platform::RegionListResult::OpenFailed) {
        CRASH_LOG("Error opening process!!!\r\n");
    } else if (listed == Platform::RegionListResult::ReadFailed) {
        CRASH_LOG("Error enumerating process modules!!!\r\n");
    } else {
        for (uint32_t i = 0; i < found && i < kMaxModules; ++i)
            LogModuleInfo(g_report.modules[i]);
    }

    if (!RunGuarded(GossipStep, nullptr))
        CRASH_LOG("\t\tGossips print crashed\r\n\r\n");

    Platform::MemoryStatus memory;
    Platform::GetMemoryStatus(&memory);
    CRASH_LOG("\r\nAvailable memory:");
    // Byte counts are shifted by 20 into megabytes: 3,221,225,472 bytes shows as 3072 MB.
    CRASH_LOG("\tphysical: %u MB", static_cast<uint32_t>(memory.availablePhysical >> 20));
    CRASH_LOG("\tvirtual:  %u MB", static_cast<uint32_t>(memory.availableVirtual >> 20));
    CRASH_LOG("\tpagefile: %u MB", static_cast<uint32_t>(memory.availablePageFile >> 20));

    if (g_report.mapLoaded)
        UnloadMapFile();
}
