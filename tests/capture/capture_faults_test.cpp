// The capture program under each failure, end to end: a bad option (a still
// without its moment, a moment outside the run among them), a directory
// that cannot be written, no demo executable beside it, a damaged asset, an
// interruption by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, while
// loading or writing, and a SIGINT it was started to ignore). Each case checks
// how the process ended, its one error line, and that neither a partial OUTPUT
// nor a temporary file is left (an older OUTPUT stays). Beside them, which lines
// reach standard output with and without --verbose.
#include "TestOrdinaryUser.h"
#include "TestProcess.h"
#include "TestResourcePatch.h"
#include "TestScratchDir.h"
#include "uCaptureOptions.h"
#include "uResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string CapturePath = MORVEL_CAPTURE_PATH;
const std::string DemoPath = MORVEL_DEMO_PATH;
// Start-up loads the demo's assets and rasterises its font atlas on software GL;
// sanitized builds are slower still.
constexpr auto RunLimit = 180s;

// The lines of text that begin with the program's name: its error lines.
std::vector<std::string> ErrorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(std::string(CaptureProgramName) + ": ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The command that runs the capture at program with args, as an ordinary user when asked.
std::vector<std::string> Command(const std::string& program, const std::vector<std::string>& args, bool asUser)
{
    std::vector<std::string> command;
    if (asUser && geteuid() == 0)
        command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(OrdinaryUserId), "--regid=" + std::to_string(OrdinaryUserId),
                   "--clear-groups", "--"};
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The capture and a copy of the demo side by side in dir/bin, as they are
// installed; the demo's copy, for a test to damage, with a resource's bytes
// written over from at bytes into it when a resource is named.
fs::path CopyBothPrograms(const TScratchDir& dir, const std::string& resource = "", const std::string& bytes = "",
                          std::uint64_t at = 0)
{
    fs::create_directory(dir / "bin");
    fs::copy_file(CapturePath, dir / "bin/nalvo-rumo-mrvel-capture");
    fs::path demo = dir / "bin/nalvo-rumo-mrvel";
    fs::copy_file(DemoPath, demo);
    if (!resource.empty())
        Patch(demo, ResourceOffset(demo, resource) + at, bytes);
    return demo;
}

// Runs a command with the environment to its end and checks that it failed as
// the capture fails: exit status 1 and one error line, which it returns ("" when
// not so).
std::string FailureLine(const std::vector<std::string>& command, const std::vector<std::string>& environment)
{
    TTestProcess process(command.front(), command, environment);
    const std::optional<int> status = process.Wait(RunLimit);
    if (!status) {
        ADD_FAILURE() << "did not end";
        return "";
    }
    if (!WIFEXITED(*status)) {
        ADD_FAILURE() << "ended by signal " << WTERMSIG(*status);
        return "";
    }
    EXPECT_EQ(WEXITSTATUS(*status), 1) << process.Stderr();
    const std::vector<std::string> lines = ErrorLines(process.Stderr());
    if (lines.size() != 1) {
        ADD_FAILURE() << lines.size() << " error lines:\n" << process.Stderr();
        return "";
    }
    return lines[0];
}

// Runs a command to its end; returns its wait status (a failure if it does not end).
int RunToEnd(const std::vector<std::string>& command, std::string& err)
{
    TTestProcess process(command.front(), command);
    const std::optional<int> status = process.Wait(RunLimit);
    err = process.Stderr();
    EXPECT_TRUE(status) << "did not end: " << command.back();
    return status.value_or(-1);
}

TEST(CaptureFaults, ABadOptionGivesItsReasonTheUsageAndTwo)
{
    TScratchDir dir;
    struct TCase {
        std::vector<std::string> Args;
        std::string Reason;
    };
    const std::vector<TCase> cases = {
        {{}, "no OUTPUT file given"},
        {{dir / "take.avi"},
         "OUTPUT must end in .mp4 (H.264 and AAC), .mkv (FFV1 and FLAC) or, with --at, .png (a still): " +
             (dir / "take.avi")},
        {{"--fps", "0", dir / "take.mkv"}, "bad --fps '0': give a whole number from 1 to 240"},
        {{"--loop", dir / "take.mkv"}, "unknown option --loop"},
        {{"--size", "321x180", dir / "take.mp4"}, "--size 321x180 does not fit .mp4: its width and height must be even"},
        {{"--seconds", "-2", dir / "take.mkv"}, "bad --seconds '-2': give a number greater than 0 and at most 95"},
        // A still and its moment, a part and its start.
        {{dir / "still.png"}, "a .png OUTPUT is one still: give its moment with --at S: " + (dir / "still.png")},
        {{"--at", "2", dir / "take.mkv"}, "--at makes a still: OUTPUT must end in .png, not " + (dir / "take.mkv")},
        {{"--at", "-1", dir / "still.png"}, "bad --at '-1': give a number of seconds from 0 to less than 95"},
        {{"--at", "two", dir / "still.png"}, "bad --at 'two': give a number of seconds from 0 to less than 95"},
        {{"--from", "95", dir / "take.mkv"}, "bad --from '95': give a number of seconds from 0 to less than 95"},
        {{"--from", "94.999", dir / "take.mkv"},
         "--from 94.999 at 60 fps is past the run's last frame, 5699 (the run lasts 95 s)"},
        {{"--from", "90", "--seconds", "10", dir / "take.mkv"},
         "--from 90 --seconds 10 at 60 fps ends past the run's last frame, 5699 (the run lasts 95 s)"},
        // A part that would hold no segment, a join without parts.
        {{"--fps", "24", "--seconds", "2.5", "--part", "3/3", dir / "take.mkv"},
         "--part 3/3 splits a range of 2 segments (of 48 frames, 2 s each) into more parts than segments: every "
         "part needs one"},
        {{"--join", dir / "take.mkv"}, "--join needs the PART files after OUTPUT"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reason);
        std::string err;
        const int status = RunToEnd(Command(CapturePath, c.Args, false), err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(err, CaptureErrorLine(c.Reason) + "\n" + CaptureUsage());
        EXPECT_TRUE(fs::is_empty(dir.Path));
    }
}

TEST(CaptureFaults, ADirectoryThatCannotBeWrittenIsNamedWithTheReason)
{
    // Root sees these refusals only as the ordinary user.
    if (geteuid() == 0 && !MayBecomeOrdinaryUser())
        GTEST_SKIP() << "root may not become user " << OrdinaryUserId << " here (a user namespace?)";
    TScratchDir dir;
    // The capture and the demo side by side, where an ordinary user may run them.
    CopyBothPrograms(dir);
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // A sticky directory (as /tmp is) holding an older OUTPUT of another user's:
    // the rename at the end would be refused.
    fs::create_directory(dir / "sticky");
    fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(dir / "sticky/take.mkv") << "another user's take";
    const std::vector<std::string> before = dir.Contents();
    struct TCase {
        std::string Output;
        std::string Reason;
    };
    std::vector<TCase> cases = {
        {dir / "missing/take.mkv", "No such file or directory"},
        {dir / "file/take.mkv", "Not a directory"},
        {dir / "locked/take.mp4", "Permission denied"},
        // Refused before the frames are drawn, not by the rename after them.
        {dir / (std::string(252, 'n') + ".mkv"), "File name too long"},
    };
    if (geteuid() == 0)
        cases.push_back({dir / "sticky/take.mkv", "Operation not permitted"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        std::string err;
        const int status = RunToEnd(
            Command(dir / "bin/nalvo-rumo-mrvel-capture", {"--size", "64x36", "--seconds", "1", c.Output}, true), err);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ErrorLines(err), std::vector<std::string>{CaptureErrorLine("cannot write " + c.Output + ": " + c.Reason)})
            << err;
        // No frame was begun: the progress line comes only once the file is made.
        EXPECT_EQ(err.find("capturing"), std::string::npos) << err;
        EXPECT_EQ(dir.Contents(), before);
    }
}

// A FIFO standing in for the demo's executable (or a device) is not read: the
// capture would wait for a writer for ever.
TEST(CaptureFaults, AFifoInPlaceOfTheDemoIsNamedInsteadOfWaitedFor)
{
    TScratchDir dir;
    fs::create_directory(dir / "bin");
    fs::copy_file(CapturePath, dir / "bin/nalvo-rumo-mrvel-capture");
    const std::string demo = dir / "bin/nalvo-rumo-mrvel";
    ASSERT_EQ(mkfifo(demo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--at", "1", "--size", "64x36", dir / "still.png"},
          std::vector<std::string>{"--join", dir / "whole.mkv", demo}}) {
        SCOPED_TRACE(args.front());
        std::string err;
        const int status = RunToEnd(Command(dir / "bin/nalvo-rumo-mrvel-capture", args, false), err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const std::vector<std::string> lines = ErrorLines(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        if (args.front() == "--join") {
            // Given as a part, it is refused as one.
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_EQ(lines[0], CaptureErrorLine(demo + " is not a part of a capture: it is not a regular file"));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_NE(lines[0].find("It is not a regular file"), std::string::npos) << lines[0];
        }
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bin"});
}

TEST(CaptureFaults, WithoutTheDemoBesideItTheCaptureSaysWhereItLooked)
{
    TScratchDir dir;
    fs::create_directory(dir / "bin");
    fs::copy_file(CapturePath, dir / "bin/nalvo-rumo-mrvel-capture");
    std::string err;
    const int status = RunToEnd(Command(dir / "bin/nalvo-rumo-mrvel-capture", {"--seconds", "1", dir / "take.mkv"}, false), err);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::string> lines = ErrorLines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find(dir / "bin/nalvo-rumo-mrvel"), std::string::npos) << lines[0];
    EXPECT_EQ(dir.Contents(), std::vector<std::string>({"bin", "bin/nalvo-rumo-mrvel-capture"}));
}

// SIGQUIT ends a process with a core dump; the captures started from here inherit
// a limit that keeps it out of the test's directory.
void NoCoreFiles()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Waits, reading the process's output, until the directory holds the given number
// of names, or the process ends, or RunLimit passes; whether it came to hold them.
bool WaitForNames(TTestProcess& process, const TScratchDir& dir, std::size_t names)
{
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (dir.Names().size() >= names)
            return true;
        if (process.Wait(0ms))
            return false;
        process.ReadFor(10ms);
    }
    return false;
}

// The processes pid has started and not yet waited for: a capture's workers.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;)
        children.push_back(child);
    return children;
}

// Those of pids that still exist, as processes or as zombies nobody waited for.
std::vector<pid_t> Remaining(const std::vector<pid_t>& pids)
{
    std::vector<pid_t> remaining;
    for (const pid_t pid : pids)
        if (kill(pid, 0) == 0 || errno != ESRCH)
            remaining.push_back(pid);
    return remaining;
}

// A directory that holds the private directory of a capture's start-up files,
// given to it as TMPDIR (XDG_RUNTIME_DIR, which comes first, removed).
std::vector<std::string> StartupFilesIn(const TScratchDir& tmp)
{
    return {"XDG_RUNTIME_DIR=", "TMPDIR=" + tmp.Path.string()};
}

TEST(CaptureFaults, AStopSignalStopsRemovesTheTemporaryFileAndEndsWithTheSignal)
{
    NoCoreFiles();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(signal);
        TScratchDir dir;
        const std::string output = dir / "take.mkv";
        std::ofstream(output) << "an older take";
        // Long enough that it is still running when the signal comes; on three
        // workers, which the signal stops too.
        const std::vector<std::string> command =
            Command(CapturePath, {"--size", "64x36", "--fps", "30", "--seconds", "95", "--jobs", "3", output}, false);
        TTestProcess process(command.front(), command);
        // Mid-capture: the temporary file is there and frames are being written.
        const auto deadline = std::chrono::steady_clock::now() + RunLimit;
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            process.ReadFor(100ms);
            writing = dir.Contents().size() == 2;
        }
        ASSERT_TRUE(writing) << process.Stderr();
        process.ReadFor(500ms);
        const std::vector<pid_t> workers = ChildrenOf(process.Pid());
        EXPECT_EQ(workers.size(), 3u);
        ASSERT_EQ(kill(process.Pid(), signal), 0);
        const std::optional<int> status = process.Wait(60s);
        ASSERT_TRUE(status) << "did not stop";
        ASSERT_TRUE(WIFSIGNALED(*status)) << "ended with " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1)
                                          << "\n" << process.Stderr();
        EXPECT_EQ(WTERMSIG(*status), signal);
        // Every worker was ended and waited for before the capture ended.
        EXPECT_EQ(Remaining(workers), std::vector<pid_t>{});
        EXPECT_EQ(dir.Contents(), std::vector<std::string>{"take.mkv"});
        EXPECT_EQ(ReadWholeFile(output), "an older take");
    }
}

