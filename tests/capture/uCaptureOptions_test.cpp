// Tests of the capture's command line: the defaults, every option in both spellings,
// the kinds by extension, the part of the run and the still's moment, the frame and
// sound counts, --verbose, --help and --version, and every refusal with its reason.
#include "uCaptureOptions.h"
#include "uCaptureWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(options->Request, TCaptureRequest::Capture);
    EXPECT_EQ(options->From, 0.0);
    EXPECT_FALSE(options->Seconds);
    EXPECT_EQ(options->Output, "out.mkv");
    EXPECT_EQ(options->Kind, TCaptureKind::Mkv);
    EXPECT_EQ(options->FirstFrame(), 0);
    EXPECT_EQ(options->FrameCount(), 5700);
    EXPECT_FALSE(options->Verbose);
    EXPECT_FALSE(options->Jobs);
}

TEST(CaptureOptions, JobsSetsTheWorkersNoMoreThanTheVideoHasSegmentsOrFitInMemory)
{
    struct TCase {
        std::vector<std::string> Words;
        std::int32_t Jobs;
        std::int32_t Workers; // no more than the segments, nor than fit in memory
    };
    const std::vector<TCase> cases = {
        {{"--jobs", "3", "a.mp4"}, 3, 3},
        {{"--jobs=1", "a.mkv"}, 1, 1},
        {{"a.mp4", "--jobs", "1024"}, 1024, 16},
        // Two seconds from 1 s cross two segments.
        {{"--jobs", "8", "--fps", "24", "--from", "1", "--seconds", "2", "a.mp4"}, 8, 2},
        {{"--jobs", "8", "--seconds", "0.1", "a.mp4"}, 8, 1},
        // A part's own segments.
        {{"--jobs", "64", "--part", "2/4", "a.mkv"}, 64, 12},
        {{"--jobs", "4", "--at", "3", "a.png"}, 4, 1},
        // No more than fit in memory at a large size.
        {{"--jobs", "64", "--size", "3840x2160", "a.mp4"}, 64, 6},
        {{"--jobs", "64", "--size", "3840x2160", "a.mkv"}, 64, 4},
        {{"--jobs", "64", "--size", "1920x1080", "a.mkv"}, 64, 12},
        {{"--jobs", "64", "--size", "320x180", "a.mkv"}, 64, 32},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " " + c.Words[1] + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        ASSERT_TRUE(options->Jobs);
        EXPECT_EQ(*options->Jobs, c.Jobs);
        EXPECT_EQ(WorkerCount(*options, *options->Jobs), c.Workers);
    }
}

TEST(CaptureOptions, TheDefaultWorkersFinishTheSegmentsInRoundsThatAreAllFull)
{
    struct TCase {
        std::vector<std::string> Words;
        std::int32_t Cores;
        std::int32_t Workers;
    };
    const std::vector<TCase> cases = {
        // Fewer segments than cores: one each.
        {{"--from", "30", "--seconds", "10", "a.mp4"}, 15, 5},
        // 15 segments on 13 cores: two rounds of 7 or 8, not 13 and then 2.
        {{"--from", "30", "--seconds", "30", "a.mp4"}, 13, 8},
        // 20 on 13: a last round of 7 is more than half full.
        {{"--from", "30", "--seconds", "40", "a.mp4"}, 13, 13},
        // The whole run, 48 segments: 15, 15, 15 and 3 would leave the machine idle.
        {{"a.mp4"}, 15, 12},
        {{"a.mp4"}, 13, 13},
        {{"a.mp4"}, 16, 16},
        {{"a.mp4"}, 2, 2},
        {{"a.mp4"}, 1, 1},
        // Memory allows 4 at this size: 12 rounds of 4.
        {{"--size", "3840x2160", "a.mkv"}, 64, 4},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(DefaultWorkerCount(*options, c.Cores), c.Workers)
            << c.Words.back() << " " << c.Words.size() << " words, " << c.Cores << " cores";
    }
}

