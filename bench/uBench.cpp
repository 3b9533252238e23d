// uBench: timer, result lines and peak memory for the benchmarks.
#include "uBench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

// The user and system time of a stat file (fields 14 and 15, counted after the
// name in parentheses, which may itself hold blanks), in seconds; -1 if unread.
double StatCpuSeconds(const std::string& path, std::string* name = nullptr)
{
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return -1.0;
    if (name)
        *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int i = 3; i < 14; ++i)
        rest >> field;
    unsigned long long user = 0, system = 0;
    if (!(rest >> user >> system))
        return -1.0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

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

TProcessSample SampleProcess(int pid)
{
    TProcessSample sample;
    sample.Seconds = SteadySeconds();
    const std::string base = "/proc/" + std::to_string(pid);
    sample.CpuSeconds = StatCpuSeconds(base + "/stat");
    if (sample.CpuSeconds < 0)
        return sample;
    DIR* tasks = opendir((base + "/task").c_str());
    if (!tasks)
        return sample;
    while (const dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string task = base + "/task/" + entry->d_name;
        TThreadSample thread;
        thread.CpuSeconds = StatCpuSeconds(task + "/stat", &thread.Name);
        if (thread.CpuSeconds < 0)
            continue; // it ended meanwhile
        std::ifstream status(task + "/status");
        std::string word;
        while (status >> word) {
            if (word == "voluntary_ctxt_switches:")
                status >> thread.Voluntary;
            else if (word == "nonvoluntary_ctxt_switches:")
                status >> thread.Involuntary;
        }
        sample.Threads[tid] = thread;
    }
    closedir(tasks);
    return sample;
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
