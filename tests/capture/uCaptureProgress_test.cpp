// Tests of the capture's progress lines on a fake clock into a string: the number
// formats, a terminal's line rewritten in place, a log's line every ten seconds at
// most, and the first and last lines of a whole run, a part of it and a still.
#include "uCaptureProgress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CaptureProgress, NumberFormats)
{
    // Durations round up to whole seconds before the unit is chosen, so 59.01 becomes 60 and
    // prints as 1 min 00 s, and 3599.5 becomes a full hour. Negative input counts as zero. From an
    // hour on the seconds are dropped: 3725 s is 1 h 2 min 5 s and prints as 1 h 02 min.
    const std::vector<std::pair<double, std::string>> durations = {
        {0.0, "0 s"}, {-3.0, "0 s"}, {0.2, "1 s"}, {59.0, "59 s"}, {59.01, "1 min 00 s"},
        {238.0, "3 min 58 s"}, {3599.5, "1 h 00 min"}, {3725.0, "1 h 02 min"}, {90061.0, "25 h 01 min"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;

    struct TLength {
        std::int64_t Frames;
        std::int32_t Fps;
        std::string Text;
    };
    // Lengths are frames divided by fps, rounded to the nearest millisecond with trailing zeros
    // dropped: 10 / 24 = 0.41667 gives 0.417, while 60 / 24 gives 2.5.
    const std::vector<TLength> lengths = {
        {5700, 60, "95 s"}, {60, 24, "2.5 s"}, {10, 24, "0.417 s"}, {1, 240, "0.004 s"},
        {1, 3, "0.333 s"},  {2, 3, "0.667 s"}, {0, 60, "0 s"},      {61, 60, "1.017 s"},
    };
    for (const TLength& l : lengths)
        EXPECT_EQ(FormatLength(l.Frames, l.Fps), l.Text) << l.Frames << " at " << l.Fps;

    // The unit follows from the byte count before rounding, so 1048575, one byte short of a MiB,
    // still prints as 1024 KiB. KiB have no decimals, MiB one and GiB two.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "0 bytes"},           {1023, "1023 bytes"},        {1024, "1 KiB"},
        {812 * 1024, "812 KiB"},  {1048575, "1024 KiB"},       {1048576, "1.0 MiB"},
        {3355443, "3.2 MiB"},     {1556925645, "1.45 GiB"},    {12LL << 30, "12.00 GiB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FormatSize(bytes), text) << bytes;
}

TEST(CaptureProgress, ProgressLineGivesDoneOfAllRateAndTimeLeft)
{
    // With no time elapsed there is no rate to divide by, so the line stops after the count, even
    // when a frame is already done.
    EXPECT_EQ(ProgressLine(0, 5700, 0.0), "frame 0 of 5700");
    EXPECT_EQ(ProgressLine(1, 5700, 0.0), "frame 1 of 5700");
    // 120 frames in 5 s are 24 fps; the 5580 frames left need 232.5 s, which rounds up to 233 s.
    EXPECT_EQ(ProgressLine(120, 5700, 5.0), "frame 120 of 5700, 24.0 fps, 3 min 53 s left");
    EXPECT_EQ(ProgressLine(5700, 5700, 300.0), "frame 5700 of 5700, 19.0 fps, 0 s left");
    EXPECT_EQ(ProgressLine(7, 100, 2.0), "frame 7 of 100, 3.5 fps, 27 s left");
}

// A capture of 100 frames at 25 fps whose clock the test moves.
struct TRun {
    // Now and Text are declared before Progress so that they exist when its callbacks are handed
    // over. The callbacks hold this, so a copied or moved TRun would still use the first object's
    // clock and text. The clock starts away from zero, which shows that only differences count.
    double Now = 1000.0;
    std::string Text;
    TCaptureProgress Progress;
    explicit TRun(bool terminal)
        : Progress(MakeOptions(), terminal, [this] { return Now; }, [this](const std::string& t) { Text += t; })
    {
    }
    static TCaptureOptions MakeOptions()
    {
        TCaptureOptions o;
        o.Width = 320;
        o.Height = 180;
        o.Fps = 25;
        o.Seconds = 4.0;
        o.Output = "take.mkv";
        return o;
    }
    // Frames first..last done, one every step seconds.
    void Frames(std::int64_t first, std::int64_t last, double step)
    {
        for (std::int64_t n = first; n <= last; ++n) {
            // The clock moves before the frame is reported, so the first frame's own time is part
            // of the elapsed time and the rate.
            Now += step;
            Progress.FrameDone(n);
        }
    }
    // Returns what was written since the previous call and empties the text, so each expectation
    // sees only new output.
    std::string Take()
    {
        std::string t;
        t.swap(Text);
        return t;
    }
};

TEST(CaptureProgress, NotATerminalALineEveryTenSecondsAtMost)
{
    TRun run(false);
    run.Progress.Start();
    EXPECT_EQ(run.Take(), "capturing 100 frames (4 s) at 320x180 and 25 fps into take.mkv\n");
    // Four frames a second: nothing in the first ten seconds.
    run.Frames(1, 39, 0.25);
    EXPECT_EQ(run.Take(), "");
    // Frame 40 lands on exactly 10 s, since 0.25 adds up without rounding error: 40 / 10 = 4 fps,
    // and 60 frames left take 15 s.
    run.Frames(40, 40, 0.25);
    EXPECT_EQ(run.Take(), "frame 40 of 100, 4.0 fps, 15 s left\n");
    run.Frames(41, 79, 0.25);
    EXPECT_EQ(run.Take(), "");
    // A slow frame: its line comes as soon as ten seconds have passed, not on a grid.
    run.Frames(80, 80, 12.0);
    // Elapsed is 19.75 + 12 = 31.75 s, so the rate is the average over the whole run, 80 / 31.75 =
    // 2.5, not that of the slow frame.
    EXPECT_EQ(run.Take(), "frame 80 of 100, 2.5 fps, 8 s left\n");
    // These 20 frames take 5 s, too little for another line; in a log even the last frame gets
    // none, as the closing line follows.
    run.Frames(81, 100, 0.25);
    EXPECT_EQ(run.Take(), "");
    run.Progress.Finished(3355443);
    EXPECT_EQ(run.Take(), "wrote take.mkv: 4 s, 100 frames at 320x180, 3.2 MiB (3355443 bytes) in 37 s\n");
}

TEST(CaptureProgress, OnATerminalOneLineRewrittenInPlace)
{
    TRun run(true);
    run.Progress.Start();
    EXPECT_EQ(run.Take(), "capturing 100 frames (4 s) at 320x180 and 25 fps into take.mkv\n");
    // The first frame shows at once; then a few times a second, never a line end.
    run.Frames(1, 1, 0.5);
    EXPECT_EQ(run.Take(), "\r\x1b[Kframe 1 of 100, 2.0 fps, 50 s left");
    // Three frames add 0.1875 s, still too soon for a rewrite; frame 5 makes it 0.25 s, which is
    // enough.
    run.Frames(2, 4, 0.0625);
    EXPECT_EQ(run.Take(), "");
    run.Frames(5, 5, 0.0625);
    EXPECT_EQ(run.Take(), "\r\x1b[Kframe 5 of 100, 6.7 fps, 15 s left");
    run.Frames(6, 100, 0.0625);
    const std::string text = run.Take();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The last frame always shows.
    EXPECT_TRUE(text.ends_with("\r\x1b[Kframe 100 of 100, 15.0 fps, 0 s left")) << text;
    run.Progress.Finished(831488);
    // The progress line is written once more and ended, so the closing line starts on a row of its
    // own. The run took 0.5 + 99 * 0.0625 = 6.6875 s, shown as 7 s.
    EXPECT_EQ(run.Take(), "\r\x1b[Kframe 100 of 100, 15.0 fps, 0 s left\n"
                          "wrote take.mkv: 4 s, 100 frames at 320x180, 812 KiB (831488 bytes) in 7 s\n");
}

TEST(CaptureProgress, AnInterruptedLineEndsBeforeWhatFollows)
{
    TRun terminal(true);
    terminal.Progress.Start();
    terminal.Frames(1, 10, 0.125);
    terminal.Take();
    terminal.Progress.Interrupted();
    // Frame 10 came only 0.125 s after the last rewrite and had not been shown; the interruption
    // brings the line up to date before ending it.
    EXPECT_EQ(terminal.Take(), "\r\x1b[Kframe 10 of 100, 8.0 fps, 12 s left\n");
    // The line has already ended, so a second call adds no blank row.
    terminal.Progress.Interrupted();
    EXPECT_EQ(terminal.Take(), "");

    TRun log(false);
    log.Progress.Start();
    log.Frames(1, 10, 0.125);
    log.Take();
    log.Progress.Interrupted();
    // Log lines carry their own line end, so there is nothing to close, and the latest frame is
    // not reported either.
    EXPECT_EQ(log.Take(), "");
}

TEST(CaptureProgress, TheFirstAndLastLinesSayWhichPartOrWhichMomentWasCaptured)
{
    // Part and Joined come last with defaults, so that cases needing neither can leave them out.
    // Seconds without a value means up to the end, or a single moment for a still.
    struct TCase {
        std::string Name;
        double From;
        std::optional<double> Seconds;
        std::string Output;
        TCaptureKind Kind;
        std::string First;
        std::string Last;
        std::optional<TCapturePart> Part = std::nullopt;
        std::vector<std::string> Joined = {};
    };
    // All cases run at 24 fps. From 93.01 s, 93.01 * 24 = 2232.24 falls to frame 2232, which is 93
    // s; the 48 frames after it reach the end at 95 s.
    const std::vector<TCase> cases = {
        {"a part", 1.0, 1.0, "part.mkv", TCaptureKind::Mkv,
         "capturing 24 frames (1 s) from 1 s (frame 24) at 320x180 and 24 fps into part.mkv\n",
         "wrote part.mkv: 1 s, 24 frames at 320x180, 1.0 MiB (1048576 bytes) in 2 s\n"},
        // A moment between frames is told as the frame's own time.
        {"to the end", 93.01, std::nullopt, "end.mp4", TCaptureKind::Mp4,
         "capturing 48 frames (2 s) from 93 s (frame 2232) at 320x180 and 24 fps into end.mp4\n",
         "wrote end.mp4: 2 s, 48 frames at 320x180, 1.0 MiB (1048576 bytes) in 2 s\n"},
        {"a still", 2.0, std::nullopt, "still.png", TCaptureKind::Png,
         "capturing the frame at 2 s (frame 48) at 320x180 into still.png\n",
         "wrote still.png: the frame at 2 s (frame 48) at 320x180, 1.0 MiB (1048576 bytes) in 2 s\n"},
        // Part 2 of 3 of 120 frames from frame 24: its second segment, frames 48 to 95.
        {"a part of three", 1.0, 5.0, "p2.mkv", TCaptureKind::Mkv,
         "capturing part 2 of 3, 48 frames (2 s) from 2 s (frame 48) at 320x180 and 24 fps into p2.mkv\n",
         "wrote p2.mkv: 2 s, 48 frames at 320x180, 1.0 MiB (1048576 bytes) in 2 s\n", TCapturePart{2, 3}},
        {"a join", 1.0, 2.5, "whole.mp4", TCaptureKind::Mp4,
         "joining 3 parts, 60 frames (2.5 s) from 1 s (frame 24) at 320x180 and 24 fps into whole.mp4\n",
         "wrote whole.mp4: 2.5 s, 60 frames at 320x180, 1.0 MiB (1048576 bytes) in 2 s\n", std::nullopt,
         {"p3.mp4", "p1.mp4", "p2.mp4"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCaptureOptions o;
        o.Width = 320;
        o.Height = 180;
        o.Fps = 24;
        o.From = c.From;
        o.Seconds = c.Seconds;
        o.Output = c.Output;
        o.Kind = c.Kind;
        o.Part = c.Part;
        // Only the join case lists files; the others keep the default request.
        if (!c.Joined.empty()) {
            o.Request = TCaptureRequest::Join;
            o.Parts = c.Joined;
        }
        // The clock stands still while the frames are reported, so no progress line falls due and
        // the text after the clear holds the closing line alone.
        double now = 50.0;
        std::string text;
        // Both callbacks refer to the locals above, which must outlive progress; declaring them
        // first ensures that.
        TCaptureProgress progress(o, false, [&] { return now; }, [&](const std::string& t) { text += t; });
        progress.Start();
        EXPECT_EQ(text, c.First);
        text.clear();
        for (std::int64_t n = 1; n <= o.FrameCount(); ++n)
            progress.FrameDone(n);
        now += 2.0;
        progress.Finished(1048576);
        EXPECT_EQ(text, c.Last);
    }
}

} // namespace
