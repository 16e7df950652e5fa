// The crash wrapper end to end: each case runs the program entry in a forked child whose
// converter body faults, and checks the exit code and the report on standard error.
#include "core/ProgramEntry.h"
#include "core/SystemUtil.h"
#include "crash/CrashGuard.h"
#include "crash/CrashMarkers.h"
#include "crash/CrashState.h"
#include "crash/CrashWrapper.h"
#include "crash/MapFileSymbolizer.h"
#include "platform/Modules.h"
#include "platform/Thread.h"

#include "ChildProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

void (*g_body)() = nullptr;

} // namespace

// The converter of this test program: whatever the case asks for.
void ConverterMain()
{
    if (g_body)
        g_body();
}

namespace {

// Runs the whole entry, as the executable does, with body as the converter.
ChildResult RunProgramWith(void (*body)(), DebuggerDetector detector = [] { return false; })
{
    return RunInChild([=] {
        g_body = body;
        SetDebuggerDetector(detector);
        SetGuardedRunner(RunMainGuarded);
        char arg0[] = "texmill";
        char* argv[] = {arg0, nullptr};
        _exit(ProgramEntry(1, argv, nullptr));
    });
}

// Addresses in the unmapped first page, read at run time so that the compiler sees no constant.
volatile uintptr_t g_writeAddress = 0x10;
volatile uintptr_t g_readAddress = 0x28;
void WriteNear() { *reinterpret_cast<volatile int*>(g_writeAddress) = 1; }
void ReadNear() { (void)*reinterpret_cast<volatile int*>(g_readAddress); }

void DivideByZero()
{
    // In assembly, so that no sanitizer check comes before the processor's own.
    int value = 1;
    int zero = 0;
    __asm__ volatile("cltd\n\tidivl %1" : "+a"(value) : "r"(zero) : "edx");
}

// Points the stack pointer at unmapped memory, then touches it: the report's own stack dump
// faults there too.
void FaultWithBadStack()
{
    __asm__ volatile("movq $0x1000, %%rsp\n\tmovq (%%rsp), %%rax" ::: "rax", "memory");
}

int Recurse(int depth)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth == -1)  // never: the stack runs out long before
        return 0;
    return Recurse(depth + 1) + pad[0];
}
void OverflowStack() { Recurse(0); }

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Checks that the parts appear in this order.
void ExpectInOrder(const std::string& text, std::initializer_list<const char*> parts)
{
    size_t at = 0;
    for (const char* part : parts) {
        size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n--- report ---\n" << text;
        at = found + std::strlen(part);
    }
}

// A fault the wrapper leaves alone: the system's default action ends the child (under the
// address sanitizer, its own fault report and exit code 1 do, or SIGABRT when the sanitizer is
// told to abort on errors).
void ExpectUncaughtFault(const ChildResult& r)
{
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE((r.exited && r.exitCode == 1) || (!r.exited && r.signal == SIGABRT))
        << r.exitCode << " signal " << r.signal;
#else
    EXPECT_FALSE(r.exited) << r.exitCode;
    EXPECT_EQ(r.signal, SIGSEGV);
#endif
    EXPECT_EQ(r.stderrText.find("CRASH"), std::string::npos);
}

TEST(CrashWrapper, WriteFaultGivesReportAndExitCode255)
{
    ChildResult r = RunProgramWith(WriteNear);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.stderrText;
    EXPECT_EQ(r.exitCode, 255);
    ExpectInOrder(r.stderrText, {
        "\r\n =================[ CRASH ]=================\n",
        "Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n",
        "\t\tParseMap Done\r\n",
        "--------------------------------------------------------------\r\n",
        "-- Exception Information\r\n",
        // The thread's name: the child's thread id is the one its parent cached, so the name
        // may read as "<unknown>" here.
        "Thread:        \t",
        "\"\r\nModule:        \tcrash_tests\r\n",
        "Address:       \t00000033:",
        "Process:      \t",
        "Error:         \tAccess violation\r\n",
        "Details:       \tWrite to location 0x10\r\n",
        "\nScope:\t\n",
        "All thread scopes:\n\n",
        "Registers:\r\n",
        "RAX=", " CS=00000033 RIP=", " EFLAGS=",
        "RBX=", "RCX=", "RDX=", "R8=", "R12=",
        "Stack:\r\n",
        "\r\n\r\nCalls:\r\n",
        "COULDN'T FIND OR PARSE MAP FILE\r\n",
        "Modules:\r\n",
        "crash_tests, loaded at 0x",
        "Last 0 Gossips:\n",
        "\r\nAvailable memory:\n",
        "\tphysical: ", " MB\n",
        "\tvirtual:  ", " MB\n",
        "\tpagefile: ", " MB\n",
        "*** Debug::Done()\r\n",
        "Time (ms)\t",
    });
    EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
    // Without a map file there is no function line.
    EXPECT_EQ(r.stderrText.find("Function:"), std::string::npos);
}

