/*
 * Tests the program entry path: RunProgram calls each start-up callback, then ConverterMain unless
 * the exit status is already nonzero, then each shutdown callback. ProgramEntry stores the
 * arguments and names its thread. It runs that sequence through the guarded runner when one is set
 * and no debugger is attached. ConverterMain is a test double that records in the g_ globals how
 * often it ran and what arguments it saw, and it can leave a status. Callback lists, exit status
 * and these globals are process-wide, so ResetRun clears them around every fixture test; cases
 * that depend on tracing or on process exit run in forked or death-test children.
 */
#include "core/ProgramEntry.h"

#include "platform/Debugger.h"
#include "platform/Thread.h"

#include <cstdio>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What the test double of the converter sees and does.
int g_converterCalls = 0;
// When nonzero, the converter double sets this as the exit status, as a failed conversion would.
int32_t g_statusToLeave = 0;
// -1 and null mark that the converter never ran.
int32_t g_argcSeen = -1;
char** g_argvSeen = nullptr;
std::vector<std::string> g_trace;

void ResetRun()
{
    g_converterCalls = 0;
    g_statusToLeave = 0;
    g_argcSeen = -1;
    g_argvSeen = nullptr;
    g_trace.clear();
    SetExitStatus(0);
    // Assigning default-constructed lists empties them, so callbacks from one test never run in
    // another.
    StartupCallbacks() = ProgramCallbackList();
    ShutdownCallbacks() = ProgramCallbackList();
}

// Stores f at index count and then increments count, with no check against kCapacity.
void Append(ProgramCallbackList& list, ProgramCallback f) { list.functions[list.count++] = f; }

struct ProgramEntryTest : testing::Test {
    // Resetting after each test as well leaves clean state for the non-fixture tests below, which
    // share the same globals.
    void SetUp() override { ResetRun(); }
    void TearDown() override { ResetRun(); }
};

} // namespace

// Defined outside the anonymous namespace so that it has external linkage and is the ConverterMain
// that RunProgram calls.
void ConverterMain()
{
    ++g_converterCalls;
    g_argcSeen = GetArgumentCount();
    g_argvSeen = GetArgumentList();
    g_trace.push_back("converter");
    if (g_statusToLeave != 0)
        SetExitStatus(g_statusToLeave);
}

namespace {

TEST_F(ProgramEntryTest, EmptyListsCallConverterOnce)
{
    RunProgram();
    EXPECT_EQ(g_converterCalls, 1);
    EXPECT_EQ(GetExitStatus(), 0);
}

TEST_F(ProgramEntryTest, CallbacksRunInOrderAroundTheConverter)
{
    Append(StartupCallbacks(), [] { g_trace.push_back("start1"); });
    Append(StartupCallbacks(), [] { g_trace.push_back("start2"); });
    Append(ShutdownCallbacks(), [] { g_trace.push_back("stop1"); });
    Append(ShutdownCallbacks(), [] { g_trace.push_back("stop2"); });
    RunProgram();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"start1", "start2", "converter", "stop1", "stop2"}));
}

TEST_F(ProgramEntryTest, CountIsReadAgainBeforeEachCall)
{
    // The first start-up callback appends a second one, which must still run.
    Append(StartupCallbacks(), [] {
        g_trace.push_back("first");
        // Appends while RunProgram is walking the list; "added" running before "converter" shows
        // the loop rereads count at each step.
        Append(StartupCallbacks(), [] { g_trace.push_back("added"); });
    });
    RunProgram();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"first", "added", "converter"}));
}

