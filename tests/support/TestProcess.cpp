// TTestProcess: spawn, read and reap a child for end-to-end tests.
#include "TestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program with its standard output and error on two pipes and gathers both streams in
// memory. WaitForLine, ReadFor and Wait all loop over Pump, which empties both pipes, so the child
// does not stall on a full pipe while a test waits for something else. Status is filled once the
// child has been reaped, and from then on nothing signals or waits for that process id again.
extern char** environ;

TTestProcess::TTestProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv)
{
    int out[2], err[2];
    // Close-on-exec keeps the pipes' own descriptors out of the started program; the copies made
    // as 1 and 2 do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& change : extraEnv) {
        // The name keeps its "=", so "LANG=C" replaces LANG but leaves LANGUAGE alone. A bare
        // "LANG=" is no longer than the name and is only removed.
        const std::string name = change.substr(0, change.find('=') + 1);
        std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        if (change.size() > name.size())
            env.push_back(change);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The pointers lead into the strings of env, so they are taken only after its last change.
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const int rc = posix_spawn(&ChildPid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    OutFd = out[0];
    ErrFd = err[0];
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
}

TTestProcess::~TTestProcess()
{
    if (!Status)
        Kill();
    if (OutFd >= 0)
        close(OutFd);
    if (ErrFd >= 0)
        close(ErrFd);
}

void TTestProcess::Pump(int waitMs)
{
    pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    // A time-out and an interrupted poll both count as nothing read; the callers loop until their
    // own deadline.
    if (poll(fds, 2, waitMs) <= 0)
        return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        // A hang-up can be reported while data still waits in the pipe, so it is read too; at the
        // true end read gives 0 and nothing is appended.
        if (fds[i].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? Out : Err).append(buf, static_cast<std::size_t>(n));
        }
    }
}

// Scanned persists between calls: lines passed over or returned are not looked at again, so a
// repeated call finds the next match. The time is checked after the scan, so output already held
// is found even with a limit of zero.
std::optional<std::string> TTestProcess::WaitForLine(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Look at complete lines not yet scanned.
        for (;;) {
            const auto end = Out.find('\n', Scanned);
            // A line still without its newline stays unscanned until the rest arrives.
            if (end == std::string::npos)
                break;
            const std::string line = Out.substr(Scanned, end - Scanned);
            Scanned = end + 1;
            if (line.find(text) != std::string::npos)
                return line;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        Pump(20);
    }
}

void TTestProcess::ReadFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline)
        Pump(10);
}

std::optional<int> TTestProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Status) {
        int status = 0;
        const pid_t r = waitpid(ChildPid, &status, WNOHANG);
        if (r == ChildPid) {
            Status = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        Pump(10);
    }
    // Collect what is left in the pipes.
    for (int i = 0; i < 50; ++i) {
        // Each round takes at most 64 KiB a stream and the first empty one ends the loop. The
        // bound of 50 matters when a process the child left behind keeps writing to the pipe.
        const std::size_t before = Out.size() + Err.size();
        Pump(0);
        if (Out.size() + Err.size() == before)
            break;
    }
    return Status;
}

void TTestProcess::CloseStderr()
{
    // poll() passes over a negative descriptor, so Pump reads standard output alone.
    if (ErrFd >= 0)
        close(ErrFd);
    ErrFd = -1;
}

void TTestProcess::Kill()
{
    // The test on ChildPid matters because kill with -1 would signal every process this one may
    // signal. SIGKILL cannot be caught, so the wait may block.
    if (ChildPid > 0 && !Status) {
        kill(ChildPid, SIGKILL);
        int status = 0;
        waitpid(ChildPid, &status, 0);
        Status = status;
    }
}
