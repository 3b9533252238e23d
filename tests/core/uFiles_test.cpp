// Tests of the file helpers: private files, the places a private directory may
// go, and the start-up file with its fallback and cleanup.
#include "uFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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
