// bench-launch: runs a program (the demo, or its benchmark-only twin) for a while
// and watches it from outside: the time from exec to each line of its standard
// output as the line arrives, the frame-rate reports, and its peak resident memory
// once start-up is over. With --threads, also what each of its threads costs
// from a few seconds after the window was mapped to the end of the run: processor
// time a second and voluntary context switches (times it went to sleep) a second,
// for the whole process and for its main thread. Depends on uBench and POSIX
// process calls.
//
//   bench-launch [--threads <settle seconds>] <key> <seconds after start-up> <program> [args...]
#include "uBench.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* MappedLine = "[uGLX] INFO: Mapped Window";

// What the process and each thread used between two samples, a second: the
// process's and the main thread's (its id is the process's) as result lines, every
// thread's as a BENCHTHREAD line for a closer look (its id, name, processor
// seconds a second, voluntary and involuntary switches a second).
void ThreadResults(const std::string& key, int pid, const TProcessSample& from, const TProcessSample& to)
{
    const double wall = to.Seconds - from.Seconds;
    if (wall <= 0 || to.Threads.empty() || from.Threads.empty()) {
        std::fprintf(stderr, "bench-launch: %s ended before its threads were sampled twice\n", key.c_str());
        return;
    }
    BenchResult(key + ".cpu_whole", (to.CpuSeconds - from.CpuSeconds) / wall);
    for (const auto& [tid, thread] : to.Threads) {
        // A thread born after the first sample counts from nothing.
        const auto before = from.Threads.find(tid);
        const TThreadSample start = before == from.Threads.end() ? TThreadSample{} : before->second;
        const double cpu = (thread.CpuSeconds - start.CpuSeconds) / wall;
        const double voluntary = static_cast<double>(thread.Voluntary - start.Voluntary) / wall;
        const double involuntary = static_cast<double>(thread.Involuntary - start.Involuntary) / wall;
        std::printf("BENCHTHREAD %s %d %s %.4f %.1f %.1f\n", key.c_str(), tid, thread.Name.c_str(), cpu, voluntary,
                    involuntary);
        if (tid == pid) {
            BenchResult(key + ".cpu_main", cpu);
            BenchResult(key + ".vcs_main", voluntary);
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    double settleSeconds = -1.0;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        settleSeconds = std::atof(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [--threads <settle seconds>] <key> <seconds after start-up> <program> [args...]\n",
                     argv[0]);
        return 2;
    }
    const std::string key = argv[1];
    const double runSeconds = std::atof(argv[2]);
    if (settleSeconds >= runSeconds) {
        std::fprintf(stderr, "bench-launch: the settle time must be shorter than the run\n");
        return 2;
    }

    int out[2];
    if (pipe(out) != 0)
        return 1;
    const double start = SteadySeconds();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[3], argv + 3);
        std::perror("execv");
        std::_Exit(127);
    }
    close(out[1]);

    std::string line;
    std::string reports;
    double mapped = -1.0;
    std::int64_t peakAfterStartup = -1;
    bool ended = false;
    TProcessSample settled;
    bool sampled = false;
    char buffer[4096];
    for (;;) {
        const double now = SteadySeconds();
        if (mapped >= 0 && now - start - mapped >= runSeconds)
            break;
        if (settleSeconds >= 0 && mapped >= 0 && !sampled && now - start - mapped >= settleSeconds) {
            settled = SampleProcess(pid);
            sampled = true;
        }
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0)
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        const double at = SteadySeconds() - start;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\n' && c != '\r') {
                line += c;
                continue;
            }
            if (line == MappedLine && mapped < 0) {
                mapped = at;
                // Everything is loaded and uploaded by now: the peak of start-up.
                peakAfterStartup = PeakResidentKB(pid);
            }
            int fps = 0;
            char tail[8] = {};
            if (c == '\r' && std::sscanf(line.c_str(), "%d %4s", &fps, tail) == 2 && std::strcmp(tail, "fps") == 0)
            {
                reports += ' ';
                reports += std::to_string(fps);
            }
            line.clear();
        }
    }
    const std::int64_t peakAtEnd = PeakResidentKB(pid);
    if (settleSeconds >= 0 && sampled && !ended)
        ThreadResults(key, pid, settled, SampleProcess(pid));
    if (!ended)
        kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);

    if (mapped < 0) {
        std::fprintf(stderr, "bench-launch: %s never mapped its window\n", argv[3]);
        return 1;
    }
    BenchResult(key + ".mapped_ms", mapped * 1000.0);
    BenchResult(key + ".hwm_startup_kb", static_cast<double>(peakAfterStartup));
    BenchResult(key + ".hwm_end_kb", static_cast<double>(peakAtEnd));
    std::printf("BENCHLIST %s.fps%s\n", key.c_str(), reports.c_str());
    return ended ? 1 : 0;
}
