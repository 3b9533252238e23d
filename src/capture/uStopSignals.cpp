// uStopSignals: the handlers write one lock-free atomic and nothing else, which
// is all a signal handler may safely do.
#include "uStopSignals.h"

#include "uInterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<int> CaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The handler: notes which signal came.
void NoteSignal(int signal)
{
    CaughtSignal.store(signal, std::memory_order_relaxed);
}

} // namespace

void InstallStopSignals()
{
    CaughtSignal.store(0);
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls in the GL and the libraries resume; the capture
    // notices the flag between frames.
    action.sa_flags = SA_RESTART;
    // The signals that end a program from outside, SIGPIPE among them: once noted
    // rather than fatal, a write to a pipe nobody reads fails with EPIPE and the
    // capture stops at the next frame like any other.
    for (const int signal : InterruptSignals) {
        // A signal its starter meant us not to see is left as it was.
        struct sigaction found {};
        if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

bool StopRequested()
{
    return CaughtSignal.load(std::memory_order_relaxed) != 0;
}

int StopSignal()
{
    return CaughtSignal.load(std::memory_order_relaxed);
}

void EndWithSignal()
{
    const int signal = StopSignal();
    if (signal == 0)
        return;
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    // Only reached if the signal could not end the process.
    _exit(128 + signal);
}
