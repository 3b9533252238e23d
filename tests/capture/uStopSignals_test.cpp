// Tests of the stop signals, each in a child process of its own: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE only note themselves, and EndWithSignal then ends the
// process with that signal; a signal ignored beforehand stays ignored.
#include "uStopSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// In the child: where SaySurvived tells the parent that a signal did not end it.
int SurvivedFd = -1;

// Tells the parent that the child is still running after its signal: a signal
// that ended the process at once would end it by that signal too.
void SaySurvived()
{
    (void)!write(SurvivedFd, "s", 1);
}

// How a child ended: its wait status, and whether it said it survived its signal.
struct TChildEnd {
    int Status = 0;
    bool Survived = false;
};

// Runs body in a child and waits for its end.
template <typename TBody>
TChildEnd InChild(TBody body)
{
    int said[2];
    if (pipe(said) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        SurvivedFd = said[1];
        // SIGQUIT's default action dumps core: not into the test's directory.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(0);
    }
    close(said[1]);
    TChildEnd end;
    waitpid(child, &end.Status, 0);
    char mark = 0;
    end.Survived = read(said[0], &mark, 1) == 1;
    close(said[0]);
    return end;
}

TEST(StopSignals, ASignalIsNotedAndEndsTheProcessOnlyWhenAskedTo)
{
    for (const int signal : StopSignals) {
        SCOPED_TRACE(signal);
        const TChildEnd end = InChild([signal] {
            InstallStopSignals();
            if (StopRequested() || StopSignal() != 0)
                _exit(10);
            EndWithSignal();  // nothing caught: returns
            if (kill(getpid(), signal) != 0)
                _exit(11);
            // Still running, the signal noted.
            if (!StopRequested() || StopSignal() != signal)
                _exit(12);
            SaySurvived();
            EndWithSignal();
            _exit(13);
        });
        EXPECT_TRUE(end.Survived) << "the signal ended the process before it was noted";
        ASSERT_TRUE(WIFSIGNALED(end.Status))
            << "exit status " << (WIFEXITED(end.Status) ? WEXITSTATUS(end.Status) : -1);
        EXPECT_EQ(WTERMSIG(end.Status), signal);
    }
}

TEST(StopSignals, AWriteIntoAPipeWithoutReaderFailsAndIsNotedAsSigpipe)
{
    const TChildEnd end = InChild([] {
        InstallStopSignals();
        int ends[2];
        if (pipe(ends) != 0)
            _exit(10);
        close(ends[0]);
        // The write gets its error instead of ending the process.
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE)
            _exit(11);
        if (StopSignal() != SIGPIPE)
            _exit(12);
        SaySurvived();
        EndWithSignal();
        _exit(13);
    });
    EXPECT_TRUE(end.Survived) << "the write ended the process";
    ASSERT_TRUE(WIFSIGNALED(end.Status))
        << "exit status " << (WIFEXITED(end.Status) ? WEXITSTATUS(end.Status) : -1);
    EXPECT_EQ(WTERMSIG(end.Status), SIGPIPE);
}

TEST(StopSignals, ASignalIgnoredBeforehandStaysIgnored)
{
    for (const int signal : StopSignals) {
        SCOPED_TRACE(signal);
        const TChildEnd end = InChild([signal] {
            std::signal(signal, SIG_IGN);
            InstallStopSignals();
            struct sigaction found {};
            if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler != SIG_IGN)
                _exit(10);
            if (kill(getpid(), signal) != 0)
                _exit(11);
            if (StopRequested())
                _exit(12);
            // The other stop signals are still taken.
            const int other = signal == SIGTERM ? SIGINT : SIGTERM;
            kill(getpid(), other);
            if (StopSignal() != other)
                _exit(13);
            _exit(0);
        });
        ASSERT_TRUE(WIFEXITED(end.Status))
            << "ended by signal " << (WIFSIGNALED(end.Status) ? WTERMSIG(end.Status) : -1);
        EXPECT_EQ(WEXITSTATUS(end.Status), 0);
    }
}

TEST(StopSignals, EndWithSignalWorksWhileTheSignalIsBlocked)
{
    const TChildEnd end = InChild([] {
        InstallStopSignals();
        raise(SIGTERM);
        // The capture's threads may have the signal blocked when it ends.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        SaySurvived();
        EndWithSignal();
        _exit(13);
    });
    EXPECT_TRUE(end.Survived) << "the signal ended the process before it was noted";
    ASSERT_TRUE(WIFSIGNALED(end.Status));
    EXPECT_EQ(WTERMSIG(end.Status), SIGTERM);
}

} // namespace
