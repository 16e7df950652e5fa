#include "crash/CrashWrapper.h"

#include <atomic>
#include <unistd.h>

#include "core/LogChannelSink.h"
#include "core/ProgramEntry.h"
#include "crash/CrashGuard.h"
#include "crash/CrashMarkers.h"
#include "crash/CrashReport.h"
#include "crash/CrashState.h"
#include "fs/MountTable.h"
#include "platform/Debugger.h"
#include "platform/FaultSignals.h"
#include "platform/PendingOutputs.h"
#include "platform/Thread.h"

namespace {

constexpr int kCrashExitStatus = 255;  // -1 as a process status

DebuggerDetector g_debuggerDetector = nullptr;
bool g_crashHandled = false;
std::atomic<uint32_t> g_guardedThread{0};
std::atomic<bool> g_handling{false};

// The fault as the handling sees it; static so that the handler's stack stays small.
CrashExceptionRecord g_record;
CrashContext g_context;
CrashPointers g_pointers;

void DiscardStep(void*) { Platform::DiscardPendingOutputs(); }
void ReportStep(void* pointers) { WriteCrashReport(static_cast<const CrashPointers*>(pointers)); }
void DoneStep(void*) { Debug::Done(); }
void CrashFilesStep(void*) { ProcessCrashFiles(); }
void UnmountStep(void*) { FS::UnmountAll(); }
void ExitStep(void*) { ExitAfterCrash(); }

void OnFaultSignal(int signal, siginfo_t* info, void* ucontext)
{
    if (Platform::CurrentThreadId() != g_guardedThread.load(std::memory_order_acquire)) {
        // Not ours to handle: the fault takes the course it would have taken without us, which
        // normally ends the process, so the run's unfinished outputs go first.
        Platform::DiscardPendingOutputs();
        Platform::PassFaultToPreviousAction(signal, info, ucontext);
        return;
    }
    // A fault inside a guarded crash-time step ends only that step.
    JumpToInnermostGuard();
    // Anywhere else while the crash is handled: no second report, no recursion.
    if (g_handling.exchange(true, std::memory_order_acq_rel))
        _exit(kCrashExitStatus);
    FillCrashPointers(signal, info, ucontext, &g_record, &g_context);
    g_pointers.record = &g_record;
    g_pointers.context = &g_context;
    CrashExceptionFilter(&g_pointers);
    // HandleCrash returned: the exit itself failed. The crash still ends the run with -1,
    // never with the status of a run that did not finish.
    _exit(kCrashExitStatus);
}

bool DebuggerAttached() { return g_debuggerDetector ? g_debuggerDetector() : Platform::IsDebuggerAttached(); }

} // namespace

void SetDebuggerDetector(DebuggerDetector detector) { g_debuggerDetector = detector; }

bool IsCrashHandled() { return g_crashHandled; }

int32_t CrashExceptionFilter(const CrashPointers* pointers)
{
    HandleCrash(pointers);
    return 1;
}

void HandleCrash(const CrashPointers* pointers)
{
    CriticalSection& lock = CrashLock();
    lock.Lock();
    if (g_crashHandled) {
        lock.Unlock();
        return;
    }
    g_crashHandled = true;
    // The run will not finish its outputs: a partial one must not pass for fresh.
    RunGuarded(DiscardStep, nullptr);
    RunGuarded(ReportStep, const_cast<CrashPointers*>(pointers));
    RunGuarded(DoneStep, nullptr);
    RunGuarded(CrashFilesStep, nullptr);
    RunGuarded(UnmountStep, nullptr);
    lock.Unlock();
    RunGuarded(ExitStep, nullptr);
}

void RunMainGuarded()
{
    if (DebuggerAttached()) {
        RunProgram();
        return;
    }
    // What the handler would otherwise have to ask for while the process is in trouble.
    uint64_t low = 0, high = 0;
    SetCrashStackTop(Platform::GetThreadStackBounds(&low, &high) ? high : 0);
    PrepareCrashFiles();
    InitCrashReportState();

    const uint32_t previousThread = g_guardedThread.exchange(Platform::CurrentThreadId(), std::memory_order_acq_rel);
    const bool installed = Platform::InstallFaultHandlers(OnFaultSignal);
    RunProgram();
    if (installed)
        Platform::RestoreFaultHandlers();
    g_guardedThread.store(previousThread, std::memory_order_release);
}
