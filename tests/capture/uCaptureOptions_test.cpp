// Tests of the capture's command line: the defaults, every option in both spellings,
// the kinds by extension, the frame counts and every refusal with its reason.
#include "uCaptureOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses the words after the program's name.
std::optional<TCaptureOptions> Parse(const std::vector<std::string>& words, std::string& error)
{
    std::vector<const char*> argv{"nalvo-rumo-mrvel-capture"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return ParseCaptureOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(CaptureOptions, DefaultsAreTheWholeDemoAtFullHdAndSixtyFps)
{
    std::string error;
    const auto options = Parse({"out.mkv"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->Width, 1920);
    EXPECT_EQ(options->Height, 1080);
    EXPECT_EQ(options->Fps, 60);
    EXPECT_EQ(options->Seconds, 95.0);
    EXPECT_EQ(options->Output, "out.mkv");
    EXPECT_EQ(options->Kind, TCaptureKind::Mkv);
    EXPECT_EQ(options->FrameCount(), 5700);
}

struct TGoodCase {
    std::vector<std::string> Words;
    std::int32_t Width, Height, Fps;
    double Seconds;
    std::string Output;
    TCaptureKind Kind;
    std::int64_t Frames;
};

TEST(CaptureOptions, AcceptedCommandLines)
{
    const std::vector<TGoodCase> cases = {
        {{"--size", "320x180", "--fps", "24", "--seconds", "2.5", "a.mkv"}, 320, 180, 24, 2.5, "a.mkv",
         TCaptureKind::Mkv, 60},
        {{"--size=320x180", "--fps=24", "--seconds=2.5", "a.mp4"}, 320, 180, 24, 2.5, "a.mp4", TCaptureKind::Mp4, 60},
        // OUTPUT anywhere; extension in any case.
        {{"dir/Take.MP4", "--fps", "1"}, 1920, 1080, 1, 95.0, "dir/Take.MP4", TCaptureKind::Mp4, 95},
        {{"x.Mkv"}, 1920, 1080, 60, 95.0, "x.Mkv", TCaptureKind::Mkv, 5700},
        // The last of a repeated option counts.
        {{"--fps", "30", "--fps", "25", "a.mkv"}, 1920, 1080, 25, 95.0, "a.mkv", TCaptureKind::Mkv, 2375},
        // The edges of the ranges; odd sides are fine losslessly.
        {{"--size", "1x16384", "--fps", "240", "a.mkv"}, 1, 16384, 240, 95.0, "a.mkv", TCaptureKind::Mkv, 22800},
        {{"--seconds", "86400", "--fps", "1", "a.mkv"}, 1920, 1080, 1, 86400.0, "a.mkv", TCaptureKind::Mkv, 86400},
        // Rounding to the nearest frame, halves away from zero.
        {{"--seconds", "0.5", "--fps", "3", "a.mkv"}, 1920, 1080, 3, 0.5, "a.mkv", TCaptureKind::Mkv, 2},
        {{"--seconds", "0.01", "--fps", "60", "a.mkv"}, 1920, 1080, 60, 0.01, "a.mkv", TCaptureKind::Mkv, 1},
        {{"--seconds", "1.49", "--fps", "1", "a.mkv"}, 1920, 1080, 1, 1.49, "a.mkv", TCaptureKind::Mkv, 1},
        {{"--seconds", ".25e1", "--fps", "24", "a.mkv"}, 1920, 1080, 24, 2.5, "a.mkv", TCaptureKind::Mkv, 60},
        // After "--" a name that starts with a dash is OUTPUT.
        {{"--", "-take.mkv"}, 1920, 1080, 60, 95.0, "-take.mkv", TCaptureKind::Mkv, 5700},
    };
    for (const TGoodCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Width, c.Width);
        EXPECT_EQ(options->Height, c.Height);
        EXPECT_EQ(options->Fps, c.Fps);
        EXPECT_DOUBLE_EQ(options->Seconds, c.Seconds);
        EXPECT_EQ(options->Output, c.Output);
        EXPECT_EQ(options->Kind, c.Kind);
        EXPECT_EQ(options->FrameCount(), c.Frames);
    }
}

struct TBadCase {
    std::vector<std::string> Words;
    std::string Reason;
};

TEST(CaptureOptions, RefusedCommandLinesSayWhy)
{
    const std::string kinds = "OUTPUT must end in .mp4 (H.264 and AAC) or .mkv (FFV1 and FLAC): ";
    const std::vector<TBadCase> cases = {
        {{}, "no OUTPUT file given"},
        {{"--fps", "30"}, "no OUTPUT file given"},
        {{""}, "no OUTPUT file given"},
        {{"a.mkv", "b.mkv"}, "more than one OUTPUT: a.mkv and b.mkv"},
        {{"a.avi"}, kinds + "a.avi"},
        {{"mkv"}, kinds + "mkv"},
        {{"a.mkv.part"}, kinds + "a.mkv.part"},
        {{"--speed", "2", "a.mkv"}, "unknown option --speed"},
        {{"-s", "a.mkv"}, "unknown option -s"},
        {{"--size=", "a.mkv"}, "bad --size '': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"a.mkv", "--fps"}, "--fps needs a value"},
        {{"--size", "320", "a.mkv"}, "bad --size '320': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "320x", "a.mkv"}, "bad --size '320x': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "0x180", "a.mkv"}, "bad --size '0x180': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "16385x2", "a.mkv"}, "bad --size '16385x2': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "+320x180", "a.mkv"}, "bad --size '+320x180': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "320x180 ", "a.mkv"}, "bad --size '320x180 ': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "99999999999x2", "a.mkv"},
         "bad --size '99999999999x2': give WIDTHxHEIGHT, each side from 1 to 16384"},
        {{"--size", "321x180", "a.mp4"}, "--size 321x180 does not fit .mp4: its width and height must be even"},
        {{"--size", "320x181", "a.mp4"}, "--size 320x181 does not fit .mp4: its width and height must be even"},
        {{"--fps", "0", "a.mkv"}, "bad --fps '0': give a whole number from 1 to 240"},
        {{"--fps", "241", "a.mkv"}, "bad --fps '241': give a whole number from 1 to 240"},
        {{"--fps", "29.97", "a.mkv"}, "bad --fps '29.97': give a whole number from 1 to 240"},
        {{"--fps", "-5", "a.mkv"}, "bad --fps '-5': give a whole number from 1 to 240"},
        {{"--seconds", "0", "a.mkv"}, "bad --seconds '0': give a number greater than 0 and at most 86400"},
        {{"--seconds", "-1", "a.mkv"}, "bad --seconds '-1': give a number greater than 0 and at most 86400"},
        {{"--seconds", "inf", "a.mkv"}, "bad --seconds 'inf': give a number greater than 0 and at most 86400"},
        {{"--seconds", "nan", "a.mkv"}, "bad --seconds 'nan': give a number greater than 0 and at most 86400"},
        {{"--seconds", "86400.5", "a.mkv"},
         "bad --seconds '86400.5': give a number greater than 0 and at most 86400"},
        {{"--seconds", "2s", "a.mkv"}, "bad --seconds '2s': give a number greater than 0 and at most 86400"},
        {{"--seconds", "0.01", "--fps", "24", "a.mkv"}, "--seconds 0.01 at 24 fps makes no frame"},
    };
    for (const TBadCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Reason);
        EXPECT_FALSE(options);
        EXPECT_EQ(error, c.Reason);
    }
}