TEST(CaptureFaults, AStopSignalWhileLoadingRemovesTheStartupFilesAndEndsWithTheSignal)
{
    NoCoreFiles();
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(signal);
        TScratchDir dir;
        TScratchDir tmp;
        // Three workers, each loading the demo's assets with start-up files of its own.
        const std::vector<std::string> command =
            Command(CapturePath, {"--size", "64x36", "--seconds", "6", "--jobs", "3", dir / "take.mkv"}, false);
        TTestProcess process(command.front(), command, StartupFilesIn(tmp));
        // The private directory of the font and the song lives while they load.
        ASSERT_TRUE(WaitForNames(process, tmp, 1)) << process.Stderr();
        const std::vector<pid_t> workers = ChildrenOf(process.Pid());
        EXPECT_EQ(workers.size(), 3u);
        ASSERT_EQ(kill(process.Pid(), signal), 0);
        const std::optional<int> status = process.Wait(60s);
        ASSERT_TRUE(status) << "did not stop";
        ASSERT_TRUE(WIFSIGNALED(*status)) << "ended with " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1)
                                          << "\n" << process.Stderr();
        EXPECT_EQ(WTERMSIG(*status), signal);
        EXPECT_EQ(Remaining(workers), std::vector<pid_t>{});
        EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
        EXPECT_EQ(dir.Contents(), std::vector<std::string>{});
    }
}

