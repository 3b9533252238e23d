// Where the real demo puts its two start-up files, end to end under the harness:
// copies started at the same instant from one build tree all run, a file that a
// killed run left does not stop the next one, and an installed copy run as root
// writes nothing under its install prefix (nor does the installed capture).
#include "TestMonitorRecorder.h"
#include "TestProcess.h"
#include "uFiles.h"
#include "uFont.h"
#include "uWAV.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include "TestX.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string DemoPath = MORVEL_DEMO_PATH;
const std::string ExeName = "nalvo-rumo-mrvel";
constexpr auto StartLimit = 60s;
constexpr auto WindowLine = "[uGLX] INFO: window visible";
const std::string FontAnnouncement = "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: ";
const std::string SongAnnouncement = "[uWAV] LoadFromResourceLazinessHack: Creating temporary song file: ";
const std::pair<std::string, std::string> TempAnnouncements[] = {
    {FontAnnouncement, TempFontFileName},
    {SongAnnouncement, TempWaveformFileName},
};

// A scratch place: bin/ holds a copy of the demo beside CMake's cache, as a build
// directory does; runtime/ is the runs' $XDG_RUNTIME_DIR and $TMPDIR.
struct TScratchTree {
    TScratchTree()
    {
        char pattern[] = "/tmp/morvel-startup-files-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Root = pattern;
        fs::create_directory(Bin());
        fs::create_directory(Runtime());
        fs::permissions(Runtime(), fs::perms::owner_all);
        fs::copy_file(DemoPath, Exe());
        std::ofstream(Bin() / BuildTreeMarker) << "# CMake's cache marks a build directory\n";
    }
    ~TScratchTree()
    {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    TScratchTree(const TScratchTree&) = delete;
    TScratchTree& operator=(const TScratchTree&) = delete;
    fs::path Bin() const { return Root / "bin"; }
    fs::path Runtime() const { return Root / "runtime"; }
    fs::path Exe() const { return Bin() / ExeName; }
    std::vector<std::string> Env() const
    {
        return {"XDG_RUNTIME_DIR=" + Runtime().string(), "TMPDIR=" + Runtime().string()};
    }
    fs::path Root;
};

// The names in a directory.
std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The rest of the line that begins with prefix, or "" when there is none.
std::string LineAfter(const std::string& out, const std::string& prefix)
{
    const auto at = out.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const auto from = at + prefix.size();
    return out.substr(from, out.find('\n', from) - from);
}

// Whether path is a start-up file in a private directory (unique name) right
// under base.
bool InPrivateDirectoryUnder(const fs::path& path, const fs::path& base)
{
    const std::string dir = path.parent_path().filename().string();
    return path.parent_path().parent_path() == base && dir.starts_with("nalvo-rumo-mrvel-") &&
           dir.size() == std::string("nalvo-rumo-mrvel-XXXXXX").size();
}

// Presses Escape in the only window of a private X server, once the server has
// it mapped (the demo's line may come a moment before).
void PressEscape(const std::string& display)
{
    Display* dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr) << display;
    Window w = 0;
    for (const auto until = std::chrono::steady_clock::now() + 5s; w == 0 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        w = FindDemoWindow(dpy);
    EXPECT_NE(w, 0u) << "no window on " << display;
    if (w != 0)
        SendKey(dpy, w, 9);
    XCloseDisplay(dpy);
}

// Checks that the demo ended by itself with 0 and said nothing on standard error.
void ExpectCleanEnd(TTestProcess& demo, const std::string& who)
{
    const auto status = demo.Wait(10s);
    ASSERT_TRUE(status) << who << " did not end\n" << demo.Stdout() << demo.Stderr();
    ASSERT_TRUE(WIFEXITED(*status)) << who << " ended by signal " << WTERMSIG(*status) << "\n" << demo.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << who << "\n" << demo.Stderr();
    EXPECT_EQ(demo.Stderr(), "") << who;
}

// A null sink of the test's own in the harness's sound server, removed again with
// the object.
class TExtraSink {
public:
    explicit TExtraSink(const std::string& name) : Name(name)
    {
        TTestProcess load("/usr/bin/pactl", {"pactl", "load-module", "module-null-sink", "sink_name=" + name});
        const auto status = load.Wait(10s);
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            Module = load.Stdout().substr(0, load.Stdout().find('\n'));
    }
    ~TExtraSink()
    {
        if (Module.empty())
            return;
        TTestProcess unload("/usr/bin/pactl", {"pactl", "unload-module", Module});
        unload.Wait(10s);
    }
    TExtraSink(const TExtraSink&) = delete;
    TExtraSink& operator=(const TExtraSink&) = delete;
    bool Loaded() const { return !Module.empty(); }
    std::string Name;

private:
    std::string Module;
};

// A quarter of a second of the song's opening, from half a second on: the monitor
// may miss the first milliseconds of a stream, and the excerpt must be audible.
std::string SongOpening()
{
    std::ifstream wav(std::string(MORVEL_ASSET_DIR) + "/song.wav", std::ios::binary);
    const std::string song((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    if (song.size() < 44 + std::size_t{44100} * 4)
        return std::string();
    return song.substr(44 + std::size_t{22050} * 4, std::size_t{11025} * 4);
}

// Whether the recording holds the excerpt, on a frame boundary, from frame `from` on.
bool Heard(const TMonitorRecorder& recording, std::size_t from, const std::string& excerpt)
{
    const std::size_t frames = recording.FramesSoFar();
    if (frames <= from)
        return false;
    std::string bytes((frames - from) * 4, '\0');
    for (std::size_t i = from; i < frames; ++i) {
        const TFrame f = recording.FrameAt(i);
        std::memcpy(bytes.data() + 4 * (i - from), &f, 4);
    }
    for (std::size_t at = bytes.find(excerpt); at != std::string::npos; at = bytes.find(excerpt, at + 1))
        if (at % 4 == 0)
            return true;
    return false;
}

} // namespace

// Two copies started at the same instant from one writable build tree, as a
// double click or a script does, again and again: each runs until Escape and ends
// with 0, each plays the song (into a sink of its own, so that each is heard
// whole), each names the files it really used, and nothing is left anywhere.
TEST(StartupFiles, TwoCopiesStartedAtTheSameInstantBothRun)
{
    constexpr int Rounds = 20;
    constexpr int Copies = 2;
    const std::string opening = SongOpening();
    ASSERT_FALSE(opening.empty());
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < opening.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<int16_t>((static_cast<unsigned char>(opening[i + 1]) << 8) |
                                                                  static_cast<unsigned char>(opening[i]))));
    ASSERT_GT(loudest, 256) << "the song's opening is silent; pick another excerpt";