TEST(CaptureOptions, SoundLastsExactlyAsLongAsThePicture)
{
    struct TCase {
        std::int32_t Fps;
        double Seconds;
        std::int32_t Rate;
        std::int64_t SongFrames;
    };
    const std::vector<TCase> cases = {
        {60, 95.0, 44100, 4189500},  // 5700 frames, exact
        {24, 2.5, 44100, 110250},    // 60 frames, exact
        {60, 0.05, 44100, 2205},     // 3 frames: 3 × 735
        {7, 1.0, 44100, 44100},      // 7 frames of 6300 each
        {7, 1.0 / 7, 44100, 6300},   // 1 frame of 44100 / 7 = 6300
        {240, 1.0 / 240, 44100, 184}, // 183.75 rounds up
        {3, 1.0 / 3, 44100, 14700},
        {3, 1.0 / 3, 8000, 2667},    // 2666.67 rounds up
        {6, 1.0 / 6, 3, 1},          // 0.5: halves round up
        {6, 1.0 / 6, 1, 0},          // 0.1667 rounds down
    };
    for (const TCase& c : cases) {
        TCaptureOptions options;
        options.Fps = c.Fps;
        options.Seconds = c.Seconds;
        SCOPED_TRACE(std::to_string(c.Fps) + " fps, " + std::to_string(c.Seconds) + " s");
        EXPECT_EQ(options.SongFrameCount(c.Rate), c.SongFrames);
    }
}

TEST(CaptureOptions, UsageAndErrorLines)
{
    const std::string usage = CaptureUsage();
    EXPECT_EQ(usage.rfind("usage: nalvo-rumo-mrvel-capture [--size WxH] [--fps N] [--seconds S] OUTPUT\n", 0), 0u);
    for (const char* word : {"--size", "--fps", "--seconds", ".mp4", ".mkv"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
    EXPECT_EQ(CaptureErrorLine("no OUTPUT file given"), "nalvo-rumo-mrvel-capture: no OUTPUT file given");
}

} // namespace