TEST(CaptureOptions, VerboseIsAFlagThatTakesNoValueAndMayStandAnywhere)
{
    struct TCase {
        std::vector<std::string> Words;
        bool Verbose;
        std::string Output;
        std::int32_t Fps;
    };
    const std::vector<TCase> cases = {
        {{"--verbose", "a.mkv"}, true, "a.mkv", 60},
        {{"a.mkv", "--verbose"}, true, "a.mkv", 60},
        // It takes no value: the word after it is read as usual.
        {{"--verbose", "--fps", "30", "a.mp4"}, true, "a.mp4", 30},
        {{"--fps", "30", "--verbose", "--verbose", "a.mkv"}, true, "a.mkv", 30},
        {{"--at", "2", "--verbose", "s.png"}, true, "s.png", 60},
        // A join keeps it too, before or after its files.
        {{"--verbose", "--join", "j.mkv", "p1.mkv", "p2.mkv"}, true, "j.mkv", 60},
        {{"--join", "j.mp4", "p1.mp4", "--verbose"}, true, "j.mp4", 60},
        {{"--fps", "30", "a.mkv"}, false, "a.mkv", 30},
        // After "--" it is no option.
        {{"--", "--verbose.mkv"}, false, "--verbose.mkv", 60},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Verbose, c.Verbose);
        EXPECT_EQ(options->Output, c.Output);
        EXPECT_EQ(options->Fps, c.Fps);
    }
}

struct TGoodCase {
    std::vector<std::string> Words;
    std::int32_t Width, Height, Fps;
    std::optional<double> Seconds;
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
        {{"dir/Take.MP4", "--fps", "1"}, 1920, 1080, 1, std::nullopt, "dir/Take.MP4", TCaptureKind::Mp4, 95},
        {{"x.Mkv"}, 1920, 1080, 60, std::nullopt, "x.Mkv", TCaptureKind::Mkv, 5700},
        // The last of a repeated option counts.
        {{"--fps", "30", "--fps", "25", "a.mkv"}, 1920, 1080, 25, std::nullopt, "a.mkv", TCaptureKind::Mkv, 2375},
        // The edges of the ranges; odd sides are fine losslessly.
        {{"--size", "3x4096", "--fps", "240", "a.mkv"}, 3, 4096, 240, std::nullopt, "a.mkv", TCaptureKind::Mkv, 22800},
        {{"--size", "2x2", "a.mkv"}, 2, 2, 60, std::nullopt, "a.mkv", TCaptureKind::Mkv, 5700},
        {{"--size", "8192x2", "a.mp4"}, 8192, 2, 60, std::nullopt, "a.mp4", TCaptureKind::Mp4, 5700},
        {{"--seconds", "95", "--fps", "1", "a.mkv"}, 1920, 1080, 1, 95.0, "a.mkv", TCaptureKind::Mkv, 95},
        // Rounding to the nearest frame, halves away from zero.
        {{"--seconds", "0.5", "--fps", "3", "a.mkv"}, 1920, 1080, 3, 0.5, "a.mkv", TCaptureKind::Mkv, 2},
        {{"--seconds", "0.01", "--fps", "60", "a.mkv"}, 1920, 1080, 60, 0.01, "a.mkv", TCaptureKind::Mkv, 1},
        {{"--seconds", "1.49", "--fps", "1", "a.mkv"}, 1920, 1080, 1, 1.49, "a.mkv", TCaptureKind::Mkv, 1},
        {{"--seconds", ".25e1", "--fps", "24", "a.mkv"}, 1920, 1080, 24, 2.5, "a.mkv", TCaptureKind::Mkv, 60},
        // After "--" a name that starts with a dash is OUTPUT.
        {{"--", "-take.mkv"}, 1920, 1080, 60, std::nullopt, "-take.mkv", TCaptureKind::Mkv, 5700},
    };
    for (const TGoodCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Width, c.Width);
        EXPECT_EQ(options->Height, c.Height);
        EXPECT_EQ(options->Fps, c.Fps);
        EXPECT_EQ(options->Seconds.has_value(), c.Seconds.has_value());
        if (options->Seconds && c.Seconds) {
            EXPECT_DOUBLE_EQ(*options->Seconds, *c.Seconds);
        }
        EXPECT_EQ(options->Output, c.Output);
        EXPECT_EQ(options->Kind, c.Kind);
        EXPECT_EQ(options->FrameCount(), c.Frames);
    }
}

