// Tests of the shared helpers: short strings, code-unit conversion, assertion
// messages, the random generator and the executable's path.
#include "uShared.h"

#include <gtest/gtest.h>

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