    const TScratchTree tree;
    // Each copy draws on a small screen of its own, where its window is the only
    // one, and plays into a sink of its own.
    std::vector<std::unique_ptr<TPrivateXServer>> servers;
    std::vector<std::unique_ptr<TExtraSink>> sinks;
    std::vector<std::unique_ptr<TMonitorRecorder>> recorders;
    for (int c = 0; c < Copies; ++c) {
        servers.push_back(std::make_unique<TPrivateXServer>("320x240x24"));
        ASSERT_TRUE(servers.back()->Ready) << "private Xvfb did not start";
        sinks.push_back(std::make_unique<TExtraSink>("morvel_copy_" + std::to_string(c)));
        ASSERT_TRUE(sinks.back()->Loaded()) << "pactl could not add a null sink; run under scripts/harness.sh";
        recorders.push_back(std::make_unique<TMonitorRecorder>(Rounds * 10, sinks.back()->Name));
        ASSERT_TRUE(recorders.back()->Running()) << "parec did not start";
        ASSERT_TRUE(recorders.back()->WaitForFrames(4410, 10s)) << "parec records nothing";
    }

    int privateFiles = 0;
    double slowest = 0;
    int round = 1;
    for (; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::size_t> from;
        from.reserve(recorders.size());
        for (const auto& r : recorders)
            from.push_back(r->FramesSoFar());
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<TTestProcess>> demos;
        for (int c = 0; c < Copies; ++c) {
            std::vector<std::string> env = tree.Env();
            env.push_back("DISPLAY=" + servers[c]->Name);
            env.push_back("PULSE_SINK=" + sinks[c]->Name);
            demos.push_back(std::make_unique<TTestProcess>(tree.Exe(), std::vector<std::string>{tree.Exe(), "--device",
                                                                                                "pulse"},
                                                           env));
        }
        // Escape as soon as every copy shows its window and has been heard.
        std::vector<bool> ready(Copies, false);
        for (const auto until = started + StartLimit;
             std::count(ready.begin(), ready.end(), true) < Copies && std::chrono::steady_clock::now() < until;) {
            for (int c = 0; c < Copies; ++c) {
                demos[c]->ReadFor(10ms);
                ready[c] = ready[c] || (demos[c]->Stdout().find(WindowLine) != std::string::npos &&
                                        Heard(*recorders[c], from[c], opening));
            }
            // A copy that ended early is a failure: no need to wait for it.
            if (std::any_of(demos.begin(), demos.end(), [](const auto& d) { return d->Wait(0ms).has_value(); }))
                break;
        }
        for (int c = 0; c < Copies; ++c) {
            const std::string who = "copy " + std::to_string(c);
            EXPECT_TRUE(ready[c]) << who << (demos[c]->Stdout().find(WindowLine) == std::string::npos
                                                 ? " showed no window"
                                                 : " was not heard")
                                  << "\n"
                                  << demos[c]->Stdout() << demos[c]->Stderr();
            if (!demos[c]->Wait(0ms))
                PressEscape(servers[c]->Name);
            ExpectCleanEnd(*demos[c], who);
            // Each line names the file really used: the shared name beside the
            // copy, or a private one when the other copy held that name.
            for (const auto& [announce, name] : TempAnnouncements) {
                const fs::path used = LineAfter(demos[c]->Stdout(), announce);
                EXPECT_EQ(used.filename(), name) << who << ": " << announce;
                const bool beside = used == tree.Bin() / name;
                EXPECT_TRUE(beside || InPrivateDirectoryUnder(used, tree.Runtime())) << who << ": " << used;
                privateFiles += beside ? 0 : 1;
            }
        }
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        EXPECT_EQ(Names(tree.Bin()), (std::set<std::string>{ExeName, BuildTreeMarker}));
        EXPECT_TRUE(fs::is_empty(tree.Runtime()));
        if (HasFailure())
            break;
    }
    std::cout << std::min(round, Rounds) << " rounds of " << Copies << " copies; " << privateFiles
              << " start-up files went to a private directory because the other copy held the name; the slowest "
                 "round took "
              << slowest << " s\n";
}