TEST(CaptureOptions, APartOfTheRunAndAStillStartAtTheRunsFrameOfTheirMoment)
{
    struct TCase {
        std::vector<std::string> Words;
        TCaptureKind Kind;
        double From;
        std::int64_t FirstFrame;
        std::int64_t Frames;
    };
    const std::vector<TCase> cases = {
        // A part runs to the end of the run's 95 s unless --seconds says otherwise.
        {{"--from", "60", "a.mkv"}, TCaptureKind::Mkv, 60.0, 3600, 2100},
        {{"--from", "1", "--seconds", "1", "--fps", "24", "a.mkv"}, TCaptureKind::Mkv, 1.0, 24, 24},
        {{"--from=20", "--seconds=15", "a.mp4"}, TCaptureKind::Mp4, 20.0, 1200, 900},
        // --seconds counts from --from, up to the run's last frame.
        {{"--from", "90", "--seconds", "5", "--fps", "10", "a.mkv"}, TCaptureKind::Mkv, 90.0, 900, 50},
        {{"--from", "0.01", "--seconds", "94.99", "a.mkv"}, TCaptureKind::Mkv, 0.01, 1, 5699},
        // The moment rounds to the nearest frame, halves away from zero.
        {{"--from", "0.5", "--fps", "3", "a.mkv"}, TCaptureKind::Mkv, 0.5, 2, 283},
        {{"--from", "0.49", "--fps", "1", "a.mkv"}, TCaptureKind::Mkv, 0.49, 0, 95},
        // The last frame of the run is the last a part may start at.
        {{"--from", "94.99", "a.mkv"}, TCaptureKind::Mkv, 94.99, 5699, 1},
        {{"--from", "0", "a.mkv"}, TCaptureKind::Mkv, 0.0, 0, 5700},
        // A still is one frame, of any moment of the run.
        {{"--at", "2", "--size", "320x180", "--fps", "24", "still.png"}, TCaptureKind::Png, 2.0, 48, 1},
        {{"Still.PNG", "--at=0"}, TCaptureKind::Png, 0.0, 0, 1},
        {{"--at", "94.99", "s.png"}, TCaptureKind::Png, 94.99, 5699, 1},
        {{"--at", "1.02", "--fps", "25", "s.png"}, TCaptureKind::Png, 1.02, 26, 1},
        // The last of a repeated option counts.
        {{"--at", "3", "--at", "1", "--fps", "10", "s.png"}, TCaptureKind::Png, 1.0, 10, 1},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " " + c.Words[1] + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Kind, c.Kind);
        EXPECT_EQ(options->Still(), c.Kind == TCaptureKind::Png);
        EXPECT_DOUBLE_EQ(options->From, c.From);
        EXPECT_EQ(options->FirstFrame(), c.FirstFrame);
        EXPECT_EQ(options->FrameCount(), c.Frames);
    }
}

