// Which signals a run takes as ending it, checked against the system's own table of default
// actions (signal(7)): every signal whose default ends the process and that can be caught, the
// real-time ones included, except the faults and abort (the crash handling's) and the two a run
// ignores (a closed pipe, the file-size limit); none whose default is to be ignored or to stop,
// and none the C library keeps between the standard signals and SIGRTMIN.
#include "platform/EndingSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>

TEST(EndingSignals, EveryCatchableSignalThatEndsAProcess)
{
    const std::set<int> ending = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int signal = 0; signal <= SIGRTMAX + 1; ++signal) {
        SCOPED_TRACE(testing::Message() << signal << " " << (signal < 32 ? strsignal(signal) : "real-time"));
        const bool expected = ending.count(signal) != 0 || (signal >= SIGRTMIN && signal <= SIGRTMAX);
        EXPECT_EQ(Platform::IsEndingSignal(signal), expected);
    }
}