TEST(CrashWrapper, MapFileNamesTheFaultingFunction)
{
    char name[] = "/tmp/crash_wrapper_mapXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string mapPath = name;
    ChildResult r = RunInChild([&] {
        // A map whose preferred base is 0x140000000, listing WriteNear where this program has it.
        const uint64_t offset = reinterpret_cast<uint64_t>(&WriteNear) - Platform::GetProgramBase();
        FILE* f = std::fopen(mapPath.c_str(), "w");
        std::fprintf(f,
                     "  Address         Publics by Value              Rva+Base               Lib:Object\n\n"
                     " 0000:00000000       __ImageBase                0000000140000000     <linker-defined>\n"
                     " 0001:00000000       ?WriteNear@@YAXXZ          %016llx f   test.obj\n"
                     " 0001:00000000       zzEnd                      %016llx f   test.obj\n\n",
                     static_cast<unsigned long long>(0x140000000ull + offset),
                     static_cast<unsigned long long>(0x140000000ull + offset + 0x1000));
        std::fclose(f);
        std::snprintf(MapFilePath(), kMapPathSize, "%s", mapPath.c_str());
        g_body = WriteNear;
        SetDebuggerDetector([] { return false; });
        RunMainGuarded();
        _exit(7);
    });
    std::remove(mapPath.c_str());
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 255);
    ExpectInOrder(r.stderrText, {"\t\tParseMap Done\r\n", "Function:      \tWriteNear\r\n", "Calls:\r\n",
                                 " WriteNear+0x00", " (test.obj) --> exception fired here.\r\n", "Modules:\r\n"});
    EXPECT_EQ(r.stderrText.find("COULDN'T FIND"), std::string::npos);
}

TEST(CrashWrapper, ReadFaultAndOtherExceptionsAreNamed)
{
    struct Case {
        void (*body)();
        const char* error;
    };
    const Case cases[] = {
        {ReadNear, "Error:         \tAccess violation\r\nDetails:       \tRead from location 0x28\r\n"},
        {DivideByZero, "Error:         \tInteger divide by zero\r\n\n"},
        {[] { std::abort(); }, "Error:         \tUnknown exception\r\n\n"},
        {[] { raise(SIGILL); }, "Error:         \tIllegal instruction\r\n"},
    };
    for (const Case& c : cases) {
        ChildResult r = RunProgramWith(c.body);
        ASSERT_TRUE(r.exited) << c.error << " signal " << r.signal;
        EXPECT_EQ(r.exitCode, 255) << c.error;
        EXPECT_NE(r.stderrText.find(c.error), std::string::npos) << c.error << "\n" << r.stderrText;
        EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
    }
}

TEST(CrashWrapper, StackOverflowIsReportedFromTheAlternateStack)
{
    ChildResult r = RunProgramWith(OverflowStack);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.stderrText.find("Error:         \tStack overflow\r\n"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("*** Debug::Done()"), std::string::npos);
}

TEST(CrashWrapper, FaultInsideTheReportEndsOnlyThatPart)
{
    ChildResult r = RunProgramWith(FaultWithBadStack);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.stderrText;
    EXPECT_EQ(r.exitCode, 255);
    ExpectInOrder(r.stderrText, {"Registers:\r\n", "Stack:\r\n", "Error dumping stack!!!\r\n", "Modules:\r\n",
                                 "Last 0 Gossips:\n", "Available memory:", "*** Debug::Done()\r\n"});
    EXPECT_EQ(r.stderrText.find("Calls:"), std::string::npos);
    EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
}