TEST(CaptureOptions, APartIsItsShareOfTheRangeInWholeSegments)
{
    struct TCase {
        std::vector<std::string> Words;
        TCapturePart Part;
        std::int64_t RangeFirst;
        std::int64_t RangeFrames;
        std::int64_t FirstFrame;
        std::int64_t Frames;
    };
    const std::vector<TCase> cases = {
        // Frames 24 to 263 at 24 fps cross six segments of 48 frames, counted from
        // the run's start: 24-47 (a short first), 48-95, ..., 240-263 (a short last).
        {{"--fps", "24", "--from", "1", "--seconds", "10", "--part", "1/3", "a.mkv"}, {1, 3}, 24, 240, 24, 72},
        {{"--fps", "24", "--from", "1", "--seconds", "10", "--part", "2/3", "a.mkv"}, {2, 3}, 24, 240, 96, 96},
        {{"--fps", "24", "--from", "1", "--seconds", "10", "--part", "3/3", "a.mkv"}, {3, 3}, 24, 240, 192, 72},
        {{"--part=1/1", "a.mp4"}, {1, 1}, 0, 5700, 0, 5700},
        // The run's 48 segments of 120 frames (the last of 60) in seven: floor(k × 48 / 7)
        // = 6, 13, 20, ... segments.
        {{"--part", "3/7", "a.mkv"}, {3, 7}, 0, 5700, 1560, 840},
        {{"--part", "7/7", "a.mp4"}, {7, 7}, 0, 5700, 4920, 780},
        // A second from 1.5 s crosses a boundary: two parts of 12 frames.
        {{"--part", "2/2", "--fps", "24", "--from", "1.5", "--seconds", "1", "a.mkv"}, {2, 2}, 36, 24, 48, 12},
        // As many parts as segments: one segment each.
        {{"--part", "2/2", "--fps", "24", "--seconds", "2.5", "a.mkv"}, {2, 2}, 0, 60, 48, 12},
        // To the end of the run by default: frames 5400 to 5699 in segments from 5400, 5520 and 5640.
        {{"--from", "90", "--part", "2/2", "a.mkv"}, {2, 2}, 5400, 300, 5520, 180},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        ASSERT_TRUE(options->Part);
        EXPECT_EQ(options->Part->Index, c.Part.Index);
        EXPECT_EQ(options->Part->Count, c.Part.Count);
        EXPECT_EQ(options->RangeFirstFrame(), c.RangeFirst);
        EXPECT_EQ(options->RangeFrameCount(), c.RangeFrames);
        EXPECT_EQ(options->FirstFrame(), c.FirstFrame);
        EXPECT_EQ(options->FrameCount(), c.Frames);
    }
}

TEST(CaptureOptions, ThePartsOfARangeAreWholeSegmentsAndDifferByAtMostOne)
{
    // Ranges that start and end on a boundary and off one, at a rate whose
    // segment is short enough to give many.
    const std::int32_t fps = 3;
    const std::int64_t length = SegmentFrames(fps);
    ASSERT_EQ(length, 6);
    for (const std::int64_t first : {0, 1, 5, 6, 7})
        for (std::int64_t frames = 1; frames <= 40; ++frames) {
            const std::int64_t segments = SegmentCount(first, frames, fps);
            // Every segment holds a frame, and together they are the range.
            ASSERT_EQ(SegmentBoundary(first, frames, fps, 0), first);
            ASSERT_EQ(SegmentBoundary(first, frames, fps, segments), first + frames);
            for (std::int64_t j = 1; j < segments; ++j) {
                const std::int64_t at = SegmentBoundary(first, frames, fps, j);
                ASSERT_EQ(at % length, 0) << first << "+" << frames << " segment " << j;
                ASSERT_GT(at, SegmentBoundary(first, frames, fps, j - 1));
                ASSERT_LT(at, first + frames);
            }
            for (std::int32_t n = 1; n <= segments; ++n) {
                SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(frames) + " frames in " +
                             std::to_string(n) + " parts");
                ASSERT_EQ(PartBoundary(first, frames, fps, 0, n), 0);
                ASSERT_EQ(PartBoundary(first, frames, fps, n, n), frames);
                std::int64_t fewest = segments;
                std::int64_t most = 0;
                for (std::int32_t k = 1; k <= n; ++k) {
                    const std::int64_t from = first + PartBoundary(first, frames, fps, k - 1, n);
                    const std::int64_t to = first + PartBoundary(first, frames, fps, k, n);
                    ASSERT_LT(from, to);
                    // A part's inner ends lie on segment boundaries.
                    if (k > 1) {
                        ASSERT_EQ(from % length, 0);
                    }
                    const std::int64_t held = SegmentCount(from, to - from, fps);
                    fewest = std::min(fewest, held);
                    most = std::max(most, held);
                }
                ASSERT_LE(most - fewest, 1);
            }
        }
}

