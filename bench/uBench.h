// uBench: what the benchmark programs share: a steady timer, the result lines the
// run script reads and the process's peak resident memory. Depends on uMorvel,
// and on uScene and uEntry, through which the benchmarks build the demo as the entry does.
#pragma once

#include "uEntry.h"
#include "uMorvel.h"
#include "uScene.h"

#include <cstdint>
#include <string>

// Seconds of the steady clock since an arbitrary origin.
double SteadySeconds();

// Prints one result line for the run script: "BENCH <key> <value>".
void BenchResult(const std::string& key, double value);

// The peak resident set size of a process in kB (VmHWM in /proc/<pid>/status),
// or -1 when it cannot be read; pid 0 is this process.
std::int64_t PeakResidentKB(int pid = 0);
