// uBench: timer, result lines, peak memory and the demo's scene for the benchmarks.
#include "uBench.h"

#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

// The digits of the character layer, as the entry hands them over.
constexpr const char* DigitString = "515888220   50664668";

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

// The six layers in the entry's order and with the entry's arguments.
void AddDemoRenderers(TMorvel& morvel)
{
    morvel.AddRenderer(std::make_shared<TBackgroundRenderer>(0, morvel.GetTexture("background")));
    morvel.AddRenderer(std::make_shared<TSunRenderer>(0, morvel.GetTexture("sun")));
    morvel.AddRenderer(std::make_shared<TBoatRenderer>(0, 1000000, morvel.GetTexture("boat")));
    morvel.AddRenderer(std::make_shared<TWaterRenderer>(0, -1.5, morvel.GetTexture("water")));
    morvel.AddRenderer(
        std::make_shared<TScrollerRenderer>(0, CodeUnitsToBytes(GreetingText()), 1, morvel.Atlas));
    morvel.AddRenderer(std::make_shared<TCharacterRenderer>(0, DigitString, morvel.Atlas));
    CurrentScene = 0;
}