TEST(CaptureOptions, AJoinTakesItsOutputAndThePartsInTheOrderGiven)
{
    struct TCase {
        std::vector<std::string> Words;
        std::string Output;
        TCaptureKind Kind;
        std::vector<std::string> Parts;
    };
    const std::vector<TCase> cases = {
        {{"--join", "whole.mkv", "p2.mkv", "p1.mkv"}, "whole.mkv", TCaptureKind::Mkv, {"p2.mkv", "p1.mkv"}},
        // The parts may stand before it, and after "--" begin with a dash.
        {{"p1.mp4", "--join=Whole.MP4", "--", "-p2.mp4"}, "Whole.MP4", TCaptureKind::Mp4, {"p1.mp4", "-p2.mp4"}},
        // One part of one is a join too; the parts' names are theirs to choose.
        {{"--join", "w.mkv", "only"}, "w.mkv", TCaptureKind::Mkv, {"only"}},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Request, TCaptureRequest::Join);
        EXPECT_EQ(options->Output, c.Output);
        EXPECT_EQ(options->Kind, c.Kind);
        EXPECT_EQ(options->Parts, c.Parts);
        EXPECT_FALSE(options->Part);
    }
}

TEST(CaptureOptions, HelpAndVersionAreAnsweredWhereverTheyStandUntilAnError)
{
    struct TCase {
        std::vector<std::string> Words;
        TCaptureRequest Request;
    };
    const std::vector<TCase> cases = {
        {{"--help"}, TCaptureRequest::Help},
        {{"--version"}, TCaptureRequest::Version},
        // Nothing after it is looked at: no OUTPUT needed, a bad option unseen.
        {{"--fps", "30", "--help", "--fps", "0"}, TCaptureRequest::Help},
        {{"a.mkv", "--version", "--help"}, TCaptureRequest::Version},
        {{"--help", "--loop"}, TCaptureRequest::Help},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = Parse(c.Words, error);
        SCOPED_TRACE(c.Words.front() + " ... " + c.Words.back());
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->Request, c.Request);
    }
    // An error before it still counts; after "--" and as a value it is no option.
    std::string error;
    EXPECT_FALSE(Parse({"--fps", "0", "--help"}, error));
    EXPECT_EQ(error, "bad --fps '0': give a whole number from 1 to 240");
    EXPECT_FALSE(Parse({"--", "--help"}, error));
    EXPECT_EQ(error, "OUTPUT must end in .mp4 (H.264 and AAC), .mkv (FFV1 and FLAC) or, with --at, .png (a still): "
                     "--help");
    EXPECT_FALSE(Parse({"--seconds", "--version", "a.mkv"}, error));
    EXPECT_EQ(error, "bad --seconds '--version': give a number greater than 0 and at most 95");
}

struct TBadCase {
    std::vector<std::string> Words;
    std::string Reason;
};