// A worker that dies mid-capture (here by a signal from outside, as a crash
// would end it): the capture names it in its one line, ends with 1, ends the
// other workers and leaves no file.
TEST(CaptureFaults, AWorkerThatDiesEndsTheCaptureWithOneLineAndOneAndLeavesNothing)
{
    NoCoreFiles();
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own handler takes a SIGSEGV and ends the worker with its
    // report and status 1, so there only a kill shows a worker that a signal ends.
    const std::vector<int> signals{SIGKILL};
#else
    const std::vector<int> signals{SIGKILL, SIGSEGV};
#endif
    for (const int signal : signals) {
        SCOPED_TRACE(signal);
        TScratchDir dir;
        const std::vector<std::string> command =
            Command(CapturePath, {"--size", "64x36", "--fps", "30", "--seconds", "95", "--jobs", "3", dir / "take.mkv"},
                    false);
        TTestProcess process(command.front(), command);
        const auto deadline = std::chrono::steady_clock::now() + RunLimit;
        while (dir.Contents().size() != 1 && std::chrono::steady_clock::now() < deadline)
            process.ReadFor(100ms);
        ASSERT_EQ(dir.Contents().size(), 1u) << process.Stderr();
        const std::vector<pid_t> workers = ChildrenOf(process.Pid());
        ASSERT_EQ(workers.size(), 3u);
        ASSERT_EQ(kill(workers[1], signal), 0);
        const std::optional<int> status = process.Wait(60s);
        ASSERT_TRUE(status) << "did not stop";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 1);
        const std::vector<std::string> lines = ErrorLines(process.Stderr());
        ASSERT_EQ(lines.size(), 1u) << process.Stderr();
        EXPECT_EQ(lines[0], CaptureErrorLine("capture worker 2 was ended by signal " + std::to_string(signal) + " (" +
                                             strsignal(signal) + ")"));
        EXPECT_EQ(Remaining(workers), std::vector<pid_t>{});
        EXPECT_EQ(dir.Contents(), std::vector<std::string>{});
    }
}

