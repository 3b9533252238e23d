// The harness's sound server: stopped by its id, started by its script.
#include "TestSoundServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

// Controls the server through the process id in a file and a start script, both named by the
// environment. The id is read afresh at each query, so nothing is remembered between a stop and a
// start.
extern char** environ;

using namespace std::chrono_literals;

pid_t SoundServerPid()
{
    const char* file = std::getenv("MORVEL_PULSE_PID_FILE");
    if (file == nullptr)
        return -1;
    // A missing file leaves -1 and unreadable text gives 0; callers take both as no server.
    pid_t pid = -1;
    std::ifstream(file) >> pid;
    return pid;
}

bool SoundServerRunning()
{
    const pid_t pid = SoundServerPid();
    if (pid <= 0)
        return false;
    // The state is the first field after the command's name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The name may itself hold parentheses, so the last one counts: in "12 (a) b) S 1" the state
    // is S. Z marks a process ended but not yet reaped.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool StopSoundServer(int signal, std::chrono::milliseconds limit)
{
    const pid_t pid = SoundServerPid();
    // The id must be positive, since kill takes 0 and negative values for whole groups of
    // processes.
    if (pid <= 0 || kill(pid, signal) != 0)
        return false;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (!SoundServerRunning())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return !SoundServerRunning();
}

bool StartSoundServer()
{
    const char* script = std::getenv("MORVEL_PULSE_START");
    if (script == nullptr)
        return false;
    char* const argv[] = {const_cast<char*>(script), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, script, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    // This waits for the script, whose exit status decides the result.
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TSoundServerGuard::~TSoundServerGuard()
{
    if (!SoundServerRunning())
        StartSoundServer();
}