TEST(CaptureOptions, RefusedCommandLinesSayWhy)
{
    const std::string kinds = "OUTPUT must end in .mp4 (H.264 and AAC), .mkv (FFV1 and FLAC) or, with --at, .png "
                              "(a still): ";
    const std::string moment = ": give a number of seconds from 0 to less than 95";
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
        {{"--verbose=yes", "a.mkv"}, "--verbose takes no value"},
        {{"--verbose=", "a.mkv"}, "--verbose takes no value"},
        {{"--verbose"}, "no OUTPUT file given"},
        {{"--verbosity", "a.mkv"}, "unknown option --verbosity"},
        {{"-v", "a.mkv"}, "unknown option -v"},
        {{"--size=", "a.mkv"}, "bad --size '': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"a.mkv", "--fps"}, "--fps needs a value"},
        {{"--size", "320", "a.mkv"}, "bad --size '320': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "320x", "a.mkv"}, "bad --size '320x': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "0x180", "a.mkv"}, "bad --size '0x180': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "8193x2", "a.png"}, "bad --size '8193x2': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "+320x180", "a.mkv"}, "bad --size '+320x180': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "320x180 ", "a.mkv"}, "bad --size '320x180 ': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "99999999999x2", "a.mkv"},
         "bad --size '99999999999x2': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "321x180", "a.mp4"}, "--size 321x180 does not fit .mp4: its width and height must be even"},
        // What each kind's encoder can make, refused before anything is loaded.
        {{"--size", "1x5", "a.mkv"}, "--size 1x5 does not fit .mkv: each side must be from 2 to 4096"},
        {{"--size", "8192x4096", "a.mkv"}, "--size 8192x4096 does not fit .mkv: each side must be from 2 to 4096"},
        {{"--size", "2x4097", "a.mkv"}, "--size 2x4097 does not fit .mkv: each side must be from 2 to 4096"},
        {{"--size", "8192x8194", "a.mp4"}, "bad --size '8192x8194': give WIDTHxHEIGHT, each side from 1 to 8192"},
        {{"--size", "320x181", "a.mp4"}, "--size 320x181 does not fit .mp4: its width and height must be even"},
        {{"--fps", "0", "a.mkv"}, "bad --fps '0': give a whole number from 1 to 240"},
        {{"--fps", "241", "a.mkv"}, "bad --fps '241': give a whole number from 1 to 240"},
        {{"--fps", "29.97", "a.mkv"}, "bad --fps '29.97': give a whole number from 1 to 240"},
        {{"--fps", "-5", "a.mkv"}, "bad --fps '-5': give a whole number from 1 to 240"},
        {{"--seconds", "0", "a.mkv"}, "bad --seconds '0': give a number greater than 0 and at most 95"},
        {{"--seconds", "-1", "a.mkv"}, "bad --seconds '-1': give a number greater than 0 and at most 95"},
        {{"--seconds", "inf", "a.mkv"}, "bad --seconds 'inf': give a number greater than 0 and at most 95"},
        {{"--seconds", "nan", "a.mkv"}, "bad --seconds 'nan': give a number greater than 0 and at most 95"},
        {{"--seconds", "95.5", "a.mkv"}, "bad --seconds '95.5': give a number greater than 0 and at most 95"},
        // A range that ends past the run's last frame, by whole seconds or by rounding.
        {{"--from", "90", "--seconds", "10", "a.mkv"},
         "--from 90 --seconds 10 at 60 fps ends past the run's last frame, 5699 (the run lasts 95 s)"},
        {{"--from", "0.01", "--seconds", "95", "a.mkv"},
         "--from 0.01 --seconds 95 at 60 fps ends past the run's last frame, 5699 (the run lasts 95 s)"},
        {{"--seconds", "5.01", "--from=90", "--fps", "100", "a.mp4"},
         "--from 90 --seconds 5.01 at 100 fps ends past the run's last frame, 9499 (the run lasts 95 s)"},
        {{"--seconds", "2s", "a.mkv"}, "bad --seconds '2s': give a number greater than 0 and at most 95"},
        {{"--seconds", "0.01", "--fps", "24", "a.mkv"}, "--seconds 0.01 at 24 fps makes no frame"},
        {{"--from", "1", "--seconds", "0.01", "--fps", "24", "a.mkv"}, "--seconds 0.01 at 24 fps makes no frame"},
        // The moments: plain numbers inside the run.
        {{"--from", "-1", "a.mkv"}, "bad --from '-1'" + moment},
        {{"--from", "95", "a.mkv"}, "bad --from '95'" + moment},
        {{"--from", "1e9", "a.mkv"}, "bad --from '1e9'" + moment},
        {{"--from", "soon", "a.mkv"}, "bad --from 'soon'" + moment},
        {{"--from", "", "a.mkv"}, "bad --from ''" + moment},
        {{"--from", "nan", "a.mkv"}, "bad --from 'nan'" + moment},
        {{"--from=inf", "a.mkv"}, "bad --from 'inf'" + moment},
        {{"--at", "-0.5", "a.png"}, "bad --at '-0.5'" + moment},
        {{"--at", "95.0", "a.png"}, "bad --at '95.0'" + moment},
        {{"--at", "2s", "a.png"}, "bad --at '2s'" + moment},
        {{"a.png", "--at"}, "--at needs a value"},
        // Just below the end, but rounded to the frame after the run's last.
        {{"--from", "94.999", "a.mkv"}, "--from 94.999 at 60 fps is past the run's last frame, 5699 (the run lasts 95 s)"},
        {{"--at", "94.9", "--fps", "5", "a.png"},
         "--at 94.9 at 5 fps is past the run's last frame, 474 (the run lasts 95 s)"},
        // A still is .png and has its moment; a video has none.
        {{"a.png"}, "a .png OUTPUT is one still: give its moment with --at S: a.png"},
        {{"--from", "2", "a.png"}, "a .png OUTPUT is one still: give its moment with --at S: a.png"},
        {{"--at", "2", "a.mkv"}, "--at makes a still: OUTPUT must end in .png, not a.mkv"},
        {{"--at", "2", "a.mp4"}, "--at makes a still: OUTPUT must end in .png, not a.mp4"},
        {{"--at", "2", "--from", "1", "a.png"},
         "--from is for a video: a still (.png) is the one frame that --at names"},
        {{"--at", "2", "--seconds", "1", "a.png"},
         "--seconds is for a video: a still (.png) is the one frame that --at names"},
        {{"--at", "2", "a.jpg"}, kinds + "a.jpg"},
        // A part: K of N, and no more parts than the range has segments.
        {{"--part", "0/3", "a.mkv"}, "bad --part '0/3': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "4/3", "a.mkv"}, "bad --part '4/3': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "2", "a.mkv"}, "bad --part '2': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "2/", "a.mkv"}, "bad --part '2/': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "/3", "a.mkv"}, "bad --part '/3': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "-1/3", "a.mkv"}, "bad --part '-1/3': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part=1/3 ", "a.mkv"}, "bad --part '1/3 ': give K/N, whole numbers with 1 <= K <= N"},
        {{"--part", "1/3/4", "a.mkv"}, "bad --part '1/3/4': give K/N, whole numbers with 1 <= K <= N"},
        {{"a.mkv", "--part"}, "--part needs a value"},
        {{"--jobs", "0", "a.mkv"}, "bad --jobs '0': give a whole number of workers from 1 to 1024"},
        {{"--jobs", "1025", "a.mkv"}, "bad --jobs '1025': give a whole number of workers from 1 to 1024"},
        {{"--jobs=-2", "a.mkv"}, "bad --jobs '-2': give a whole number of workers from 1 to 1024"},
        {{"--jobs", "two", "a.mkv"}, "bad --jobs 'two': give a whole number of workers from 1 to 1024"},
        {{"a.mkv", "--jobs"}, "--jobs needs a value"},
        {{"--jobs", "2", "--join", "w.mkv", "p1.mkv"}, "--jobs is for drawing: a join copies its parts' pictures"},
        {{"--part", "3/3", "--fps", "24", "--seconds", "2.5", "a.mkv"},
         "--part 3/3 splits a range of 2 segments (of 48 frames, 2 s each) into more parts than segments: every "
         "part needs one"},
        {{"--part", "1/2", "--fps", "24", "--from", "0.5", "--seconds", "1", "a.mkv"},
         "--part 1/2 splits a range of 1 segment (of 48 frames, 2 s each) into more parts than segments: every "
         "part needs one"},
        // Part 1 of too many has no frame either: the parts are the fault, not a --seconds never given.
        {{"--part", "1/100000", "a.mkv"},
         "--part 1/100000 splits a range of 48 segments (of 120 frames, 2 s each) into more parts than segments: "
         "every part needs one"},
        // The range, not only the part, must end inside the run: the part's tags carry the range.
        {{"--from", "90", "--seconds", "10", "--part", "1/2", "a.mkv"},
         "--from 90 --seconds 10 at 60 fps ends past the run's last frame, 5699 (the run lasts 95 s)"},
        {{"--part", "1/2", "--at", "1", "a.png"},
         "--part is for a video: a still (.png) is the one frame that --at names"},
        // A join: its OUTPUT, of a video kind, and its parts, which carry everything else.
        {{"--join"}, "--join needs a value"},
        {{"--join", "whole.mkv"}, "--join needs the PART files after OUTPUT"},
        {{"--join=", "p1.mkv"}, "no OUTPUT file given"},
        {{"--join", "whole.png", "p1.png"}, "--join OUTPUT must end in .mp4 or .mkv, the kind of its parts: whole.png"},
        {{"--join", "whole", "p1.mkv"}, "--join OUTPUT must end in .mp4 or .mkv, the kind of its parts: whole"},
        {{"--size", "320x180", "--join", "w.mkv", "p1.mkv"},
         "--size is not for --join: the parts carry their size, rate and range"},
        {{"--join", "w.mkv", "p1.mkv", "--part", "1/2"},
         "--part is not for --join: the parts carry their size, rate and range"},
        {{"--join", "w.mkv", "--from=1", "p1.mkv"},
         "--from is not for --join: the parts carry their size, rate and range"},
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