// What `capture ... 2>&1 >/dev/null | head -1` does: the progress goes into a pipe
// whose reader leaves after the first line.
TEST(CaptureFaults, ProgressIntoAPipeWhoseReaderIsGoneEndsTheCaptureBySigpipe)
{
    TScratchDir dir;
    // The whole run at 240 fps on one worker outlasts the ten seconds until the
    // next progress line several times over (about a minute here; on every core
    // it can end within them); H.264 keeps the file small meanwhile.
    const std::vector<std::string> command =
        Command(CapturePath, {"--size", "320x180", "--fps", "240", "--jobs", "1", dir / "take.mp4"}, false);
    TTestProcess process(command.front(), command);
    const auto deadline = std::chrono::steady_clock::now() + RunLimit;
    while (process.Stderr().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !process.Wait(0ms))
        process.ReadFor(10ms);
    ASSERT_NE(process.Stderr().find('\n'), std::string::npos) << process.Stderr();
    // The first line says what is being captured: the temporary file is there.
    ASSERT_EQ(dir.Names().size(), 1u);
    process.CloseStderr();
    const std::optional<int> status = process.Wait(60s);
    ASSERT_TRUE(status) << "did not stop";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "ended with " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
    EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
    EXPECT_EQ(dir.Contents(), std::vector<std::string>{});
}

