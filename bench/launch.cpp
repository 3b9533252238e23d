// bench-launch: runs a program (the demo, or its benchmark-only twin) for a while
// and watches it from outside: the time from exec to each line of its standard
// output as the line arrives, the frame-rate reports, and its peak resident memory
// once start-up is over. Depends on uBench and POSIX process calls.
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <key> <seconds after start-up> <program> [args...]\n", argv[0]);
        return 2;
    }
    const std::string key = argv[1];
    const double runSeconds = std::atof(argv[2]);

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
    char buffer[4096];
    for (;;) {
        const double now = SteadySeconds();
        if (mapped >= 0 && now - start - mapped >= runSeconds)
            break;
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
