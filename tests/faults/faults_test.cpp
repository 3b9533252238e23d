// The demo under faults, end to end: no display, a display that goes away, an
// unknown sound device, a sound server that goes away, temporary names that
// cannot be created, a directory the user may not write to, planted links,
// damaged resources, files a killed run left, an installed copy, the normal ways
// to end, a start-up interrupted by a signal and one under a file-size limit. Every case runs a private copy of
// the executable in a directory of its own and checks how the process ended (by a
// signal only when the case sent one), what it said, where its start-up files
// went and what is left behind.
#include "TestOrdinaryUser.h"
#include "TestProcess.h"
#include "TestResourcePatch.h"
#include "TestSoundServer.h"
#include "uFiles.h"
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
#include <cstdlib>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
// Start-up rasterises an 8192² atlas on software GL; sanitized builds are slower still.
constexpr auto StartLimit = 90s;
constexpr auto WindowLine = "[uGLX] INFO: window visible";

// What the test does to the running demo once its window is visible, or, for
// an interrupt, while the font's or the song's temporary file exists during
// start-up.
// KillSoundServer ends the harness's sound server for good (it is started again
// only after the case), then presses Escape.
enum class TAction {
    Nothing,
    Escape,
    DestroyWindow,
    KillServer,
    KillSoundServer,
    RunToTheEnd,
    InterruptFontCopy,
    InterruptSongCopy
};

// Who runs the demo, and where: root (as the suite runs); an ordinary user, for
// whom the root-owned directory of the copy is not writable; root with that
// directory mounted read-only; an ordinary user with the whole of /tmp read-only,
// so that no place at all is writable. The mounts live in a private mount
// namespace of the demo alone.
enum class TRunAs { Root, User, RootReadOnlyDirectory, UserReadOnlyTmp };

// Where both start-up files must have been created (and removed again): not
// checked, beside the executable, or in a private directory under the case's
// runtime directory, the case's TMPDIR or the system's /tmp.
enum class TTemps { Unchecked, Beside, RuntimeDir, TmpDir, SystemTmp };

// The place a case runs in: the copy's directory, a scratch directory beside it,
// and the case's own runtime, temporary and home directories (the user's). In
// the environment, @RUNTIME@, @TMPDIR@, @HOME@ and @MISSING@ (a directory that
// does not exist) stand for them.
struct TCaseDirs {
    fs::path ExeDir;
    fs::path Scratch;
    fs::path Runtime;
    fs::path TmpDir;
    fs::path Home;
    fs::path Missing;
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
    TRunAs RunAs;
    TTemps Temps;
    int Signal = 0; // the signal the case sends and that ends the demo (ExitCode unused); 0 for none
    std::vector<std::pair<std::string, long>> StdoutCounts = {}; // texts the output holds exactly so often
    const char* FileSizeLimit = nullptr; // ulimit -f for the demo, in blocks of 512 bytes; none when null
};

