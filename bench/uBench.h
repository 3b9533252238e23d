// uBench: what the benchmark programs share: a steady timer, the result lines the
// run script reads and the process's peak resident memory. Depends on uMorvel, uGLX,
// and on uScene and uEntry, through which the benchmarks build the demo as the entry does.
#pragma once

#include "uEntry.h"
#include "uGLX.h"
#include "uMorvel.h"
#include "uScene.h"

#include <cstdint>
#include <map>
#include <string>

// Seconds of the steady clock since an arbitrary origin.
double SteadySeconds();

// Prints one result line for the run script: "BENCH <key> <value>".
void BenchResult(const std::string& key, double value);

// What the kernel counts for one thread: its name, the processor time it used
// (user and system) and how often it gave up the processor of its own accord
// (to sleep or wait) or had it taken away.
struct TThreadSample {
    std::string Name;
    double CpuSeconds = 0.0;
    std::int64_t Voluntary = 0;
    std::int64_t Involuntary = 0;
};

// One look at a running process: the processor time of the whole process (its
// ended threads included) and each live thread by id.
struct TProcessSample {
    double Seconds = 0.0; // of the steady clock, when taken
    double CpuSeconds = 0.0;
    std::map<int, TThreadSample> Threads;
};

// Reads /proc/<pid>/stat and, for each thread, /proc/<pid>/task/<tid>/stat and
// status. A process that has gone gives an empty sample (no threads).
TProcessSample SampleProcess(int pid);

// The peak resident set size of a process in kB (VmHWM in /proc/<pid>/status),
// or -1 when it cannot be read; pid 0 is this process.
std::int64_t PeakResidentKB(int pid = 0);