TEST(CrashWrapper, FaultWhileExitingAfterTheCrashEndsWith255WithoutASecondReport)
{
    ChildResult r = RunInChild([] {
        g_body = WriteNear;
        SetDebuggerDetector([] { return false; });
        ShutdownCallbacks().functions[ShutdownCallbacks().count++] = [] {
            std::fputs("shutdown ran\n", stderr);
            WriteNear();
        };
        _exit(([] {
            RunMainGuarded();
            return 7;  // never: the crash ends the process
        })());
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
    ExpectInOrder(r.stderrText, {"*** Debug::Done()", "shutdown ran\n"});
}

TEST(CrashWrapper, AFaultingCrashHandlerStopsTheHandlersButNotTheExit)
{
    char folder[] = "/tmp/crash_handlersXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string dump = dir + "/app.dmp";
    const std::string report = dir + "/report.txt";
    std::fclose(std::fopen(dump.c_str(), "w"));
    ChildResult r = RunInChild([&] {
        g_body = WriteNear;
        SetDebuggerDetector([] { return false; });
        CrashReportState& state = GetCrashReportState();
        std::snprintf(state.latestCrashFolder, sizeof state.latestCrashFolder, "%s/", dir.c_str());
        std::snprintf(state.dumpPath, sizeof state.dumpPath, "%s", dump.c_str());
        std::snprintf(state.reportPath, sizeof state.reportPath, "%s", report.c_str());
        InitCrashReportState();
        // Sorts before "CreateCrashLog", so the fault keeps that one from running.
        RegisterCrashHandler("AFaulting", [](CrashReportState*) -> int32_t {
            WriteNear();
            return 0;
        });
        RunMainGuarded();
        _exit(7);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
    char text[256] = {};
    FILE* f = std::fopen(report.c_str(), "r");
    ASSERT_NE(f, nullptr);
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const std::string reportText(text, n);
    EXPECT_EQ(reportText.rfind("CrashReport time ", 0), 0u) << reportText;
    EXPECT_NE(reportText.find(". LocalLog no. Handlers:\n"), std::string::npos) << reportText;
    EXPECT_EQ(reportText.find("crashlog"), std::string::npos) << reportText;
    // No handler pending: the dump went with the markers.
    EXPECT_NE(access(dump.c_str(), F_OK), 0);
    std::remove(report.c_str());
    EXPECT_EQ(rmdir(folder), 0);
}

TEST(CrashWrapper, WithADebuggerTheFaultIsNotCaught)
{
    ChildResult r = RunProgramWith(WriteNear, [] { return true; });
    ExpectUncaughtFault(r);
}

TEST(CrashWrapper, AFaultOnAnotherThreadKeepsItsDefaultAction)
{
    ChildResult r = RunProgramWith([] { std::thread(WriteNear).join(); });
    ExpectUncaughtFault(r);
}

TEST(CrashWrapper, NormalRunReturnsItsStatusAndPutsTheHandlersBack)
{
    ChildResult r = RunInChild([] {
        struct sigaction before{};
        sigaction(SIGSEGV, nullptr, &before);
        g_body = [] { SetExitStatus(1); };
        SetDebuggerDetector([] { return false; });
        SetGuardedRunner(RunMainGuarded);
        char arg0[] = "texmill";
        char* argv[] = {arg0, nullptr};
        const int32_t status = ProgramEntry(1, argv, nullptr);
        struct sigaction after{};
        sigaction(SIGSEGV, nullptr, &after);
        _exit(status == 1 && after.sa_handler == before.sa_handler && !IsCrashHandled() ? 0 : 9);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "");
}

TEST(CrashWrapper, GuardInsideTheWrapperEndsOnlyTheGuardedStep)
{
    ChildResult r = RunProgramWith([] {
        const bool finished = RunGuarded([](void*) { WriteNear(); }, nullptr);
        const bool clean = RunGuarded([](void*) {}, nullptr);
        std::fprintf(stderr, "finished=%d clean=%d depth=%d\n", finished, clean, GuardDepth());
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "finished=0 clean=1 depth=0\n");
}

TEST(HandleCrash, SecondCallReturnsAtOnce)
{
    // A crash handler asks for the crash to be handled again, from inside the first handling.
    char folder[] = "/tmp/crash_secondXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dump = std::string(folder) + "/app.dmp";
    std::fclose(std::fopen(dump.c_str(), "w"));
    ChildResult r = RunInChild([&] {
        g_body = WriteNear;
        SetDebuggerDetector([] { return false; });
        CrashReportState& state = GetCrashReportState();
        std::snprintf(state.latestCrashFolder, sizeof state.latestCrashFolder, "%s/", folder);
        std::snprintf(state.dumpPath, sizeof state.dumpPath, "%s", dump.c_str());
        // The dump's copy goes to the crash folder, which would otherwise be the working one.
        std::snprintf(CrashFolder(), kCrashPathSize, "%s", folder);
        RegisterCrashHandler("Again", [](CrashReportState*) -> int32_t {
            CrashExceptionRecord record;
            CrashContext context;
            CrashPointers pointers{&record, &context};
            HandleCrash(&pointers);
            std::fputs("second call returned\n", stderr);
            return 0;
        });
        RunMainGuarded();
        _exit(7);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(CountOf(r.stderrText, "[ CRASH ]"), 1u);
    ExpectInOrder(r.stderrText, {"*** Debug::Done()", "second call returned\n"});
    std::remove(dump.c_str());
    std::remove((std::string(folder) + "/crashlog.sent").c_str());
    std::remove((std::string(folder) + "/" + GetUserNameUtf8() + "-.dmp").c_str());
    rmdir(folder);
}

} // namespace