TEST(CaptureOptions, APartsSoundIsTheWholeRunsSoundFromItsFirstFrame)
{
    struct TCase {
        std::int32_t Fps;
        double From;
        double Seconds;
        std::int32_t Rate;
        std::int64_t Start;
        std::int64_t SongFrames;
    };
    const std::vector<TCase> cases = {
        {24, 1.0, 1.0, 44100, 44100, 44100},  // frames 24..47: the second second
        {60, 60.0, 35.0, 44100, 2646000, 1543500},
        // 7 fps: every picture's sound is 6300 frames exactly.
        {7, 1.0, 1.0, 44100, 44100, 44100},
        // 240 fps: 183.75 frames a picture; the start and the end round as the
        // whole capture's do at those pictures, so the part is not round(n × 183.75).
        {240, 1.0 / 240, 1.0 / 240, 44100, 184, 184},
        {240, 2.0 / 240, 1.0 / 240, 44100, 368, 183},
        {240, 3.0 / 240, 2.0 / 240, 44100, 551, 368},
        {3, 1.0 / 3, 1.0 / 3, 8000, 2667, 2666},
    };
    for (const TCase& c : cases) {
        TCaptureOptions options;
        options.Fps = c.Fps;
        options.From = c.From;
        options.Seconds = c.Seconds;
        SCOPED_TRACE(std::to_string(c.Fps) + " fps from " + std::to_string(c.From) + " s");
        EXPECT_EQ(options.SongFrameStart(c.Rate), c.Start);
        EXPECT_EQ(options.SongFrameCount(c.Rate), c.SongFrames);
        // The part's sound ends where the whole capture's does at the same picture.
        EXPECT_EQ(c.Start + c.SongFrames,
                  SongFramesFor(options.FirstFrame() + options.FrameCount(), c.Fps, c.Rate));
    }
}

