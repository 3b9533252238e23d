// bench-intervals: the intervals between frames that libbench-swaptimes noted for
// one run: those that begin from <skip> seconds after the first swap up to <span>
// seconds later, as the median, the 99th percentile (nearest rank) and the largest,
// in milliseconds, and their number.
//
//   bench-intervals <key> <file> <skip seconds> <span seconds>
//
// Depends on uBench.
#include "uBench.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <key> <file> <skip seconds> <span seconds>\n", argv[0]);
        return 2;
    }
    const std::string key = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    std::int64_t count = 0;
    if (!file.read(reinterpret_cast<char*>(&count), sizeof count) || count < 2) {
        std::fprintf(stderr, "bench-intervals: %s holds fewer than two swaps\n", argv[2]);
        return 1;
    }
    std::vector<std::int64_t> times(static_cast<std::size_t>(count));
    if (!file.read(reinterpret_cast<char*>(times.data()), static_cast<std::streamsize>(count * sizeof(std::int64_t)))) {
        std::fprintf(stderr, "bench-intervals: %s is cut short\n", argv[2]);
        return 1;
    }
    const auto from = times.front() + static_cast<std::int64_t>(std::atof(argv[3]) * 1e9);
    const auto to = from + static_cast<std::int64_t>(std::atof(argv[4]) * 1e9);
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i - 1] >= from && times[i] <= to)
            intervals.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e6);
    if (intervals.empty()) {
        std::fprintf(stderr, "bench-intervals: no swaps in the span asked for\n");
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    // Nearest rank: the smallest interval with at least p of them at or below it.
    const auto rank = [&](double p) {
        const auto n = static_cast<std::size_t>(std::ceil(p * static_cast<double>(intervals.size())));
        return intervals[std::max<std::size_t>(n, 1) - 1];
    };
    BenchResult(key + ".frames", static_cast<double>(intervals.size()));
    BenchResult(key + ".p50_ms", rank(0.50));
    BenchResult(key + ".p99_ms", rank(0.99));
    BenchResult(key + ".max_ms", intervals.back());
    return 0;
}
