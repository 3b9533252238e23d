// Tests of the stop signals, each in a child process of its own: SIGINT and SIGTERM
// only note themselves, and EndWithSignal then ends the process with that signal.
#include "uStopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child; returns its wait status.
template <typename TBody>
int InChild(TBody body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(StopSignals, ASignalIsNotedAndEndsTheProcessOnlyWhenAskedTo)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const int status = InChild([signal] {
            InstallStopSignals();
            if (StopRequested() || StopSignal() != 0)
                _exit(10);
            EndWithSignal();  // nothing caught: returns
            if (kill(getpid(), signal) != 0)
                _exit(11);
            // Still running, the signal noted.
            if (!StopRequested() || StopSignal() != signal)
                _exit(12);
            EndWithSignal();
            _exit(13);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

TEST(StopSignals, EndWithSignalWorksWhileTheSignalIsBlocked)
{
    const int status = InChild([] {
        InstallStopSignals();
        raise(SIGTERM);
        // The capture's threads may have the signal blocked when it ends.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        EndWithSignal();
        _exit(13);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