// As nohup's caller, or a script's background job, starts it: SIGINT ignored
// from the start, while it loads and while it writes.
TEST(CaptureFaults, ACaptureStartedWithSigintIgnoredKeepsRunningWhenItComes)
{
    TScratchDir dir;
    TScratchDir tmp;
    const std::string output = dir / "take.mkv";
    const std::vector<std::string> command = {"/bin/sh", "-c", R"(trap '' INT; exec "$0" "$@")", CapturePath,
                                              "--size", "64x36", "--fps", "60", "--seconds", "95", output};
    TTestProcess process(command.front(), command, StartupFilesIn(tmp));
    ASSERT_TRUE(WaitForNames(process, tmp, 1)) << process.Stderr();
    ASSERT_EQ(kill(process.Pid(), SIGINT), 0);
    ASSERT_TRUE(WaitForNames(process, dir, 1)) << process.Stderr();
    ASSERT_EQ(kill(process.Pid(), SIGINT), 0);
    process.ReadFor(100ms);
    ASSERT_FALSE(process.Wait(0ms)) << "ended by the signal it was to ignore, or too soon to tell";
    const std::optional<int> status = process.Wait(RunLimit);
    ASSERT_TRUE(status) << "did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << process.Stderr();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mkv"});
    EXPECT_GT(fs::file_size(output), 0u);
    EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
}

// A still taken with standard output and error closed (`capture ... >&- 2>&-`) is
// the same file as one taken with them open: no line reaches the output file,
// which would otherwise have been given descriptor 2.
TEST(CaptureFaults, WithItsStandardStreamsClosedTheCaptureMakesTheSameStill)
{
    TScratchDir dir;
    std::string err;
    const std::vector<std::string> still = {"--at", "1", "--size", "64x36"};
    std::vector<std::string> open = Command(CapturePath, still, false);
    open.push_back(dir / "open.png");
    ASSERT_EQ(RunToEnd(open, err), 0) << err;
    std::vector<std::string> closed = {"/bin/sh", "-c", R"(exec "$0" "$@" >&- 2>&-)", CapturePath};
    closed.insert(closed.end(), still.begin(), still.end());
    closed.push_back(dir / "closed.png");
    const int status = RunToEnd(closed, err);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ReadWholeFile(dir / "closed.png") == ReadWholeFile(dir / "open.png"));
}

