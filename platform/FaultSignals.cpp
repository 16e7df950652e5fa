/*
 * Installs one SA_SIGINFO handler for five fault signals, run on a static 512 KiB alternate stack.
 * Each previous action and the previous alternate stack are kept in file-scope state, with the
 * actions in an array indexed like kSignals. Restore and PassFaultToPreviousAction read them from
 * there, and g_installed tells whether they hold anything.
 */
#include "platform/FaultSignals.h"

#include "platform/SignalDefault.h"

#include <pthread.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Room for the crash handling, which formats, reads files and runs the exit-time destructors.
constexpr size_t kAltStackSize = 512 * 1024;
alignas(64) char g_altStack[kAltStackSize];

struct sigaction g_previous[kSignalCount];
stack_t g_previousStack;
bool g_installed = false;

} // namespace

bool IsFaultSignal(int signal)
{
    for (int fault : kSignals)
        if (fault == signal)
            return true;
    return false;
}

bool InstallFaultHandlers(FaultHandler handler)
{
    // Restoring first stops g_previous from capturing this module's own handler on a second
    // install.
    if (g_installed)
        RestoreFaultHandlers();
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &g_previousStack) != 0)
        return false;
    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            // On a failure part way, the signals already set get their old actions back, and the
            // old stack too, so a false result leaves the actions as they were.
            while (i-- > 0)
                sigaction(kSignals[i], &g_previous[i], nullptr);
            sigaltstack(&g_previousStack, nullptr);
            return false;
        }
    }
    g_installed = true;
    return true;
}

void RestoreFaultHandlers()
{
    if (!g_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaltstack(&g_previousStack, nullptr);
    g_installed = false;
}

void PassFaultToPreviousAction(int signal, siginfo_t* info, void* ucontext)
{
    for (int i = 0; i < kSignalCount; ++i) {
        // Before an install or after a restore nothing is kept, so the default action is used.
        if (kSignals[i] != signal || !g_installed)
            continue;
        const struct sigaction& previous = g_previous[i];
        // With SA_SIGINFO the previous handler is sa_sigaction; otherwise SIG_DFL and SIG_IGN fall
        // through to the default.
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signal, info, ucontext);
                return;
            }
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    RestoreDefaultSignalAction(signal);
    // An si_code above zero marks a fault caused by an instruction, which repeats under the
    // default action when the handler returns. A signal sent by a process has si_code zero or
    // below and must be raised again.
    if (!info || info->si_code <= 0)
        raise(signal);
}

bool GetThreadStackBounds(uint64_t* low, uint64_t* high)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* address = nullptr;
    size_t size = 0;
    bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return false;
    *low = reinterpret_cast<uint64_t>(address);
    *high = *low + size;
    return true;
}

} // namespace Platform
