// Tests of the file helpers: private files, the places a private directory may
// go, and the start-up file with its fallback and cleanup.
#include "uFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

class PrivateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/morvel-private-XXXXXX";
        Dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Dir;
};

TEST_F(PrivateFile, ReadAtStopsOnlyAtTheEndOfTheFile)
{
    const std::string path = Dir + "/f";
    std::ofstream(path) << "0123456789";
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct TCase {
        std::uint64_t Offset;
        std::size_t Count;
        std::string Bytes;
    };
    const TCase cases[] = {
        {0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {20, 4, ""}, {3, 0, ""},
    };
    for (const TCase& c : cases) {
        char buffer[8] = {};
        const std::size_t got = ReadAt(fd, buffer, c.Count, c.Offset);
        EXPECT_EQ(std::string(buffer, got), c.Bytes) << c.Offset << "+" << c.Count;
    }
    close(fd);
    char buffer[4];
    EXPECT_EQ(ReadAt(fd, buffer, sizeof buffer, 0), 0u) << "a closed descriptor";
}

TEST_F(PrivateFile, ReadUpToGoesOnWhereTheLastReadEndedUntilTheEnd)
{
    const std::string path = Dir + "/f";
    std::ofstream(path) << "0123456789";
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const std::string expected : {"0123", "4567", "89", ""}) {
        char buffer[4] = {};
        const std::size_t got = ReadUpTo(fd, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, got), expected);
    }
    close(fd);
}

TEST_F(PrivateFile, IsOwnerOnlyAndReplacesAFile)
{
    const std::string path = Dir + "/f";
    std::ofstream(path) << "old";
    const int fd = CreatePrivateFile(path);
    WriteAllOrFail(fd, "new", 3, path);
    close(fd);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string s;
    in >> s;
    EXPECT_EQ(s, "new");
}

TEST_F(PrivateFile, NeverWritesThroughAPlantedLink)
{
    const std::string target = Dir + "/target";
    const std::string path = Dir + "/f";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, path);
    const int fd = CreatePrivateFile(path);
    WriteAllOrFail(fd, "x", 1, path);
    close(fd);
    EXPECT_FALSE(fs::is_symlink(path));
    std::ifstream in(target);
    std::string s;
    in >> s;
    EXPECT_EQ(s, "precious");
}

