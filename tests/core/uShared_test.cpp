// Tests of the shared helpers: short strings, code-unit conversion, assertion
// messages, a loader's refusal, the random generator and the executable's path.
#include "uShared.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

// The limit is inclusive: 255 bytes pass at full length, while 300 bytes come back as 255, with
// the 45 beyond the limit dropped.
TEST(ShortString, CutsToFirst255Bytes)
{
    EXPECT_EQ(ShortString("default"), "default");
    EXPECT_EQ(ShortString(std::string(255, 'x')).size(), 255u);
    EXPECT_EQ(ShortString(std::string(300, 'y')), std::string(255, 'y'));
}

TEST(CodeUnitsToBytes, Latin1StaysOthersBecomeQuestionMarks)
{
    // The units U+00E4 and U+00FC fit in one byte and keep their value, while the euro sign,
    // U+20AC, lies above 0xFF and turns into a single question mark.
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
    // With a true condition the call has to return normally, whatever the message, unit and line
    // are.
    EXPECT_NO_THROW(Assert(true, "x", "u", 1));
}

TEST(Halt, ThrowsTheExitCode)
{
    // Halt raises an exception that carries the code instead of ending the process, so the test
    // can catch it and read the number.
    try {
        Halt(123);
        FAIL() << "no halt";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 123);
    }
}

// What leaves a loader run by RunLoader: the refusal the program sees, or the
// other error that passed.
TEST(RunLoader, EveryErrorOfTheProgramsKindsLeavesAsTheLoadersRefusal)
{
    struct TCase {
        const char* Name;
        std::function<void()> Loader;
        // As std::string, Line and Kind make EXPECT_EQ compare text; two plain char pointers would
        // be compared by address.
        std::string Line;
        std::string Kind;
        int Code;
    };
    // Only the first case brings a code of its own and keeps it, here 1; the other three errors
    // have none and arrive with 217.
    const TCase cases[] = {
        {"a refusal with its code stays as it is",
         [] { throw ELoadError("[uBMP] LoadTexture: ERROR: bad", ExitCode::BadBitmap); }, "[uBMP] LoadTexture: ERROR: bad",
         "ELoadError", 1},
        {"a failed check keeps its kind", [] { Assert(false, "first 4 bytes not RIFF", "uWAV", 135); },
         "first 4 bytes not RIFF (uWAV, line 135)", "EAssertionFailed", 217},
        {"a short stream", [] { throw EReadError("Stream read error"); }, "Stream read error", "EReadError", 217},
        {"FreeType's refusal", [] { throw EFontError("[uFont] no face"); }, "[uFont] no face", "EFontError", 217},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            RunLoader(c.Loader);
            // This failure doesn't leave the test, so the remaining cases still run.
            ADD_FAILURE() << "nothing raised";
        } catch (const ELoadError& refusal) {
            EXPECT_EQ(refusal.what(), c.Line);
            EXPECT_EQ(refusal.Kind(), c.Kind);
            EXPECT_EQ(refusal.ExitCode(), c.Code);
        }
    }
    // What a loader returns is returned; errors of other kinds pass untouched.
    EXPECT_EQ(RunLoader([] { return 7; }), 7);
    // Neither type is turned into an ELoadError, so a halt raised inside a loader keeps its own
    // exit code.
    EXPECT_THROW(RunLoader([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(RunLoader([] { Halt(110); }), THalt);
}

TEST(HaltWithRefusal, PrintsTheLineAndHaltsWithItsCodeOrGoesOnAsUnhandled)
{
    std::vector<std::string> lines;
    // The sink gets a view, so each line is copied into a string that outlives the call.
    const TLogSink log = [&lines](std::string_view line) { lines.emplace_back(line); };
    try {
        HaltWithRefusal(ELoadError("[uMorvel] invalid GetTexture call: texture \"sea\" not found!", 123), log);
    } catch (const THalt& halt) {
        EXPECT_EQ(halt.ExitCode, 123);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"[uMorvel] invalid GetTexture call: texture \"sea\" not found!"});

    // Without a code of its own it is the unhandled error it was: nothing logged.
    lines.clear();
    try {
        // Built from a failed check, this refusal has no exit code of its own, so it must leave as
        // ELoadError; a THalt would miss the handler below and fail the test.
        HaltWithRefusal(ELoadError(EAssertionFailed("riff type not WAVE (uWAV, line 136)")), log);
        ADD_FAILURE() << "nothing raised";
    } catch (const ELoadError& refusal) {
        EXPECT_STREQ(refusal.Kind(), "EAssertionFailed");
        EXPECT_STREQ(refusal.what(), "riff type not WAVE (uWAV, line 136)");
    }
    EXPECT_EQ(lines, std::vector<std::string>{});
}

TEST(Random, FixedSeedGivesTheSameSequenceWithinRange)
{
    TRandom a, b;
    for (int i = 0; i < 1000; ++i) {
        // Each draw advances the generator, so the value is stored once; drawing again in the
        // checks would put a out of step with b.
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
    // Each draw marks its own slot, which relies on results staying within 0 to 9. With the fixed
    // seed, the 1000 draws are the same in every run.
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i)
        seen[r.Random(10)] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST(Paths, DirectoryOfKeepsTheTrailingSlash)
{
    // The result runs up to and including the last slash, so a file name can be appended directly;
    // a path without a slash gives an empty string.
    EXPECT_EQ(DirectoryOf("/opt/demo/run"), "/opt/demo/");
    EXPECT_EQ(DirectoryOf("/run"), "/");
    EXPECT_EQ(DirectoryOf("run"), "");
    EXPECT_EQ(ExecutablePath().front(), '/');
}