TEST_F(ProgramEntryTest, NonzeroStatusBeforeTheRunSkipsConverterButNotShutdown)
{
    // Status 1 from a start-up callback skips the converter, but shutdown still runs and the
    // status survives to the end.
    Append(StartupCallbacks(), [] { SetExitStatus(1); });
    Append(ShutdownCallbacks(), [] { g_trace.push_back("stop"); });
    RunProgram();
    EXPECT_EQ(g_converterCalls, 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(GetExitStatus(), 1);
}

TEST_F(ProgramEntryTest, CallbacksBeyondCapacityAreNotCalled)
{
    for (int32_t i = 0; i < ProgramCallbackList::kCapacity; ++i)
        Append(ShutdownCallbacks(), [] { g_trace.push_back("stop"); });
    // Claims five entries past capacity; RunProgram stops at kCapacity, so the trace holds the
    // converter plus kCapacity stops.
    ShutdownCallbacks().count = ProgramCallbackList::kCapacity + 5;
    RunProgram();
    EXPECT_EQ(g_trace.size(), 1u + ProgramCallbackList::kCapacity);
}

// ProgramEntry renames its thread, so it runs on a thread of its own here.
TEST_F(ProgramEntryTest, EntryKeepsArgumentsNamesThreadAndReturnsStatus)
{
    // Both statuses are tried so that the return value is shown to come from the exit status, not
    // from a constant.
    for (int32_t status : {0, 1}) {
        ResetRun();
        g_statusToLeave = status;
        char arg0[] = "texmill";
        char arg1[] = "in.png";
        char* argv[] = {arg0, arg1, nullptr};
        int32_t result = -100;
        char name[32] = {};
        std::thread t([&] {
            // envp is passed as null; the thread name is read on the same thread, after
            // ProgramEntry returns.
            result = ProgramEntry(2, argv, nullptr);
            Platform::GetThreadName(Platform::CurrentThreadId(), name, sizeof name);
        });
        t.join();
        EXPECT_EQ(result, status);
        EXPECT_EQ(g_converterCalls, 1);
        EXPECT_EQ(g_argcSeen, 2);
        EXPECT_EQ(g_argvSeen, argv);  // kept by pointer, not copied
        EXPECT_STREQ(name, "Main");
    }
}

// Untraced, the entry hands the body to the installed crash wrapper, which must run it once;
// traced, the body runs directly. Each case runs in a child so that "traced" can be real.
TEST_F(ProgramEntryTest, EntryRunsTheBodyThroughTheGuardedRunnerUnlessTraced)
{
    for (bool traced : {false, true}) {
        // Forking gives each case its own process, so PTRACE_TRACEME can make the parent a real
        // tracer; exit code 3 marks a system that forbids tracing.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(3);
            // Static so that the capture-less lambda can reach it.
            static int runnerCalls = 0;
            SetGuardedRunner([] {
                ++runnerCalls;
                RunProgram();
            });
            char arg0[] = "texmill";
            char* argv[] = {arg0, nullptr};
            g_statusToLeave = 1;
            // Untraced, the runner runs once and the child exits 11; traced, ProgramEntry calls
            // the body directly, the runner count stays 0 and the child exits 10.
            int32_t status = ProgramEntry(1, argv, nullptr);
            SetGuardedRunner(nullptr);
            // 10 + runner calls when the body ran once with the right status.
            _exit(status == 1 && g_converterCalls == 1 ? 10 + runnerCalls : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "tracing is not permitted here";
        EXPECT_EQ(WEXITSTATUS(status), traced ? 10 : 11) << (traced ? "traced" : "untraced");
    }
}

TEST_F(ProgramEntryTest, WithoutGuardedRunnerTheBodyRunsDirectly)
{
    ASSERT_EQ(GetGuardedRunner(), nullptr);
    char arg0[] = "texmill";
    char* argv[] = {arg0, nullptr};
    int32_t result = -100;
    // Runs on its own thread because ProgramEntry renames the thread it runs on; with no runner,
    // the status 0 left by the converter comes back directly.
    std::thread t([&] { result = ProgramEntry(1, argv, nullptr); });
    t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_converterCalls, 1);
}

TEST(SetMainThreadName, NamesTheCallingThread)
{
    bool named = false;
    bool otherNamed = true;
    char name[32] = {};
    uint32_t mainId = Platform::CurrentThreadId();
    std::thread t([&] {
        // The worker is named first, so reading "Main" afterwards proves SetMainThreadName renamed
        // it.
        Platform::SetCurrentThreadName("worker");
        otherNamed = SetMainThreadName(mainId);  // another thread: refused
        named = SetMainThreadName(Platform::CurrentThreadId());
        Platform::GetThreadName(Platform::CurrentThreadId(), name, sizeof name);
    });
    t.join();
    EXPECT_FALSE(otherNamed);
    EXPECT_TRUE(named);
    EXPECT_STREQ(name, "Main");
}

TEST(ExitAfterCrashDeathTest, RunsShutdownListThenExitsWithMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ResetRun();
    Append(ShutdownCallbacks(), [] { std::fputs("shutdown one\n", stderr); });
    Append(ShutdownCallbacks(), [] { std::fputs("shutdown two\n", stderr); });
    // Shutdown callbacks run in order before the exit; a status of -1 shows up as 255 because only
    // the low 8 bits of an exit code reach the parent, and the stderr argument is matched as a
    // regular expression covering both lines.
    EXPECT_EXIT(ExitAfterCrash(), testing::ExitedWithCode(255), "shutdown one\nshutdown two\n");
    ResetRun();
}

TEST(Debugger, NotAttachedUnlessTraced)
{
    // A child traced by its parent sees a tracer; the same child untraced sees none.
    for (bool traced : {false, true}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(3);
            // The child exits 1 when it detects a debugger and 0 otherwise, so the parent reads
            // the answer from the exit code.
            _exit(Platform::IsDebuggerAttached() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "tracing is not permitted here";
        EXPECT_EQ(WEXITSTATUS(status), traced ? 1 : 0) << (traced ? "traced" : "untraced");
    }
}

} // namespace
