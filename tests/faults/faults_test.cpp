// The demo under faults, end to end: no display, a display that goes away, an
// unknown sound device, temporary names that cannot be created, planted links,
// damaged resources, and the normal ways to end. Every case runs a private copy
// of the executable in a directory of its own and checks how the process ended
// (never by a signal), what it said, and what is left in that directory.
#include "TestProcess.h"
#include "uFont.h"
#include "uResources.h"
#include "uWAV.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include "TestX.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string DemoPath = MORVEL_DEMO_PATH;
const std::string ExeName = "nalvo-rumo-mrvel";
// Start-up rasterises an 8192² atlas on software GL; sanitized builds are slower still.
constexpr auto StartLimit = 90s;
constexpr auto WindowLine = "[uGLX] INFO: window visible";

// What the test does to the running demo once its window is visible.
enum class TAction { Nothing, Escape, DestroyWindow, KillServer, RunToTheEnd };

// The place a case runs in: the copy's directory and a scratch directory beside it.
struct TCaseDirs {
    fs::path ExeDir;
    fs::path Scratch;
    fs::path Exe() const { return ExeDir / ExeName; }
};

// One fault and its exact expected outcome.
struct TFault {
    const char* Name;
    std::vector<std::string> Args;          // after the program name
    std::vector<std::string> Env;           // changes to the environment (see TTestProcess)
    std::function<void(const TCaseDirs&)> Prepare; // damages the copy or plants things
    TAction Action;
    int ExitCode;
    std::string StdoutHas;  // a text the standard output must contain ("" for none)
    std::vector<std::string> StderrHas; // texts the standard error must contain; none: it must be empty
    std::set<std::string> Left; // names in the executable's directory afterwards, besides the executable
    std::function<void(const TCaseDirs&)> After; // further checks, if any
};

void PrintTo(const TFault& f, std::ostream* os)
{
    *os << f.Name;
}

// Writes bytes at a file offset of an existing file.
void Patch(const fs::path& file, std::uint64_t offset, const std::string& bytes)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << file;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

// The file offset where the named resource's data begins in the executable.
std::uint64_t ResourceOffset(const fs::path& exe, const std::string& name)
{
    TResourceReader reader = TResourceReader::Open(exe);
    for (std::size_t i = 0; i < reader.Count(); ++i)
        if (reader.Item(i).Name() == name)
            return reader.Item(i).Stream().FileOffset();
    ADD_FAILURE() << "no resource " << name;
    return 0;
}

// The file offset of the resource section, from the ELF section headers.
std::uint64_t ResourceSectionOffset(const fs::path& exe)
{
    std::ifstream f(exe, std::ios::binary);
    const auto read = [&](std::uint64_t at, void* out, std::size_t n) {
        f.seekg(static_cast<std::streamoff>(at));
        f.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    };
    std::uint64_t tableOffset = 0;
    std::uint16_t count = 0, names = 0;
    read(0x28, &tableOffset, 8);
    read(0x3C, &count, 2);
    read(0x3E, &names, 2);
    std::uint64_t namesOffset = 0;
    read(tableOffset + names * 64ull + 0x18, &namesOffset, 8);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t nameAt = 0;
        std::uint64_t offset = 0;
        read(tableOffset + i * 64ull, &nameAt, 4);
        read(tableOffset + i * 64ull + 0x18, &offset, 8);
        char name[16] = {};
        read(namesOffset + nameAt, name, sizeof name - 1);
        if (std::strcmp(name, ResourceSectionName) == 0)
            return offset;
    }
    ADD_FAILURE() << "no resource section in " << exe;
    return 0;
}

// A non-empty directory at a name where the demo must create a file: it can be
// neither removed nor opened as a file, even by root.
void PlantDirectory(const fs::path& at)
{
    fs::create_directory(at);
    std::ofstream(at / "keep") << "occupied";
}