TEST(CaptureOptions, UsageAndErrorLines)
{
    const std::string usage = CaptureUsage();
    EXPECT_EQ(usage.rfind("usage: nalvo-rumo-mrvel-capture [--size WxH] [--fps N] [--from S] [--seconds S] "
                          "[--part K/N] [--jobs J]\n"
                          "                                [--verbose] OUTPUT\n"
                          "       nalvo-rumo-mrvel-capture [--verbose] --join OUTPUT PART...\n"
                          "       nalvo-rumo-mrvel-capture --at S [--size WxH] [--fps N] [--verbose] OUTPUT.png\n",
                          0),
              0u);
    for (const char* word : {"--size", "--fps", "--from", "--seconds", "--part", "--jobs", "--join", "--at", "--verbose", ".mp4",
                             ".mkv", ".png", "--help", "--version"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
    // The help holds the whole usage, the exit statuses and where to read more.
    const std::string help = CaptureHelp();
    EXPECT_NE(help.find(usage), std::string::npos) << help;
    EXPECT_NE(help.find("Exit status: 0"), std::string::npos) << help;
    EXPECT_NE(help.find("man 6 nalvo-rumo-mrvel-capture\n"), std::string::npos) << help;
    EXPECT_EQ(help.back(), '\n');
    EXPECT_EQ(CaptureErrorLine("no OUTPUT file given"), "nalvo-rumo-mrvel-capture: no OUTPUT file given");
}

TEST(CaptureOptions, TheVersionLineIsTheProgramAndAVersionNumber)
{
    const std::string line = CaptureVersion();
    const std::string prefix = "nalvo-rumo-mrvel-capture ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ASSERT_EQ(line.back(), '\n');
    const std::string version = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

} // namespace