// A run killed while one of its start-up files exists leaves that file beside
// the executable; the next run takes the name over and starts and ends normally.
TEST(StartupFiles, AFileThatAKilledRunLeftDoesNotStopTheNextRun)
{
    for (const auto& [announce, name] : TempAnnouncements) {
        SCOPED_TRACE(name);
        const TScratchTree tree;
        const fs::path left = tree.Bin() / name;
        // The file exists only while it is written and handed on: the run is
        // stopped as soon as its line appears and killed only when the file is
        // there; a run stopped too late is killed all the same, and another tried.
        constexpr int Attempts = 6;
        for (int attempt = 1; !fs::exists(left); ++attempt) {
            ASSERT_LE(attempt, Attempts) << "the file was gone every time the run stopped";
            TTestProcess doomed(tree.Exe(), {tree.Exe(), "--device", "null"}, tree.Env());
            ASSERT_TRUE(doomed.WaitForLine(announce, StartLimit)) << doomed.Stdout() << doomed.Stderr();
            kill(doomed.Pid(), SIGSTOP);
            int stopped = 0;
            ASSERT_EQ(waitpid(doomed.Pid(), &stopped, WUNTRACED), doomed.Pid());
            ASSERT_TRUE(WIFSTOPPED(stopped)) << "the run ended before it could be stopped";
            kill(doomed.Pid(), SIGKILL);
            const auto status = doomed.Wait(10s);
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        }
        ASSERT_EQ(Names(tree.Bin()), (std::set<std::string>{ExeName, BuildTreeMarker, name}));

        TPrivateXServer server("320x240x24");
        ASSERT_TRUE(server.Ready) << "private Xvfb did not start";
        std::vector<std::string> env = tree.Env();
        env.push_back("DISPLAY=" + server.Name);
        TTestProcess next(tree.Exe(), {tree.Exe(), "--device", "null"}, env);
        ASSERT_TRUE(next.WaitForLine(WindowLine, StartLimit)) << next.Stdout() << next.Stderr();
        PressEscape(server.Name);
        ExpectCleanEnd(next, "the next run");
        // The leftover was replaced where it lay, not avoided.
        for (const auto& [line, file] : TempAnnouncements)
            EXPECT_EQ(fs::path(LineAfter(next.Stdout(), line)), tree.Bin() / file);
        EXPECT_EQ(Names(tree.Bin()), (std::set<std::string>{ExeName, BuildTreeMarker}));
        EXPECT_TRUE(fs::is_empty(tree.Runtime()));
    }
}

