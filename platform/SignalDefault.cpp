/*
 * Sets a signal back to its default action and unblocks it, so the signal, raised again, takes its
 * default course.
 */
#include "platform/SignalDefault.h"

#include <csignal>
#include <pthread.h>

namespace Platform {

void RestoreDefaultSignalAction(int signal)
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Inside a handler the handled signal is normally blocked, so without this a repeated raise
    // would stay pending.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace Platform