void PrintTo(const TFault& f, std::ostream* os)
{
    *os << f.Name;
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

// Makes the case's copy an installed one.
void RemoveBuildTreeMarker(const TCaseDirs& d)
{
    fs::remove(d.ExeDir / BuildTreeMarker);
}

const std::string FontTemp = TempFontFileName;
const std::string SongTemp = TempWaveformFileName;
const std::string LinkTargetText = "a file the demo must not touch\n";

const TFault Faults[] = {
    {"NoDisplayVariable", {}, {"DISPLAY="}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EDisplayError: cannot open X display \"\"\n"}, {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    {"DisplayPointingNowhere", {}, {"DISPLAY=:4711"}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EDisplayError: cannot open X display \":4711\"\n"}, {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    {"DisplayGoesAway", {"--device", "pulse"}, {}, nullptr, TAction::KillServer, 217, WindowLine,
     {"EDisplayError: lost the connection to X display"}, {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    // alsa-lib reports the unknown name on standard error itself.
    {"UnknownSoundDevice", {"--device", "nosuchdevice"}, {}, nullptr, TAction::Nothing, 110,
     "[uALSA] ERROR: can't open PCM Device \"nosuchdevice\": ", {"nosuchdevice"}, {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    {"FontTempNameTaken",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { PlantDirectory(d.ExeDir / FontTemp); },
     TAction::Nothing,
     217,
     "",
     {"EFCreateError: Cannot create file \"", "/" + FontTemp + "\". Is a directory\n"},
     {FontTemp},
     nullptr, TRunAs::Root, TTemps::Unchecked},
    {"SongTempNameTaken",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { PlantDirectory(d.ExeDir / SongTemp); },
     TAction::Nothing,
     217,
     "",
     {"EFCreateError: Cannot create file \"", "/" + SongTemp + "\". Is a directory\n"},
     {SongTemp},
     nullptr, TRunAs::Root, TTemps::Unchecked},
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
     },
     TRunAs::Root,
     TTemps::Beside},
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
     nullptr, TRunAs::Root, TTemps::Unchecked},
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
     nullptr, TRunAs::Root, TTemps::Unchecked},
    // A song without a channel is the song's fault, not the sound device's (110).
    {"SongWithoutChannels",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) { Patch(d.Exe(), ResourceOffset(d.Exe(), "SONG") + 22, std::string(2, '\0')); },
     TAction::Nothing,
     217,
     "",
     {"EAssertionFailed: the song has no channel or no sample rate (uMorvel, line 143)\n"},
     {},
     nullptr, TRunAs::Root, TTemps::Unchecked},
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
     nullptr, TRunAs::Root, TTemps::Unchecked},
    {"Escape", {"--device", "pulse"}, {}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr, TRunAs::Root, TTemps::Beside},
    // The sound goes for good while the picture goes on: one line says so, the
    // attempts to open the device again say nothing, and Escape still ends the
    // demo at once. The three lines of the unit are set-up's two and that one.
    {"SoundServerKilledAndNotRestarted", {"--device", "pulse"}, {}, nullptr, TAction::KillSoundServer, 0,
     WindowLine, {}, {}, nullptr, TRunAs::Root, TTemps::Unchecked, 0,
     {{"[uALSA] ERROR: Can't write to PCM device: ", 1}, {"[uALSA] ", 3}}},
    {"WindowDestroyedByAnotherClient", {"--device", "pulse"}, {}, nullptr, TAction::DestroyWindow, 0, WindowLine, {},
     {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    {"FullRunEndsAfterThe95thReport", {"--device", "pulse"}, {}, nullptr, TAction::RunToTheEnd, 0,
     WindowLine, {}, {}, nullptr, TRunAs::Root, TTemps::Unchecked},
    // The executable's directory is not writable: a private directory instead.
    {"UnwritableDirectoryUsesTheRuntimeDirectory", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@RUNTIME@", "TMPDIR=@TMPDIR@"}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr,
     TRunAs::User, TTemps::RuntimeDir},
    {"UnwritableDirectoryWithoutRuntimeDirectoryUsesTmpdir", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=", "TMPDIR=@TMPDIR@"}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr,
     TRunAs::User, TTemps::TmpDir},
    {"UnwritableDirectoryWithAMissingRuntimeDirectoryUsesTmpdir", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@MISSING@", "TMPDIR=@TMPDIR@"}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr,
     TRunAs::User, TTemps::TmpDir},
    {"UnwritableDirectoryWithAMissingTmpdirUsesTmp", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=", "TMPDIR=@MISSING@"}, nullptr, TAction::Escape, 0, WindowLine, {}, {}, nullptr,
     TRunAs::User, TTemps::SystemTmp},
    {"ReadOnlyDirectoryUsesTmpdir", {"--device", "pulse"}, {"XDG_RUNTIME_DIR=", "TMPDIR=@TMPDIR@"}, nullptr,
     TAction::Escape, 0, WindowLine, {}, {}, nullptr, TRunAs::RootReadOnlyDirectory, TTemps::TmpDir},
    // A failed start-up clears its private directory too (beside the executable
    // the song's copy would stay).
    {"WaveHeaderCorruptedInAnUnwritableDirectoryLeavesNothing",
     {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@RUNTIME@"},
     [](const TCaseDirs& d) { Patch(d.Exe(), ResourceOffset(d.Exe(), "SONG"), "RIFX"); },
     TAction::Nothing,
     217,
     "",
     {"EAssertionFailed: first 4 bytes not RIFF (uWAV, line 135)\n"},
     {},
     nullptr,
     TRunAs::User,
     TTemps::RuntimeDir},
    {"NoWritablePlaceAtAll",
     {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@MISSING@", "TMPDIR=@MISSING@"},
     nullptr,
     TAction::Nothing,
     217,
     "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: ",
     {"EFCreateError: Cannot create file \"", "/bin/" + FontTemp + "\". Read-only file system. ",
      "No private directory could be made instead: \"", "/missing\" (No such file or directory), \"",
      "\"/tmp\" (Read-only file system)\n"},
     {},
     nullptr,
     TRunAs::UserReadOnlyTmp,
     TTemps::Unchecked},
    // Files that a killed run left at both names: replaced, and gone afterwards.
    {"LeftoversOfAKilledRunAtBothTempNames",
     {"--device", "pulse"},
     {},
     [](const TCaseDirs& d) {
         for (const std::string& name : {FontTemp, SongTemp})
             std::ofstream(d.ExeDir / name) << "the first bytes of a file a killed run was writing";
     },
     TAction::Escape, 0, WindowLine, {}, {}, nullptr, TRunAs::Root, TTemps::Beside},
    // An installed copy writes nothing beside itself, not even as root, who could.
    {"InstalledCopyRunByRootUsesTheRuntimeDirectory", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@RUNTIME@", "TMPDIR=@TMPDIR@"}, RemoveBuildTreeMarker, TAction::Escape, 0, WindowLine, {},
     {}, nullptr, TRunAs::Root, TTemps::RuntimeDir},
    {"InstalledCopyWithoutRuntimeDirectoryUsesTmpdir", {"--device", "pulse"}, {"XDG_RUNTIME_DIR=", "TMPDIR=@TMPDIR@"},
     RemoveBuildTreeMarker, TAction::Escape, 0, WindowLine, {}, {}, nullptr, TRunAs::Root, TTemps::TmpDir},
    {"InstalledCopyWithNoWritablePlaceAtAll",
     {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@MISSING@", "TMPDIR=@MISSING@"},
     RemoveBuildTreeMarker,
     TAction::Nothing,
     217,
     "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: " + FontTemp + "\n",
     {"EFCreateError: Cannot create file \"" + FontTemp + "\". No private directory could be made for it: \"",
      "/missing\" (No such file or directory), \"", "\"/tmp\" (Read-only file system)\n"},
     {},
     nullptr,
     TRunAs::UserReadOnlyTmp,
     TTemps::Unchecked},
    // Interrupted while the song's temporary file is written or read: nothing is
    // left, and the demo ends with the signal's own status.
    {"SigintWhileTheSongIsCopied", {"--device", "pulse"}, {}, nullptr, TAction::InterruptSongCopy, 0, "", {}, {},
     nullptr, TRunAs::Root, TTemps::Beside, SIGINT},
    {"SigtermWhileTheSongIsCopied", {"--device", "pulse"}, {}, nullptr, TAction::InterruptSongCopy, 0, "", {}, {},
     nullptr, TRunAs::Root, TTemps::Beside, SIGTERM},
    {"SighupWhileTheSongIsCopied", {"--device", "pulse"}, {}, nullptr, TAction::InterruptSongCopy, 0, "", {}, {},
     nullptr, TRunAs::Root, TTemps::Beside, SIGHUP},
    {"SigintWhileTheSongIsCopiedIntoAPrivateDirectory", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@RUNTIME@", "TMPDIR=@TMPDIR@"}, nullptr, TAction::InterruptSongCopy, 0, "", {}, {}, nullptr,
     TRunAs::User, TTemps::RuntimeDir, SIGINT},
    // The song's line never comes: only where the font's went is known.
    {"SigtermWhileTheFontIsCopied", {"--device", "pulse"}, {}, nullptr, TAction::InterruptFontCopy, 0, "", {}, {},
     nullptr, TRunAs::Root, TTemps::Unchecked, SIGTERM},
    // A file-size limit (as batch schedulers set) met by a start-up copy: the
    // write fails with its reason instead of SIGXFSZ ending the demo, and the
    // partial copy goes. 32 KiB is short of the font (62 KB); 1 MiB is past the
    // font, short of the song (17.9 MB).
    {"FileSizeLimitMetWhileTheFontIsCopied", {"--device", "pulse"}, {}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EFCreateError: Cannot write file \"", "/" + FontTemp + "\". File too large\n"}, {},
     nullptr, TRunAs::Root, TTemps::Unchecked, 0, {}, "64"},
    {"FileSizeLimitMetWhileTheSongIsCopiedIntoAPrivateDirectory", {"--device", "pulse"},
     {"XDG_RUNTIME_DIR=@RUNTIME@", "TMPDIR=@TMPDIR@"}, nullptr, TAction::Nothing, 217, "",
     {"An unhandled error occurred: EFCreateError: Cannot write file \"", "/" + SongTemp + "\". File too large\n"}, {},
     nullptr, TRunAs::User, TTemps::RuntimeDir, 0, {}, "2048"},
};

// The announcing lines of the two start-up files.
const std::string FontAnnouncement = "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: ";
const std::string SongAnnouncement = "[uWAV] LoadFromResourceLazinessHack: Creating temporary song file: ";
const std::pair<std::string, std::string> TempAnnouncements[] = {
    {FontAnnouncement, FontTemp},
    {SongAnnouncement, SongTemp},
};

// The rest of the line that begins with prefix, or "" when there is none.
std::string LineAfter(const std::string& out, const std::string& prefix)
{
    const auto at = out.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const auto from = at + prefix.size();
    return out.substr(from, out.find('\n', from) - from);
}

// Checks that both start-up files were announced in the expected place, and that
// a private directory is gone again.
void ExpectTempsIn(TTemps temps, const TCaseDirs& d, const std::string& out)
{
    if (temps == TTemps::Unchecked)
        return;
    for (const auto& [announce, name] : TempAnnouncements) {
        const fs::path used = LineAfter(out, announce);
        ASSERT_FALSE(used.empty()) << "no line \"" << announce << "\"\n" << out;
        EXPECT_EQ(used.filename(), name);
        if (temps == TTemps::Beside) {
            EXPECT_EQ(used, d.ExeDir / name);
            continue;
        }
        const fs::path base = temps == TTemps::RuntimeDir ? d.Runtime : temps == TTemps::TmpDir ? d.TmpDir : "/tmp";
        const fs::path privateDir = used.parent_path();
        EXPECT_EQ(privateDir.parent_path(), base) << used;
        // A unique name, never a fixed one.
        const std::string dirName = privateDir.filename();
        EXPECT_EQ(dirName.size(), std::string("nalvo-rumo-mrvel-XXXXXX").size()) << dirName;
        EXPECT_TRUE(dirName.starts_with("nalvo-rumo-mrvel-")) << dirName;
        EXPECT_FALSE(fs::exists(fs::symlink_status(privateDir))) << privateDir << " left behind";
    }
}

// The command that runs the demo as the case wants it, under a file-size limit
// when one is given.
std::vector<std::string> Command(TRunAs runAs, const TCaseDirs& d, const std::vector<std::string>& demoArgs,
                                 const char* fileSizeLimit)
{
    const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=" + std::to_string(OrdinaryUserId),
                                             "--regid=" + std::to_string(OrdinaryUserId), "--clear-groups", "--"};
    // sh -c script name args: the script mounts, then becomes the rest.
    const auto readOnly = [](const std::string& dir) {
        return std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                        "/bin/sh", "-c", R"(mount --bind -o ro "$0" "$0" && exec "$@")", dir};
    };
    std::vector<std::string> cmd;
    if (fileSizeLimit != nullptr)
        cmd = {"/bin/sh", "-c", std::string("ulimit -f ") + fileSizeLimit + R"( && exec "$@")", "sh"};
    if (runAs == TRunAs::RootReadOnlyDirectory || runAs == TRunAs::UserReadOnlyTmp) {
        const std::vector<std::string> mount = readOnly(runAs == TRunAs::UserReadOnlyTmp ? "/tmp" : d.ExeDir.string());
        cmd.insert(cmd.end(), mount.begin(), mount.end());
    }
    if (runAs == TRunAs::User || runAs == TRunAs::UserReadOnlyTmp)
        cmd.insert(cmd.end(), asUser.begin(), asUser.end());
    cmd.push_back(d.Exe());
    cmd.insert(cmd.end(), demoArgs.begin(), demoArgs.end());
    return cmd;
}

// True when this machine lets root make a private mount namespace with a
// read-only bind mount (a container without the capability does not).
bool MountNamespacesWork()
{
    static const bool works =
        std::system("/usr/bin/unshare --mount --propagation private -- /bin/sh -c "
                    "'mount --bind -o ro /tmp /tmp' >/dev/null 2>&1") == 0;
    return works;
}

// The environment change with the case's directories in place of their names.
std::string CaseEnv(std::string change, const TCaseDirs& d)
{
    const std::pair<std::string, fs::path> names[] = {
        {"@RUNTIME@", d.Runtime}, {"@TMPDIR@", d.TmpDir}, {"@HOME@", d.Home}, {"@MISSING@", d.Missing}};
    for (const auto& [name, dir] : names)
        if (const auto at = change.find(name); at != std::string::npos)
            change.replace(at, name.size(), dir.string());
    return change;
}

class DemoFault : public ::testing::TestWithParam<TFault> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/morvel-fault-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        Dirs.ExeDir = Root / "bin";
        Dirs.Scratch = Root / "scratch";
        Dirs.Runtime = Root / "runtime";
        Dirs.TmpDir = Root / "tmpdir";
        Dirs.Home = Root / "home";
        Dirs.Missing = Root / "missing";
        fs::create_directory(Dirs.ExeDir);
        fs::create_directory(Dirs.Scratch);
        fs::copy_file(DemoPath, Dirs.Exe());
        // The copy runs as from its build tree (an installed copy writes nothing
        // beside itself); the cases of an installed copy remove the marker.
        std::ofstream(Dirs.ExeDir / BuildTreeMarker) << "# CMake's cache marks a build directory\n";
        // The ordinary user may enter the case and run the copy, but write only
        // to its own runtime, temporary and home directories.
        fs::permissions(Root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // (Where root may not become that user, its cases skip, and the
        // directories stay root's.)
        for (const fs::path& own : {Dirs.Runtime, Dirs.TmpDir, Dirs.Home}) {
            fs::create_directory(own);
            if (MayBecomeOrdinaryUser()) {
                ASSERT_EQ(chown(own.c_str(), OrdinaryUserId, OrdinaryUserId), 0) << own;
            }
        }
        fs::permissions(Dirs.Runtime, fs::perms::owner_all);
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

TEST_P(DemoFault, EndsAsExpectedWithoutLitter)
{
    const TFault& f = GetParam();
    if ((f.RunAs == TRunAs::User || f.RunAs == TRunAs::UserReadOnlyTmp) && !MayBecomeOrdinaryUser())
        GTEST_SKIP() << "this process may not become user " << OrdinaryUserId << " (not root, or a user namespace)";
    if (f.Prepare)
        f.Prepare(Dirs);
    ASSERT_FALSE(HasFailure());

    if ((f.RunAs == TRunAs::RootReadOnlyDirectory || f.RunAs == TRunAs::UserReadOnlyTmp) && !MountNamespacesWork())
        GTEST_SKIP() << "this machine allows no private mount namespace (unshare --mount)";

    std::optional<TPrivateXServer> server;
    // Whatever happens to the case, the rest of the suite gets its sound back.
    const TSoundServerGuard keepsTheSuitesSound;
    std::vector<std::string> env;
    for (const std::string& change : f.Env)
        env.push_back(CaseEnv(change, Dirs));
    // libpulse keeps its cookie in the home directory and complains without one.
    if (f.RunAs == TRunAs::User || f.RunAs == TRunAs::UserReadOnlyTmp)
        env.push_back(CaseEnv("HOME=@HOME@", Dirs));
    if (f.Action == TAction::KillServer) {
        server.emplace();
        ASSERT_TRUE(server->Ready) << "private Xvfb did not start";
        env.push_back("DISPLAY=" + server->Name);
    }
    const std::vector<std::string> args = Command(f.RunAs, Dirs, f.Args, f.FileSizeLimit);
    std::optional<TTestProcess> demo;
    demo.emplace(args.front(), args, env);

    if (f.Action == TAction::InterruptFontCopy || f.Action == TAction::InterruptSongCopy) {
        // A copy exists for the few milliseconds that writing it and handing it
        // to its reader take: the demo is stopped as soon as the line announcing
        // the file appears, and the signal is sent only when the file is there. A
        // demo stopped too late gets the signal all the same, and the case starts
        // over.
        const std::string& announcement =
            f.Action == TAction::InterruptFontCopy ? FontAnnouncement : SongAnnouncement;
        constexpr int Attempts = 6;
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(demo->WaitForLine(announcement, StartLimit)) << demo->Stdout() << demo->Stderr();
            kill(demo->Pid(), SIGSTOP);
            int stopped = 0;
            ASSERT_EQ(waitpid(demo->Pid(), &stopped, WUNTRACED), demo->Pid());
            ASSERT_TRUE(WIFSTOPPED(stopped)) << "the demo ended before it could be stopped";
            const fs::path copy = LineAfter(demo->Stdout(), announcement);
            std::error_code missing;
            const auto bytes = fs::file_size(copy, missing);
            kill(demo->Pid(), f.Signal);
            kill(demo->Pid(), SIGCONT);
            if (!missing) {
                std::cout << "stopped with " << bytes << " bytes of " << copy.filename() << " written (attempt "
                          << attempt << ")\n";
                break;
            }
            ASSERT_LT(attempt, Attempts) << "the copy was gone every time the demo stopped";
            ASSERT_TRUE(demo->Wait(10s)) << "the demo did not end";
            demo.emplace(args.front(), args, env);
        }
    } else if (f.Action != TAction::Nothing) {
        ASSERT_TRUE(demo->WaitForLine(WindowLine, StartLimit)) << demo->Stdout() << demo->Stderr();
        std::this_thread::sleep_for(1s);
    }
    if (f.Action == TAction::KillSoundServer) {
        const auto reports = [&] { return std::count(demo->Stdout().begin(), demo->Stdout().end(), '\r'); };
        const auto before = reports();
        ASSERT_TRUE(StopSoundServer(SIGKILL, 5s)) << "the sound server did not end";
        // Long enough for six attempts to open the device again (0.1 s to 1.6 s apart).
        demo->ReadFor(4s);
        EXPECT_GE(reports() - before, 3) << "the picture did not go on without the sound\n" << demo->Stdout();
    }
    if (f.Action == TAction::Escape || f.Action == TAction::DestroyWindow || f.Action == TAction::KillSoundServer) {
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
    const auto status = demo->Wait(limit);
    ASSERT_TRUE(status) << "the demo did not end\n" << demo->Stdout() << demo->Stderr();
    if (f.Signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == f.Signal)
            << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                     : "exited with " + std::to_string(WEXITSTATUS(*status)))
            << "\n"
            << demo->Stdout() << demo->Stderr();
    } else {
        ASSERT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status)
                                           << (WCOREDUMP(*status) ? " (core dumped)" : "") << "\n"
                                           << demo->Stderr();
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), f.ExitCode) << demo->Stdout() << demo->Stderr();
    }

    if (!f.StdoutHas.empty()) {
        EXPECT_NE(demo->Stdout().find(f.StdoutHas), std::string::npos) << demo->Stdout();
    }
    if (f.StderrHas.empty()) {
        EXPECT_EQ(demo->Stderr(), "");
    }
    for (const std::string& text : f.StderrHas)
        EXPECT_NE(demo->Stderr().find(text), std::string::npos) << text << "\n" << demo->Stderr();
    for (const auto& [text, times] : f.StdoutCounts) {
        long found = 0;
        for (auto at = demo->Stdout().find(text); at != std::string::npos; at = demo->Stdout().find(text, at + 1))
            ++found;
        EXPECT_EQ(found, times) << text << "\n" << demo->Stdout();
    }
    if (f.Action == TAction::RunToTheEnd) {
        // After the last line come the reports, "%4d fps" and a carriage return
        // each; the 95th is the last thing printed.
        const std::string& out = demo->Stdout();
        const std::string reports = out.substr(out.rfind('\n') + 1);
        EXPECT_EQ(std::count(reports.begin(), reports.end(), '\r'), 95);
        EXPECT_TRUE(reports.ends_with(" fps\r")) << reports;
    }

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(Dirs.ExeDir))
        if (entry.path().filename() != ExeName && entry.path().filename() != BuildTreeMarker)
            left.insert(entry.path().filename());
    EXPECT_EQ(left, f.Left);
    ExpectTempsIn(f.Temps, Dirs, demo->Stdout());
    // Nothing is left in the private places either.
    for (const fs::path& place : {Dirs.Runtime, Dirs.TmpDir})
        EXPECT_TRUE(fs::is_empty(place)) << place << " is not empty";
    if (f.After)
        f.After(Dirs);
}

INSTANTIATE_TEST_SUITE_P(Table, DemoFault, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault>& info) { return std::string(info.param.Name); });

} // namespace