// The tree that `cmake --install` makes, run as root, who may write anywhere:
// inotify on the whole prefix sees nothing made or changed while the installed
// demo (and the installed capture, which loads the same assets the same way)
// runs, and the demo's lines name its private directory.
TEST(StartupFiles, AnInstalledCopyRunAsRootWritesNothingUnderItsPrefix)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the case is root's, who could write into the prefix";
    const TScratchTree scratch;
    const fs::path prefix = scratch.Root / "prefix";
    TTestProcess install(MORVEL_CMAKE_COMMAND, {MORVEL_CMAKE_COMMAND, "--install", MORVEL_BINARY_DIR, "--prefix",
                                                prefix.string()});
    const auto installed = install.Wait(120s);
    ASSERT_TRUE(installed && WIFEXITED(*installed) && WEXITSTATUS(*installed) == 0)
        << install.Stdout() << install.Stderr();
    const fs::path demoExe = prefix / "games" / ExeName;
    ASSERT_TRUE(fs::exists(demoExe)) << install.Stdout();
    const fs::path captureExe = prefix / "games" / (ExeName + "-capture");

    TTestProcess watch("/usr/bin/inotifywait",
                       {"inotifywait", "-m", "-r", "-e", "create", "-e", "modify", "-e", "moved_to", "-e",
                        "close_write", "-e", "delete", "-e", "attrib", "--format", "%w%f %e", prefix.string()});
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         watch.Stderr().find("Watches established.") == std::string::npos && std::chrono::steady_clock::now() < until;)
        watch.ReadFor(20ms);
    ASSERT_NE(watch.Stderr().find("Watches established."), std::string::npos) << watch.Stderr();

    TPrivateXServer server("320x240x24");
    ASSERT_TRUE(server.Ready) << "private Xvfb did not start";
    std::vector<std::string> env = scratch.Env();
    env.push_back("DISPLAY=" + server.Name);
    TTestProcess demo(demoExe, {demoExe, "--device", "null"}, env);
    ASSERT_TRUE(demo.WaitForLine(WindowLine, StartLimit)) << demo.Stdout() << demo.Stderr();
    PressEscape(server.Name);
    ExpectCleanEnd(demo, "the installed demo");
    for (const auto& [announce, name] : TempAnnouncements) {
        const fs::path used = LineAfter(demo.Stdout(), announce);
        EXPECT_EQ(used.filename(), name);
        EXPECT_TRUE(InPrivateDirectoryUnder(used, scratch.Runtime())) << used;
    }
    EXPECT_TRUE(fs::is_empty(scratch.Runtime()));

#ifdef MORVEL_INSTALLS_CAPTURE
    ASSERT_TRUE(fs::exists(captureExe));
    const fs::path still = scratch.Root / "still.png";
    TTestProcess capture(captureExe, {captureExe, "--at", "1", "--size", "64x36", still}, scratch.Env());
    const auto status = capture.Wait(StartLimit);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << capture.Stdout() << capture.Stderr();
    std::cout << "the installed capture wrote a still of " << fs::file_size(still) << " bytes\n";
    EXPECT_GT(fs::file_size(still), 0u);
    EXPECT_TRUE(fs::is_empty(scratch.Runtime()));
#endif

    // Late events have a moment to arrive before the watch ends.
    watch.ReadFor(300ms);
    watch.Kill();
    EXPECT_EQ(watch.Stdout(), "") << "made or changed under the prefix";
}
