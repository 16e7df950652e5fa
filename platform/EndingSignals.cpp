#include "platform/EndingSignals.h"

#include "platform/FaultSignals.h"
#include "platform/PendingOutputs.h"
#include "platform/SignalDefault.h"

#include <csignal>

namespace Platform {

namespace {

// The signals whose default action is to be ignored, or to stop the process: they end nothing.
bool EndsNothingByDefault(int signal)
{
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return true;
    default: return false;
    }
}

// Signals that end the process but are another handler's (the crash handling's faults), or
// none's.
bool TakenElsewhere(int signal)
{
    switch (signal) {
    case SIGKILL:  // cannot be caught
    case SIGPIPE:  // ignored: a reader that has gone fails a write
    case SIGXFSZ:  // ignored: a write past the size limit fails
        return true;
    default: return IsFaultSignal(signal);
    }
}

template <class Visit>
void ForEachEndingSignal(Visit visit)
{
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (IsEndingSignal(signal))
            visit(signal);
}

void OnEndingSignal(int signal)
{
    DiscardPendingOutputs();
    RestoreDefaultSignalAction(signal);
    raise(signal);
}

} // namespace

bool IsEndingSignal(int signal)
{
    if (signal < 1 || signal > SIGRTMAX || EndsNothingByDefault(signal) || TakenElsewhere(signal))
        return false;
    // Between the system's first real-time signal and the C library's SIGRTMIN lie those the
    // library keeps for its threads.
    return signal < __SIGRTMIN || signal >= SIGRTMIN;
}

void InstallEndingSignalHandlers()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action{};
    action.sa_handler = OnEndingSignal;
    // While one handler discards, the others wait: the first signal decides how the run ends.
    sigemptyset(&action.sa_mask);
    ForEachEndingSignal([&](int signal) { sigaddset(&action.sa_mask, signal); });
    ForEachEndingSignal([&](int signal) {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            sigaction(signal, &action, nullptr);
    });
}

} // namespace Platform