// A file-size limit (ulimit -f, as batch schedulers set) met while the song's
// start-up copy is written, or while OUTPUT is, by a capture or a join: one
// line, 1, nothing left.
TEST(CaptureFaults, AFileSizeLimitEndsWithOneLineAndOneAndLeavesNothing)
{
    // The two parts (segments of two seconds and of one) of three seconds of
    // lossless 1280x720 (17 MB a second), for a join past the song's copy.
    TScratchDir parts;
    for (const std::string k : {"1", "2"}) {
        std::string err;
        const std::vector<std::string> args = {"--size", "1280x720", "--fps", "30", "--seconds", "3",
                                               "--part",  k + "/2",  parts / ("p" + k + ".mkv")};
        const int status = RunToEnd(Command(CapturePath, args, false), err);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    }
    struct TCase {
        const char* Name;
        const char* Blocks;  // of 512 bytes
        std::vector<std::string> Args;
        std::string Reason;  // how the line begins
    };
    const std::vector<TCase> cases = {
        // Far short of the song's start-up copy (17.9 MB).
        {"loading", "64", {"--size", "64x36", "--seconds", "1", "take.mkv"},
         "the demo's assets cannot be loaded: Cannot write file \""},
        // Past the song's copy (17.9 MB), short of a second of lossless 1280x720.
        {"writing", "40000", {"--size", "1280x720", "--fps", "30", "--seconds", "2", "--jobs", "1", "take.mkv"},
         "cannot write take.mkv: File too large"},
        // The same on three workers, with three segments of lossless 640x360 (about 36 MB).
        {"writing on workers", "40000", {"--size", "640x360", "--fps", "24", "--seconds", "6", "--jobs", "3", "take.mkv"},
         "cannot write take.mkv: File too large"},
        {"joining", "40000", {"--join", "take.mkv", "p1.mkv", "p2.mkv"}, "cannot write take.mkv: File too large"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        TScratchDir tmp;
        std::vector<std::string> command = {"/bin/sh", "-c", std::string("ulimit -f ") + c.Blocks + R"(; exec "$0" "$@")",
                                            CapturePath};
        for (const std::string& arg : c.Args)
            command.push_back(arg == "take.mkv"                     ? dir / arg
                              : arg == "p1.mkv" || arg == "p2.mkv" ? parts / arg
                                                                   : arg);
        const std::string line = FailureLine(command, StartupFilesIn(tmp));
        std::string reason = c.Reason;
        if (const std::size_t at = reason.find("take.mkv"); at != std::string::npos)
            reason.replace(at, 8, dir / "take.mkv");
        EXPECT_EQ(line.rfind(CaptureErrorLine(reason), 0), 0u) << line;
        EXPECT_NE(line.find("File too large"), std::string::npos) << line;
        EXPECT_EQ(dir.Contents(), std::vector<std::string>{});
        EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
        EXPECT_EQ(parts.Names(), (std::vector<std::string>{"p1.mkv", "p2.mkv"}));
    }
}

// A damaged picture, song or font: the capture's one error line gives the
// loader's own reason, it ends with 1, and nothing stays behind, neither beside
// it nor in its private directory (which the loaders take for one given to
// them: the song's start-up copy, 17 MB, would stay there).
TEST(CaptureFaults, ADamagedAssetIsNamedInTheLoadersOwnWordsAndLeavesNothing)
{
    const std::string cannotLoad = CaptureErrorLine("the demo's assets cannot be loaded: ");
    struct TCase {
        const char* Resource;
        std::string Bytes;   // written over the resource's first bytes
        std::string Reason;  // how the reason begins, after cannotLoad
        std::string Ending;  // how the line ends ("" when Reason is all of it)
    };
    const TCase cases[] = {
        {"TEX_BOAT", "XM", "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!", ""},
        {"SONG", "XIFF", "first 4 bytes not RIFF (uWAV, line 135)", ""},
        // The font's start-up file lies in the private directory: its path is the run's own.
        {"FONT", "XXXX", "[uFont] GenerateTextureAtlasBMP: cannot open the font file ",
         std::string("/") + "nalvo-rumo-mrvel-temp-font.ttf as a face (FreeType error 2)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Resource);
        TScratchDir dir;
        TScratchDir tmp;
        CopyBothPrograms(dir, c.Resource, c.Bytes);
        const std::string line = FailureLine(
            Command(dir / "bin/nalvo-rumo-mrvel-capture", {"--at", "1", "--size", "64x36", dir / "still.png"}, false),
            {"XDG_RUNTIME_DIR=" + tmp.Path.string()});
        if (c.Ending.empty()) {
            EXPECT_EQ(line, cannotLoad + c.Reason);
        } else {
            EXPECT_EQ(line.rfind(cannotLoad + c.Reason, 0), 0u) << line;
            EXPECT_TRUE(line.ends_with(c.Ending)) << line;
        }
        EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"bin"});
    }
}

// A song whose format says no channel or a rate of 0 is named as the fault: not
// "no samples", not the encoder.
TEST(CaptureFaults, ASongWithoutChannelsOrRateIsNamedAsTheFault)
{
    struct TCase {
        const char* Name;
        std::uint64_t At;  // in the song's header
        std::string Bytes;
    };
    const TCase cases[] = {{"no channel", 22, std::string(2, '\0')}, {"a rate of 0", 24, std::string(4, '\0')}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        CopyBothPrograms(dir, "SONG", c.Bytes, c.At);
        std::string err;
        const int status = RunToEnd(
            Command(dir / "bin/nalvo-rumo-mrvel-capture", {"--size", "64x36", "--seconds", "1", dir / "take.mkv"}, false),
            err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ErrorLines(err), std::vector<std::string>{CaptureErrorLine(
                                       "the demo's assets cannot be loaded: the song has no channel or no sample rate "
                                       "(uMorvel, line 143)")})
            << err;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"bin"});
    }
}

