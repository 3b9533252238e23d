// The harness's sound server as tests stop and start it: its process id from
// MORVEL_PULSE_PID_FILE and its start script MORVEL_PULSE_START (see
// scripts/harness.sh). Only that server is ever signalled.
#pragma once

#include <chrono>
#include <sys/types.h>

// The running server's process id, or -1 outside the harness.
pid_t SoundServerPid();

// Sends the signal to the server and waits until it has gone; false when it
// is still there when the time runs out.
bool StopSoundServer(int signal, std::chrono::milliseconds limit);

// Starts the server again on the same socket and returns once it answers;
// false when it does not.
bool StartSoundServer();

// True while the server runs (a process that has ended counts as gone, even
// before anything reaps it).
bool SoundServerRunning();

// Keeps the suite's sound: a server stopped in a test is started again when the
// test's scope ends, however it ends.
class TSoundServerGuard {
public:
    TSoundServerGuard() = default;
    ~TSoundServerGuard();
    TSoundServerGuard(const TSoundServerGuard&) = delete;
    TSoundServerGuard& operator=(const TSoundServerGuard&) = delete;
};