// The file's whole content.
std::string Content(const fs::path& file)
{
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

const std::string FontTemp = TempFontFileName;
const std::string SongTemp = TempWaveformFileName;
const std::string LinkTargetText = "a file the demo must not touch\n";

const TFault Faults[] = {
    {"NoDisplayVariable", {}, {"DISPLAY="}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EDisplayError: cannot open X display \"\"\n"}, {}, nullptr},
    {"DisplayPointingNowhere", {}, {"DISPLAY=:4711"}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EDisplayError: cannot open X display \":4711\"\n"}, {}, nullptr},
    {"DisplayGoesAway", {"--device", "pulse"}, {}, nullptr, TAction::KillServer, 217, WindowLine,
     {"EDisplayError: lost the connection to X display"}, {}, nullptr},
    // alsa-lib reports the unknown name on standard error itself.
    {"UnknownSoundDevice", {"--device", "nosuchdevice"}, {}, nullptr, TAction::Nothing, 110,
     "[uALSA] ERROR: can't open PCM Device \"nosuchdevice\": ", {"nosuchdevice"}, {}, nullptr},
    {"FontTempNameTaken",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { PlantDirectory(d.ExeDir / FontTemp); },
     TAction::Nothing,
     217,
     "",
     {"EFCreateError: Cannot create file \"", "/" + FontTemp + "\". Is a directory\n"},
     {FontTemp},
     nullptr},
    {"SongTempNameTaken",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { PlantDirectory(d.ExeDir / SongTemp); },
     TAction::Nothing,
     217,
     "",
     {"EFCreateError: Cannot create file \"", "/" + SongTemp + "\". Is a directory\n"},
     {SongTemp},
     nullptr},
    {"LinksPlantedAtBothTempNames",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) {
         for (const std::string& name : {FontTemp, SongTemp}) {
             std::ofstream(d.Scratch / name) << LinkTargetText;
             fs::create_symlink(d.Scratch / name, d.ExeDir / name);
         }
     },
     TAction::Escape,
     0,
     WindowLine,
     {},
     {},
     [](const TCaseDirs& d) {
         for (const std::string& name : {FontTemp, SongTemp})
             EXPECT_EQ(Content(d.Scratch / name), LinkTargetText) << name;
     }},
    {"BitmapHeaderCorrupted",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { Patch(d.Exe(), ResourceOffset(d.Exe(), "TEX_BOAT"), "XM"); },
     TAction::Nothing,
     1,
     "[uMorvel] registered texture: background\n"
     "[uMorvel] INFO: found resource \"TEX_BOAT\"\n"
     "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!\n",
     {},
     {},
     nullptr},
    {"WaveHeaderCorrupted",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { Patch(d.Exe(), ResourceOffset(d.Exe(), "SONG"), "RIFX"); },
     TAction::Nothing,
     217,
     "",
     {"EAssertionFailed: first 4 bytes not RIFF (uWAV, line 135)\n"},
     // A failed load keeps its temporary copy: it is removed only after a successful load.
     {SongTemp},
     nullptr},
    {"ResourceTreeCorrupted",
     {"--device", "pulse"},
     {},
     // The root node's number, 0 in every good tree.
     [](const TCaseDirs& d) { Patch(d.Exe(), ResourceSectionOffset(d.Exe()) + 0x18, "\x07"); },
     TAction::Nothing,
     217,
     "",
     {"EResourceError: Malformed resource file \"", "\": the root node has the number 7, not 0\n"},
     {},
     nullptr},
    {"Escape", {"--device", "pulse"}, {}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr},
    {"WindowDestroyedByAnotherClient", {"--device", "pulse"}, {}, nullptr, TAction::DestroyWindow, 0, WindowLine, {},
     {}, nullptr},
    {"FullRunEndsAfterThe95thReport", {"--device", "pulse"}, {}, nullptr, TAction::RunToTheEnd, 0,
     WindowLine, {}, {}, nullptr},
};

