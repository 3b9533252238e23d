// TMonitorRecorder: parec on the null sink's monitor, read by a thread of its own.
#include "TestMonitorRecorder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Records a sink's monitor by spawning parec with its output on a pipe, which one thread copies
// into a buffer of fixed size. The thread writes the bytes and an arrival stamp first and
// publishes the atomic counts afterwards, so the const methods can poll and read frames without a
// lock while the recording grows. Stop ends parec, lets the thread run to the end of the pipe and
// only then copies the frames out.
extern char** environ;

using namespace std::chrono_literals;

// Without a sink name or a pipe the constructor returns early: Pid stays -1, no thread starts and
// the recording stays empty.
TMonitorRecorder::TMonitorRecorder(std::size_t capacitySeconds, const std::string& sinkName)
{
    const char* sink = sinkName.empty() ? std::getenv("MORVEL_SINK") : sinkName.c_str();
    if (sink == nullptr)
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string source = std::string("--device=") + sink + ".monitor";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"parec", source.c_str(), "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                          nullptr};
    if (posix_spawnp(&Pid, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, or read would never report the end of the
    // pipe after parec exits.
    close(fds[1]);
    Fd = fds[0];
    // Four bytes a frame: 20 seconds take 3,528,000 bytes. The buffer gets its full size before
    // the thread starts and is never resized, so pointers into it stay valid for both threads.
    Bytes.resize(std::size_t{44100} * 4 * capacitySeconds);
    Arrivals.resize(Bytes.size() / 4 + 1);
    Reader = std::thread([this] {
        for (;;) {
            const std::size_t have = Received.load();
            if (have == Bytes.size())
                break;
            const ssize_t n = read(Fd, Bytes.data() + have, Bytes.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            const std::size_t stamps = ArrivalCount.load();
            if (stamps < Arrivals.size()) {
                Arrivals[stamps] = {have + static_cast<std::size_t>(n), std::chrono::steady_clock::now()};
                ArrivalCount.store(stamps + 1);
            }
            // Stored last: whoever sees the new count also sees the bytes and the stamp behind it.
            // A read may end inside a frame; dividing by 4 hides the incomplete one until its rest
            // arrives.
            Received.store(have + static_cast<std::size_t>(n));
        }
    });
}

TMonitorRecorder::~TMonitorRecorder()
{
    Stop();
}

bool TMonitorRecorder::WaitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (FramesSoFar() < frames) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TFrame TMonitorRecorder::FrameAt(std::size_t i) const
{
    TFrame f;
    std::memcpy(&f, Bytes.data() + 4 * i, 4);
    return f;
}

std::chrono::steady_clock::time_point TMonitorRecorder::ArrivalOf(std::size_t i) const
{
    // The stamps are published before the bytes they count, so every frame below
    // FramesSoFar() has one. A read delivers a block whose last frame has just
    // been recorded: the frames before it were recorded that much earlier.
    const auto end = Arrivals.begin() + static_cast<std::ptrdiff_t>(ArrivalCount.load());
    // The read that completed the frame: the first that brought its last byte.
    const auto it = std::upper_bound(Arrivals.begin(), end, 4 * i + 3,
                                     [](std::size_t byte, const TArrival& a) { return byte < a.Bytes; });
    if (it == end)
        return std::chrono::steady_clock::now();
    // With 4096 bytes after the read the last whole frame is 1023; frame 582 lies 441 frames
    // before it and so is placed 10 ms before the stamp.
    const std::size_t lastFrame = it->Bytes / 4 - 1;
    const auto framesLater = static_cast<double>(lastFrame - i);
    return it->Time - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(framesLater / 44100.0));
}

std::size_t TMonitorRecorder::WaitForPattern(TFrame first, std::size_t framesAfter,
                                             std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::size_t scanned = 0;
    std::size_t start = std::string::npos;
    while (std::chrono::steady_clock::now() < until) {
        const std::size_t have = FramesSoFar();
        // Both scanned and start outlive a polling round, so each frame is compared once and the
        // first match stays.
        for (; start == std::string::npos && scanned < have; ++scanned)
            if (FrameAt(scanned) == first)
                start = scanned;
        if (start != std::string::npos && have >= start + framesAfter)
            return start;
        std::this_thread::sleep_for(5ms);
    }
    return std::string::npos;
}

std::vector<TFrame> TMonitorRecorder::Stop()
{
    // The thread is joined before the buffer is read or Fd closed, since it uses both. A second
    // call finds nothing left to end and returns the same frames.
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        if (Reader.joinable())
            Reader.join();
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    // Needed when parec could not be started: Pid is -1 then, yet the thread runs and must be
    // joined before it is destroyed.
    if (Reader.joinable())
        Reader.join();
    if (Fd >= 0) {
        close(Fd);
        Fd = -1;
    }
    std::vector<TFrame> frames(Received.load() / 4);
    std::memcpy(frames.data(), Bytes.data(), frames.size() * 4);
    return frames;
}
