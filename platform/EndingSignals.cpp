#include "platform/EndingSignals.h"

#include "platform/PendingOutputs.h"
#include "platform/SignalDefault.h"

#include <csignal>

namespace Platform {

namespace {

const int kNamedSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                             SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

template <class Visit>
void ForEachEndingSignal(Visit visit)
{
    for (int signal : kNamedSignals)
        visit(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        visit(signal);
}

void OnEndingSignal(int signal)
{
    DiscardPendingOutputs();
    RestoreDefaultSignalAction(signal);
    raise(signal);
}

} // namespace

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
