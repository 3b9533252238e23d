// uBench: timer, result lines and peak memory for the benchmarks.
#include "uBench.h"

#include <chrono>
#include <cstdio>
#include <fstream>

// Seconds of the steady clock.
double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One "BENCH key value" line, flushed at once so a killed program keeps it.
void BenchResult(const std::string& key, double value)
{
    std::printf("BENCH %s %.6f\n", key.c_str(), value);
    std::fflush(stdout);
}

// VmHWM of /proc/<pid>/status in kB.
std::int64_t PeakResidentKB(int pid)
{
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            std::int64_t kb = -1;
            status >> kb;
            return kb;
        }
    }
    return -1;
}