class DemoFault : public ::testing::TestWithParam<TFault> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvel-fault-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        Dirs.ExeDir = Root / "bin";
        Dirs.Scratch = Root / "scratch";
        fs::create_directory(Dirs.ExeDir);
        fs::create_directory(Dirs.Scratch);
        fs::copy_file(DemoPath, Dirs.Exe());
    }
    void TearDown() override
    {
        // The 50 MB copy and everything planted go with the case.
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    fs::path Root;
    TCaseDirs Dirs;
};

TEST_P(DemoFault, EndsAsExpectedWithoutASignalOrLitter)
{
    const TFault& f = GetParam();
    if (f.Prepare)
        f.Prepare(Dirs);
    ASSERT_FALSE(HasFailure());

    std::optional<TPrivateXServer> server;
    std::vector<std::string> env = f.Env;
    if (f.Action == TAction::KillServer) {
        server.emplace();
        ASSERT_TRUE(server->Ready) << "private Xvfb did not start";
        env.push_back("DISPLAY=" + server->Name);
    }
    std::vector<std::string> args = {Dirs.Exe().string()};
    args.insert(args.end(), f.Args.begin(), f.Args.end());
    TTestProcess demo(Dirs.Exe(), args, env);

    if (f.Action != TAction::Nothing) {
        ASSERT_TRUE(demo.WaitForLine(WindowLine, StartLimit)) << demo.Stdout() << demo.Stderr();
        std::this_thread::sleep_for(1s);
    }
    if (f.Action == TAction::Escape || f.Action == TAction::DestroyWindow) {
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr) << "run under scripts/harness.sh";
        const Window w = FindDemoWindow(dpy);
        ASSERT_NE(w, 0u);
        if (f.Action == TAction::Escape) {
            SendKey(dpy, w, 9);
        } else {
            XDestroyWindow(dpy, w);
            XFlush(dpy);
        }
        XCloseDisplay(dpy);
    }
    if (f.Action == TAction::KillServer)
        server->Process.Kill();

    // The full run takes 95 reports; everything else ends within seconds.
    const auto limit = f.Action == TAction::RunToTheEnd ? 150s : f.Action == TAction::Nothing ? StartLimit : 10s;
    const auto status = demo.Wait(limit);
    ASSERT_TRUE(status) << "the demo did not end\n" << demo.Stdout() << demo.Stderr();
    ASSERT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status)
                                       << (WCOREDUMP(*status) ? " (core dumped)" : "") << "\n"
                                       << demo.Stderr();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), f.ExitCode) << demo.Stdout() << demo.Stderr();

    if (!f.StdoutHas.empty()) {
        EXPECT_NE(demo.Stdout().find(f.StdoutHas), std::string::npos) << demo.Stdout();
    }
    if (f.StderrHas.empty()) {
        EXPECT_EQ(demo.Stderr(), "");
    }
    for (const std::string& text : f.StderrHas)
        EXPECT_NE(demo.Stderr().find(text), std::string::npos) << text << "\n" << demo.Stderr();
    if (f.Action == TAction::RunToTheEnd) {
        // After the last line come the reports, "%4d fps" and a carriage return
        // each; the 95th is the last thing printed.
        const std::string& out = demo.Stdout();
        const std::string reports = out.substr(out.rfind('\n') + 1);
        EXPECT_EQ(std::count(reports.begin(), reports.end(), '\r'), 95);
        EXPECT_TRUE(reports.ends_with(" fps\r")) << reports;
    }

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(Dirs.ExeDir))
        if (entry.path().filename() != ExeName)
            left.insert(entry.path().filename());
    EXPECT_EQ(left, f.Left);
    if (f.After)
        f.After(Dirs);
}

INSTANTIATE_TEST_SUITE_P(Table, DemoFault, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault>& info) { return std::string(info.param.Name); });

} // namespace