// The lines of text that begin with a loader's or the controller's tag ("[uBMP] ").
std::vector<std::string> LoaderLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[u", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Whether some line begins with prefix.
bool HasLine(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The demo's loading lines reach standard output only with --verbose; without it
// they are shown only when loading fails, on standard error before the error
// line, which alone gives the loader's refusal.
TEST(CaptureFaults, TheLoadingLinesComeOnlyWithVerboseOrWithTheErrorTheyExplain)
{
    const std::string refusal = "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!";
    const std::string failure = CaptureErrorLine("the demo's assets cannot be loaded: " + refusal);
    struct TCase {
        const char* Name;
        bool Verbose;
        bool DamagedPicture;
    };
    const TCase cases[] = {
        {"quiet", false, false},
        {"verbose", true, false},
        {"quiet, a damaged picture", false, true},
        {"verbose, a damaged picture", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDir dir;
        TScratchDir tmp;
        if (c.DamagedPicture)
            CopyBothPrograms(dir, "TEX_BOAT", "XM");
        else
            CopyBothPrograms(dir);
        std::vector<std::string> args = {"--at", "1", "--size", "64x36", dir / "still.png"};
        if (c.Verbose)
            args.insert(args.begin(), "--verbose");
        const std::vector<std::string> command = Command(dir / "bin/nalvo-rumo-mrvel-capture", args, false);
        TTestProcess process(command.front(), command, StartupFilesIn(tmp));
        const std::optional<int> status = process.Wait(RunLimit);
        ASSERT_TRUE(status) << "did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), c.DamagedPicture ? 1 : 0) << process.Stderr();
        const std::vector<std::string> out = LoaderLines(process.Stdout());
        const std::vector<std::string> err = LoaderLines(process.Stderr());
        if (c.Verbose) {
            // Every line on standard output is a loader's, as the demo prints them.
            EXPECT_EQ(static_cast<std::ptrdiff_t>(out.size()),
                      std::count(process.Stdout().begin(), process.Stdout().end(), '\n'))
                << process.Stdout();
            for (const char* loader : {"[uMorvel] INFO: found resource", "[uFont] GenerateTextureAtlasBMP:",
                                       "[uBMP] LoadTexture:"})
                EXPECT_TRUE(HasLine(out, loader)) << loader << "\n" << process.Stdout();
            if (!c.DamagedPicture) {
                EXPECT_TRUE(HasLine(out, "[uWAV] Loading song from resource")) << process.Stdout();
            }
            EXPECT_FALSE(HasLine(out, refusal)) << process.Stdout();
            EXPECT_EQ(err, std::vector<std::string>{}) << process.Stderr();
        } else {
            EXPECT_EQ(process.Stdout(), "");
            // On a failure the held lines, up to the refused picture's, then the
            // error line with the refusal.
            if (c.DamagedPicture) {
                ASSERT_FALSE(err.empty()) << process.Stderr();
                const std::string found = "[uMorvel] INFO: found resource \"TEX_BOAT\"";
                EXPECT_EQ(err.back(), found) << process.Stderr();
                EXPECT_TRUE(HasLine(err, "[uFont] GenerateTextureAtlasBMP:")) << process.Stderr();
                std::string lastTwo = found;
                lastTwo.append("\n").append(failure).append("\n");
                EXPECT_NE(process.Stderr().find(lastTwo), std::string::npos) << process.Stderr();
            } else {
                EXPECT_EQ(err, std::vector<std::string>{}) << process.Stderr();
            }
        }
        if (c.DamagedPicture) {
            EXPECT_EQ(ErrorLines(process.Stderr()), std::vector<std::string>{failure}) << process.Stderr();
        }
        EXPECT_EQ(dir.Names(), (c.DamagedPicture ? std::vector<std::string>{"bin"}
                                                 : std::vector<std::string>{"bin", "still.png"}));
        EXPECT_EQ(tmp.Contents(), std::vector<std::string>{});
    }
}

} // namespace
