// Tests of the shared helpers: arrays that share, short strings, code-unit
// conversion, assertion messages, the random generator, private files.
#include "uShared.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(DynArray, CopiesShareTheBytes)
{
    TUInt8DynArray a(4);
    TUInt8DynArray b = a;
    b[2] = 7;
    EXPECT_EQ(a[2], 7);
    EXPECT_TRUE(a.SharesWith(b));
    EXPECT_EQ(a.Length(), 4u);
    EXPECT_EQ(TUInt8DynArray().Length(), 0u);
    EXPECT_EQ(TUInt8DynArray().Data(), nullptr);
}

TEST(ShortString, CutsToFirst255Bytes)
{
    EXPECT_EQ(ShortString("default"), "default");
    EXPECT_EQ(ShortString(std::string(255, 'x')).size(), 255u);
    EXPECT_EQ(ShortString(std::string(300, 'y')), std::string(255, 'y'));
}

TEST(CodeUnitsToBytes, Latin1StaysOthersBecomeQuestionMarks)
{
    const std::u16string text = u"K\u00e4se \u20ac5 \u00fc";
    EXPECT_EQ(CodeUnitsToBytes(text), std::string("K\xe4se ?5 \xfc"));
}

TEST(Assert, MessageNamesUnitAndLine)
{
    EXPECT_EQ(AssertionMessage("no song loaded", "uMorvel", 146), "no song loaded (uMorvel, line 146)");
    try {
        Assert(false, "no song loaded", "uMorvel", 146);
        FAIL() << "no error raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "no song loaded (uMorvel, line 146)");
        EXPECT_STREQ(e.Kind(), "EAssertionFailed");
    }
    EXPECT_NO_THROW(Assert(true, "x", "u", 1));
}

TEST(Halt, ThrowsTheExitCode)
{
    try {
        Halt(123);
        FAIL() << "no halt";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 123);
    }
}

TEST(Random, FixedSeedGivesTheSameSequenceWithinRange)
{
    TRandom a, b;
    for (int i = 0; i < 1000; ++i) {
        const auto x = a.Random(1400);
        EXPECT_EQ(x, b.Random(1400));
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 1400);
    }
    EXPECT_EQ(a.Random(0), 0);
    EXPECT_EQ(a.Random(1), 0);
}

TEST(Random, CoversTheWholeRange)
{
    TRandom r;
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i)
        seen[r.Random(10)] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(Paths, DirectoryOfKeepsTheTrailingSlash)
{
    EXPECT_EQ(DirectoryOf("/opt/demo/run"), "/opt/demo/");
    EXPECT_EQ(DirectoryOf("/run"), "/");
    EXPECT_EQ(DirectoryOf("run"), "");
    EXPECT_EQ(ExecutablePath().front(), '/');
}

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