TEST_F(PrivateFile, FailureNamesThePathAndReason)
{
    const std::string path = Dir + "/missing-dir/f";
    try {
        CreatePrivateFile(path);
        FAIL() << "no error raised";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(PrivateDirectoryBases, RuntimeDirThenTmpdirThenTmpSkippingUnusableValues)
{
    struct TCase {
        const char* Xdg;
        const char* Tmp;
        std::vector<std::string> Bases;
    };
    const TCase cases[] = {
        {"/run/user/1000", "/var/tmp", {"/run/user/1000", "/var/tmp", "/tmp"}},
        {nullptr, "/var/tmp", {"/var/tmp", "/tmp"}},
        {"/run/user/1000", nullptr, {"/run/user/1000", "/tmp"}},
        {"", "", {"/tmp"}},
        // A relative value would depend on the working directory.
        {"run/user", "tmp", {"/tmp"}},
        {nullptr, nullptr, {"/tmp"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PrivateDirectoryBases(c.Xdg, c.Tmp), c.Bases) << (c.Xdg ? c.Xdg : "unset") << " "
                                                                << (c.Tmp ? c.Tmp : "unset");
}

TEST(UnwritableDirectoryError, OnlyPermissionAndReadOnlyErrors)
{
    for (const int err : {EACCES, EPERM, EROFS})
        EXPECT_TRUE(IsUnwritableDirectoryError(err)) << err;
    for (const int err : {ENOENT, ENOSPC, EIO, EISDIR, EDQUOT, ENOTDIR})
        EXPECT_FALSE(IsUnwritableDirectoryError(err)) << err;
}

// sysfs refuses new files to everyone, root included (EACCES; EROFS where it is
// mounted read-only): the suite runs as root, which other directories would let in.
const std::string Unwritable = "/sys/";
const std::string Announce = "[test] file: ";

class StartupFile : public PrivateFile {
protected:
    // Entries of a directory.
    static std::vector<std::string> Entries(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(StartupFile, WritableDirectoryHoldsTheFileUnderItsName)
{
    testing::internal::CaptureStdout();
    {
        TStartupFile file(Dir + "/", "f.bin", Announce, {Dir + "/base"});
        EXPECT_EQ(file.Path(), Dir + "/f.bin");
        EXPECT_EQ(file.PrivateDirectory(), "");
        file.Write("abc", 3);
        file.Close();
        EXPECT_EQ(fs::file_size(Dir + "/f.bin"), 3u);
        EXPECT_EQ(fs::status(Dir + "/f.bin").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + Dir + "/f.bin\n");
    // Dropped without KeepOnFailure: removed.
    EXPECT_TRUE(Entries(Dir).empty());
}

TEST_F(StartupFile, KeptOnFailureBesideTheExecutable)
{
    testing::internal::CaptureStdout();
    {
        TStartupFile file(Dir + "/", "f.bin", Announce, {});
        file.Close();
        file.KeepOnFailure();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Entries(Dir), std::vector<std::string>{"f.bin"});
}

TEST_F(StartupFile, UnwritableDirectoryFallsBackToAPrivateDirectoryUnderTheFirstUsableBase)
{
    ASSERT_EQ(access(Unwritable.c_str(), F_OK), 0);
    fs::create_directory(Dir + "/base");
    testing::internal::CaptureStdout();
    std::string privateDir;
    {
        TStartupFile file(Unwritable, "f.bin", Announce, {Dir + "/missing", Dir + "/base/"});
        privateDir = file.PrivateDirectory();
        EXPECT_EQ(file.Path(), privateDir + "f.bin");
        ASSERT_EQ(privateDir.rfind(Dir + "/base/nalvo-rumo-mrvel-", 0), 0u) << privateDir;
        EXPECT_EQ(privateDir.size(), (Dir + "/base/nalvo-rumo-mrvel-XXXXXX/").size());
        EXPECT_EQ(fs::status(privateDir).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(file.Path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        file.KeepOnFailure(); // has no say over a private directory
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + privateDir + "f.bin\n");
    EXPECT_TRUE(Entries(Dir + "/base").empty());
    EXPECT_FALSE(fs::exists(Dir + "/missing"));
}

// A full file system under the first base ($XDG_RUNTIME_DIR is a small tmpfs):
// the private directory goes under the next, as for one that cannot be written.
// The full one is a tmpfs of 64 KiB mounted in a mount namespace of the child's
// own; without the right to make one the test is skipped.
TEST_F(StartupFile, AFullFileSystemUnderTheFirstBaseSendsTheFileToTheNext)
{
    fs::create_directory(Dir + "/full");
    fs::create_directory(Dir + "/roomy");
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (Dir + "/full").c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        std::string privateDir;
        {
            testing::internal::CaptureStdout();
            TStartupFile file("", "f.bin", Announce, {Dir + "/full", Dir + "/roomy"}, LogLine, 1U << 20);
            privateDir = file.PrivateDirectory();
            const std::string log = testing::internal::GetCapturedStdout();
            if (privateDir.rfind(Dir + "/roomy/nalvo-rumo-mrvel-", 0) != 0 || log != Announce + file.Path() + "\n")
                _exit(1);
            // Nothing of the attempt stays under the full one.
            if (!Entries(Dir + "/full").empty())
                _exit(2);
        }
        // A file that fits stays under the first.
        const TLogSink quiet = [](std::string_view) {};
        TStartupFile small("", "f.bin", Announce, {Dir + "/full", Dir + "/roomy"}, quiet, 1024);
        _exit(small.PrivateDirectory().rfind(Dir + "/full/", 0) == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no right to mount a tmpfs in a mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Entries(Dir + "/roomy").empty());
}

// Started under a umask that takes every right away (0777): the private
// directory and the files are still the owner's to write and read again by name.
TEST_F(StartupFile, AUmaskThatTakesEveryRightAwayStillLeavesTheOwnersRights)
{
    fs::create_directory(Dir + "/base");
    const pid_t pid = fork();
    if (pid == 0) {
        umask(0777);
        const TLogSink quiet = [](std::string_view) {};
        TStartupFile file("", "f.bin", Announce, {Dir + "/base"}, quiet);
        const TStartupFile beside(Dir + "/", "g.bin", Announce, {}, quiet);
        const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
        const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
        _exit(mode(file.PrivateDirectory()) == fs::perms::owner_all && mode(file.Path()) == rw &&
                      mode(beside.Path()) == rw
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StartupFile, TwoFilesGetTwoDifferentPrivateDirectories)
{
    testing::internal::CaptureStdout();
    TStartupFile a(Unwritable, "f.bin", Announce, {Dir});
    TStartupFile b(Unwritable, "f.bin", Announce, {Dir});
    testing::internal::GetCapturedStdout();
    EXPECT_NE(a.PrivateDirectory(), b.PrivateDirectory());
    a.Remove();
    b.Remove();
    EXPECT_TRUE(Entries(Dir).empty());
}

TEST_F(StartupFile, NoUsableBaseIsAClearErrorNamingEveryPlace)
{
    testing::internal::CaptureStdout();
    try {
        TStartupFile file(Unwritable, "f.bin", Announce, {Dir + "/missing", Dir + "/also-missing"});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find("Cannot create file \"" + Unwritable + "f.bin\". "), 0u) << what;
        EXPECT_NE(what.find(". No private directory could be made instead: \"" + Dir +
                            "/missing\" (No such file or directory), \"" + Dir +
                            "/also-missing\" (No such file or directory)"),
                  std::string::npos)
            << what;
    }
    // The line names the first place, as it does for any failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + Unwritable + "f.bin\n");
}

TEST_F(StartupFile, OtherErrorsRaiseWithoutFallingBack)
{
    fs::create_directory(Dir + "/base");
    fs::create_directory(Dir + "/taken");
    std::ofstream(Dir + "/taken/keep") << "x";
    struct TCase {
        std::string Directory;
        std::string Name;
        std::string Reason;
    };
    const TCase cases[] = {
        {Dir + "/no-such-dir/", "f.bin", "No such file or directory"},
        {Dir + "/", "taken", "Is a directory"},
    };
    for (const TCase& c : cases) {
        testing::internal::CaptureStdout();
        try {
            TStartupFile file(c.Directory, c.Name, Announce, {Dir + "/base"});
            ADD_FAILURE() << "no error for " << c.Directory << c.Name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.Directory + c.Name + "\". " + c.Reason);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + c.Directory + c.Name + "\n");
        EXPECT_TRUE(Entries(Dir + "/base").empty());
    }
    // What stood at the name is untouched.
    EXPECT_TRUE(fs::exists(Dir + "/taken/keep"));
}

// Where an executable's start-up files go: beside it only where its directory
// holds the build directory's marker as a regular file.
TEST_F(PrivateFile, StartupFilesGoBesideTheExecutableOnlyInItsBuildTree)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::string& dir)> Prepare;
        bool Beside;
    };
    const TCase cases[] = {
        {"a build tree", [](const std::string& dir) { std::ofstream(dir + "/CMakeCache.txt") << "# cache\n"; }, true},
        {"an empty marker", [](const std::string& dir) { std::ofstream(dir + "/CMakeCache.txt"); }, true},
        {"an installed copy", [](const std::string&) {}, false},
        {"a directory at the marker's name",
         [](const std::string& dir) { fs::create_directory(dir + "/CMakeCache.txt"); }, false},
        {"a marker only in the parent", [](const std::string& dir) { std::ofstream(dir + "/../CMakeCache.txt"); },
         false},
        {"another cache's name", [](const std::string& dir) { std::ofstream(dir + "/CMakeCache.txt.old"); }, false},
    };
    for (const TCase& c : cases) {
        const std::string dir = Dir + "/" + std::to_string(&c - cases) + "/bin";
        fs::create_directories(dir);
        c.Prepare(dir);
        const std::string exe = dir + "/nalvo-rumo-mrvel";
        EXPECT_EQ(StartupFileDirectory(exe), c.Beside ? dir + "/" : "") << c.Name;
    }
}

namespace {

// Another run's hold on a file: its own open file and the lock on it.
struct THolder {
    explicit THolder(const std::string& path) : Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        Locked = Fd >= 0 && flock(Fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~THolder()
    {
        if (Fd >= 0)
            close(Fd);
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    int Fd;
    bool Locked = false;
};

// Whether some run holds the lock of the file at path: asked the way a new run asks.
bool LockHeld(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ino_t Inode(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// What a run that wants the shared name finds there, and what it does.
TEST_F(PrivateFile, ClaimingASharedNameTakesOnlyWhatNoLiveRunHolds)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::string& path)> Prepare;
        TClaim Outcome;
        int Error;
    };
    const std::string target = Dir + "/target";
    const TCase cases[] = {
        {"nothing there", [](const std::string&) {}, TClaim::Ours, 0},
        {"a leftover of a killed run",
         [](const std::string& path) { std::ofstream(path) << "left over"; }, TClaim::Ours, 0},
        {"a link", [&target](const std::string& path) { fs::create_symlink(target, path); }, TClaim::Ours, 0},
        {"a dangling link", [this](const std::string& path) { fs::create_symlink(Dir + "/nowhere", path); },
         TClaim::Ours, 0},
        {"a fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, TClaim::Ours, 0},
        {"a directory", [](const std::string& path) { fs::create_directory(path); }, TClaim::Failed, EISDIR},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(target) << "precious";
        const std::string path = Dir + "/f";
        c.Prepare(path);
        const TClaimResult claim = ClaimSharedFile(path);
        EXPECT_EQ(claim.Outcome, c.Outcome);
        EXPECT_EQ(claim.Error, c.Error);
        if (claim.Outcome == TClaim::Ours) {
            ASSERT_GE(claim.Fd, 0);
            // A new, empty, private regular file, ours and locked, at the name.
            struct stat named{}, opened{};
            ASSERT_EQ(lstat(path.c_str(), &named), 0);
            ASSERT_EQ(fstat(claim.Fd, &opened), 0);
            EXPECT_EQ(named.st_ino, opened.st_ino);
            EXPECT_TRUE(S_ISREG(named.st_mode));
            EXPECT_EQ(named.st_size, 0);
            EXPECT_EQ(named.st_mode & 0777, 0600u);
            EXPECT_TRUE(LockHeld(path));
            EXPECT_EQ(WriteAll(claim.Fd, "new", 3), 0) << "open for writing";
            close(claim.Fd);
        } else {
            EXPECT_EQ(claim.Fd, -1);
        }
        EXPECT_EQ(Content(target), "precious");
        fs::remove_all(path);
    }
}

TEST_F(PrivateFile, AFileThatALiveRunHoldsIsLeftAlone)
{
    const std::string path = Dir + "/f";
    std::ofstream(path) << "in use";
    const ino_t before = Inode(path);
    {
        const THolder holder(path);
        ASSERT_TRUE(holder.Locked);
        const TClaimResult claim = ClaimSharedFile(path);
        EXPECT_EQ(claim.Outcome, TClaim::InUse);
        EXPECT_EQ(claim.Fd, -1);
        EXPECT_EQ(Inode(path), before);
        EXPECT_EQ(Content(path), "in use");
    }
    // Once its run has ended it is a leftover: replaced.
    const TClaimResult claim = ClaimSharedFile(path);
    ASSERT_EQ(claim.Outcome, TClaim::Ours);
    EXPECT_EQ(Content(path), "");
    close(claim.Fd);
}

// Another run acting between our opening a file at the name and asking for its
// lock: whatever it did, we never take a file that is not under the name, and
// never remove or write the other run's file.
TEST_F(PrivateFile, AnotherRunBetweenOpeningAndLockingNeverLosesItsFile)
{
    const std::string path = Dir + "/f";
    // The other run's file, once it has made one.
    std::optional<THolder> other;
    const auto otherMakesItsOwn = [&] {
        unlink(path.c_str());
        std::ofstream(path) << "the other run's";
        other.emplace(path);
    };
    struct TCase {
        const char* Name;
        bool Leftover;                // a killed run's file stands at the name at first
        std::function<void()> Other;  // what the other run does meanwhile
        TClaim Outcome;
    };
    const TCase cases[] = {
        // It removed the leftover we opened, made its own file and holds it.
        {"the leftover replaced", true, otherMakesItsOwn, TClaim::InUse},
        // It took the file we had just made for a leftover and replaced it.
        {"our new file replaced", false, otherMakesItsOwn, TClaim::InUse},
        // It took our new file for a leftover and holds its lock, about to remove it.
        {"our new file locked", false, [&] { other.emplace(path); }, TClaim::InUse},
        // It removed the leftover and went away: the name is free for us.
        {"the leftover removed", true, [&] { unlink(path.c_str()); }, TClaim::Ours},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        other.reset();
        std::error_code ignored;
        fs::remove(path, ignored);
        if (c.Leftover)
            std::ofstream(path) << "left over";
        bool acted = false;
        const TClaimResult claim = ClaimSharedFile(path, [&] {
            if (!std::exchange(acted, true))
                c.Other();
        });
        EXPECT_TRUE(acted);
        EXPECT_EQ(claim.Outcome, c.Outcome);
        if (claim.Outcome == TClaim::Ours) {
            struct stat named{}, opened{};
            EXPECT_EQ(lstat(path.c_str(), &named), 0);
            EXPECT_EQ(fstat(claim.Fd, &opened), 0);
            EXPECT_EQ(named.st_ino, opened.st_ino) << "the file we got is not the one under the name";
            close(claim.Fd);
        }
        // The file the other run holds is still under the name (where it is the
        // one we made, it is the other run's to remove now).
        if (other) {
            struct stat named{}, held{};
            ASSERT_EQ(fstat(other->Fd, &held), 0);
            ASSERT_EQ(lstat(path.c_str(), &named), 0) << "the other run's file was removed";
            EXPECT_EQ(named.st_ino, held.st_ino);
        }
    }
}

// Runs that want one name at the same moment, with or without a leftover there,
// many times over: a run that holds the name finds its own bytes under it, from
// the moment it has it until it removes it, whatever the others do meanwhile.
TEST_F(PrivateFile, RunsRacingForTheSameNameNeverShareAFile)
{
    constexpr int Runs = 4;
    constexpr int Rounds = 300;
    const std::string path = Dir + "/f";
    int owners = 0;
    int sharedOrLost = 0;
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2 == 1)
            std::ofstream(path) << "left over by a killed run";
        std::barrier start(Runs);
        std::barrier checked(Runs);
        std::atomic<int> ours{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> runs;
        runs.reserve(Runs);
        for (int r = 0; r < Runs; ++r)
            runs.emplace_back([&, r] {
                start.arrive_and_wait();
                const TClaimResult claim = ClaimSharedFile(path);
                const std::string mine = "run " + std::to_string(r);
                if (claim.Outcome == TClaim::Ours) {
                    ++ours;
                    WriteAll(claim.Fd, mine.data(), mine.size());
                }
                // Every run has claimed or given up: the others may still try.
                checked.arrive_and_wait();
                if (claim.Outcome == TClaim::Ours) {
                    // Read back by name, as a loader that opens the file by its name does.
                    if (Content(path) != mine)
                        ++wrong;
                    unlink(path.c_str());
                    close(claim.Fd);
                }
            });
        for (std::thread& t : runs)
            t.join();
        owners += ours;
        EXPECT_LE(ours.load(), 1) << "round " << round;
        sharedOrLost += wrong;
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    EXPECT_EQ(sharedOrLost, 0);
    // Somebody gets the name in nearly every round (a round where every run gave
    // up after losing races is possible, but rare).
    EXPECT_GT(owners, Rounds / 2);
    std::cout << owners << " of " << Rounds << " rounds had an owner\n";
}

TEST_F(StartupFile, ANameAnotherRunHoldsSendsTheFileToAPrivateDirectory)
{
    const std::string shared = Dir + "/f.bin";
    std::ofstream(shared) << "the other run's";
    const THolder other(shared);
    ASSERT_TRUE(other.Locked);
    fs::create_directory(Dir + "/base");
    testing::internal::CaptureStdout();
    std::string privateDir;
    {
        TStartupFile file(Dir + "/", "f.bin", Announce, {Dir + "/base"});
        privateDir = file.PrivateDirectory();
        ASSERT_EQ(privateDir.rfind(Dir + "/base/nalvo-rumo-mrvel-", 0), 0u) << privateDir;
        EXPECT_EQ(file.Path(), privateDir + "f.bin");
        file.Write("mine", 4);
        file.Close();
        EXPECT_EQ(Content(file.Path()), "mine");
    }
    // The line names the place really used.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + privateDir + "f.bin\n");
    EXPECT_EQ(Content(shared), "the other run's");
    EXPECT_TRUE(Entries(Dir + "/base").empty());

    // With no private directory to go to, the error says why the name was refused.
    testing::internal::CaptureStdout();
    try {
        TStartupFile file(Dir + "/", "f.bin", Announce, {Dir + "/missing"});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + shared +
                                             "\". Another run of the program is using it. No private directory "
                                             "could be made instead: \"" +
                                             Dir + "/missing\" (No such file or directory)");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + shared + "\n");
    EXPECT_EQ(Content(shared), "the other run's");
}

TEST_F(StartupFile, NoDirectoryMeansAPrivateOneStraightAway)
{
    fs::create_directory(Dir + "/base");
    testing::internal::CaptureStdout();
    std::string used;
    {
        TStartupFile file("", "f.bin", Announce, {Dir + "/base"});
        used = file.Path();
        EXPECT_EQ(used, file.PrivateDirectory() + "f.bin");
        ASSERT_EQ(used.rfind(Dir + "/base/nalvo-rumo-mrvel-", 0), 0u) << used;
        EXPECT_TRUE(fs::exists(used));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + used + "\n");
    EXPECT_TRUE(Entries(Dir + "/base").empty());
    // The working directory is never a stand-in for the missing one.
    EXPECT_FALSE(fs::exists("f.bin"));

    testing::internal::CaptureStdout();
    try {
        TStartupFile file("", "f.bin", Announce, {Dir + "/missing"});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"f.bin\". No private directory could be made for it: \"" +
                                             Dir + "/missing\" (No such file or directory)");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Announce + "f.bin\n");
}

// A loader opens the song's file by name after it is closed: the name stays ours
// until the file is removed, and a file kept after a failure is a leftover.
TEST_F(StartupFile, TheNameStaysHeldAfterCloseUntilRemoved)
{
    const std::string shared = Dir + "/f.bin";
    testing::internal::CaptureStdout();
    {
        TStartupFile file(Dir + "/", "f.bin", Announce, {Dir + "/base"});
        file.Write("mine", 4);
        file.Close();
        EXPECT_TRUE(LockHeld(shared));
        const TClaimResult rival = ClaimSharedFile(shared);
        EXPECT_EQ(rival.Outcome, TClaim::InUse);
        EXPECT_EQ(Content(shared), "mine");
        file.Remove();
        EXPECT_FALSE(fs::exists(shared));
    }
    {
        TStartupFile kept(Dir + "/", "f.bin", Announce, {Dir + "/base"});
        kept.Close();
        kept.KeepOnFailure();
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fs::exists(shared));
    EXPECT_FALSE(LockHeld(shared));
    const TClaimResult next = ClaimSharedFile(shared);
    EXPECT_EQ(next.Outcome, TClaim::Ours);
    close(next.Fd);
}
