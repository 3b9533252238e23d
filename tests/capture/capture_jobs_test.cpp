// The capture on several workers, end to end at 320x180: the same options give
// the same bytes whatever the number of workers (--jobs 1, 2 and 3) and when
// the process may use only one core, for both kinds, at two rates, from the
// run's start and from a moment between segment boundaries. Beside them, a
// worker whose loading fails ends the capture with the loaders' lines, one
// error line and 1, and leaves nothing.
#include "TestProcess.h"
#include "TestResourcePatch.h"
#include "TestScratchDir.h"
#include "uCaptureOptions.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string CapturePath = MORVEL_CAPTURE_PATH;
const std::string DemoPath = MORVEL_DEMO_PATH;
constexpr auto RunLimit = 300s;

// Runs a command with no X server in reach; its wait status, or -1 when it does not end.
int RunCommand(const std::vector<std::string>& command, std::string& err)
{
    TTestProcess process(command.front(), command, {"DISPLAY="});
    const std::optional<int> status = process.Wait(RunLimit);
    EXPECT_TRUE(status) << "did not end: " << command.back();
    err = process.Stderr();
    return status.value_or(-1);
}

// One range: at least three segments (of 2 s), so three workers all have one.
struct TRange {
    std::string Name;
    std::string Extension;
    std::int32_t Fps;
    std::string From;
    std::string Seconds;
};

const std::vector<TRange> Ranges = {
    {"mp4-24-from-0", ".mp4", 24, "0", "4.5"},    // frames 0-107: segments of 48, 48 and 12
    {"mp4-24-later", ".mp4", 24, "1.5", "4"},     // frames 36-131: 12, 48 and 36
    {"mp4-60-from-0", ".mp4", 60, "0", "4.2"},    // frames 0-251: 120, 120 and 12
    {"mp4-60-later", ".mp4", 60, "1.9", "2.3"},   // frames 114-251: 6, 120 and 12
    {"mkv-24-from-0", ".mkv", 24, "0", "4.5"},
    {"mkv-24-later", ".mkv", 24, "1.5", "4"},
    {"mkv-60-from-0", ".mkv", 60, "0", "4.2"},
    {"mkv-60-later", ".mkv", 60, "1.9", "2.3"},
};

// The first CPU this process may run on: a container or a job runner may leave
// out CPU 0.
std::string FirstAllowedCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return std::to_string(cpu);
    return "0";
}

// How a capture is run: the words before the capture's own, and its --jobs.
struct TWay {
    std::string Name;
    std::vector<std::string> Before;
    std::vector<std::string> Jobs;
};

const std::vector<TWay> Ways = {
    {"one worker", {}, {"--jobs", "1"}},
    {"two workers", {}, {"--jobs", "2"}},
    {"three workers", {}, {"--jobs", "3"}},
    // As many workers as the one core it may use: the default.
    {"pinned to one core", {"/usr/bin/taskset", "-c", FirstAllowedCpu()}, {}},
};

TEST(CaptureJobs, TheBytesDependOnTheOptionsAloneNotOnTheWorkersOrTheCores)
{
    TScratchDir dir;
    for (const TRange& range : Ranges) {
        SCOPED_TRACE(range.Name);
        std::string first;
        for (const TWay& way : Ways) {
            SCOPED_TRACE(way.Name);
            const std::string output = dir / (range.Name + "-" + std::to_string(&way - Ways.data()) + range.Extension);
            std::vector<std::string> command = way.Before;
            command.insert(command.end(), {CapturePath, "--size", "320x180", "--fps", std::to_string(range.Fps),
                                           "--from", range.From, "--seconds", range.Seconds});
            command.insert(command.end(), way.Jobs.begin(), way.Jobs.end());
            command.push_back(output);
            std::string err;
            const int status = RunCommand(command, err);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
            const std::string bytes = ReadWholeFile(output);
            ASSERT_GT(bytes.size(), 0u);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << output << " differs from the capture with one worker";
            fs::remove(output);
        }
    }
}

// The lines of text that begin with the program's name: its error lines.
std::vector<std::string> ErrorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(std::string(CaptureProgramName) + ": ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Every worker loads the demo's assets; a song that does not load ends the
// capture as it does with one: the loader's line, then one error line, and 1.
TEST(CaptureJobs, AWorkerWhoseLoadingFailsEndsTheCaptureWithOneLineAndOne)
{
    TScratchDir dir;
    TScratchDir tmp;
    fs::create_directory(dir / "bin");
    fs::copy_file(CapturePath, dir / "bin/nalvo-rumo-mrvel-capture");
    fs::copy_file(DemoPath, dir / "bin/nalvo-rumo-mrvel");
    Patch(dir / "bin/nalvo-rumo-mrvel", ResourceOffset(dir / "bin/nalvo-rumo-mrvel", "SONG"), "XIFF");
    TTestProcess process(dir / "bin/nalvo-rumo-mrvel-capture",
                         {dir / "bin/nalvo-rumo-mrvel-capture", "--size", "64x36", "--seconds", "6", "--jobs", "3",
                          dir / "take.mp4"},
                         {"DISPLAY=", "XDG_RUNTIME_DIR=" + tmp.Path.string()});
    const std::optional<int> status = process.Wait(RunLimit);
    ASSERT_TRUE(status) << "did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1) << process.Stderr();
    EXPECT_EQ(ErrorLines(process.Stderr()).size(), 1u) << process.Stderr();
    EXPECT_NE(process.Stderr().find("[uWAV]"), std::string::npos) << process.Stderr();
    EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bin"});
}

} // namespace
