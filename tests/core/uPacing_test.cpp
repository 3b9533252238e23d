// Tests of the main loop's bookkeeping: the date-time interval, the frame pacing
// on a fake clock, the frame-rate report and the exit decision. No X server needed.
#include "uPacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double MsPerDay = 86400000.0;

constexpr std::int64_t NsPerMs = 1000000;
// An afternoon in December 2026, in local nanoseconds since 1970 (46371.75 days
// after 1899-12-30).
constexpr std::int64_t AfternoonNs = (46371 - 25569) * 86400LL * 1000000000LL + 18LL * 3600 * 1000000000LL;

// A wall clock that the test moves by hand; every reading may also move it a
// little, as real readings do.
struct TFakeWallClock {
    std::int64_t StartNs = AfternoonNs;
    std::int64_t Ms = 0;
    std::int64_t StepPerReading = 0;
    std::int64_t operator()()
    {
        const std::int64_t now = StartNs + Ms * NsPerMs;
        Ms += StepPerReading;
        return now;
    }
};

} // namespace

TEST(Interval, RoundsToTheNearestMillisecond)
{
    struct Case {
        double from, to;
        std::int64_t ms;
    };
    const double d = 46371.123456789;
    const std::vector<Case> cases = {
        {d, d, 0},
        {d, d + 16 / MsPerDay, 16},
        {d + 16 / MsPerDay, d, 16},
        {d, d + 15.4 / MsPerDay, 15},
        {d, d + 15.6 / MsPerDay, 16},
        {d, d + 1000 / MsPerDay, 1000},
        {d, d + 999.6 / MsPerDay, 1000},
        {d, d + 999.4 / MsPerDay, 999},
        {d, d + 1.0, 86400000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MilliSecondsBetween(c.from, c.to), c.ms) << (c.to - c.from) * MsPerDay;
    // A whole number of milliseconds that the day fraction stores a hair low
    // still counts whole: every step from this origin lands exactly.
    for (int ms = 0; ms < 2000; ++ms)
        ASSERT_EQ(MilliSecondsBetween(d, d + ms / MsPerDay), ms);
}

TEST(Interval, NowIsTheLocalDateTimeInDays)
{
    // Zones with known offsets (POSIX TZ counts west of Greenwich as positive): the
    // reading must be the local time, so UTC in its place, or the offset applied
    // the wrong way, is hours off.
    struct Case {
        const char* Zone;
        int OffsetSeconds;
    };
    const std::vector<Case> cases = {
        {"UTC0", 0},
        {"XST-5:30", 5 * 3600 + 30 * 60},
        {"YST+3", -3 * 3600},
        {"ZST-14", 14 * 3600},
    };
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    for (const Case& c : cases) {
        ASSERT_EQ(setenv("TZ", c.Zone, 1), 0);
        tzset();
        const auto before = static_cast<std::int64_t>(std::time(nullptr));
        const double now = NowDateTime();
        const auto after = static_cast<std::int64_t>(std::time(nullptr));
        // Days since 1899-12-30, which is 25569 days before the Unix epoch.
        const double low = 25569.0 + static_cast<double>(before + c.OffsetSeconds) / 86400.0;
        const double high = 25569.0 + static_cast<double>(after + 1 + c.OffsetSeconds) / 86400.0;
        EXPECT_GE(now, low) << c.Zone;
        EXPECT_LT(now, high) << c.Zone;
    }
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Interval, ADateTimeIsTheReadingsWholeMilliseconds)
{
    struct Case {
        std::int64_t ns;
        double days;
    };
    const std::vector<Case> cases = {
        {0, 25569.0},
        {AfternoonNs, 46371.75},
        {AfternoonNs + 16 * NsPerMs, 46371.75 + 16 / MsPerDay},
        // The nanoseconds below the millisecond are dropped, not rounded.
        {AfternoonNs + 16 * NsPerMs + 999999, 46371.75 + 16 / MsPerDay},
        // Before 1970 the millisecond below is the one that holds the reading.
        {-1, 25569.0 - 1 / MsPerDay},
        {-NsPerMs, 25569.0 - 1 / MsPerDay},
        {-NsPerMs - 1, 25569.0 - 2 / MsPerDay},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MilliSecondsBetween(DateTimeOf(c.ns), c.days), 0) << c.ns;
    EXPECT_EQ(MilliSecondsBetween(DateTimeOf(AfternoonNs + 999999), DateTimeOf(AfternoonNs + NsPerMs)), 1);
}

TEST(Pacer, FirstFrameAfterSixteenMilliseconds)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    for (int ms = 0; ms < 16; ++ms) {
        clock.Ms = ms;
        EXPECT_FALSE(pacer.FrameDue(step)) << ms;
    }
    clock.Ms = 16;
    EXPECT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.016);
    // Right after a frame the next one waits its 16 ms again.
    EXPECT_FALSE(pacer.FrameDue(step));
}

TEST(Pacer, SlowFrameGivesItsStepAndNoCatchUp)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    clock.Ms = 16;
    ASSERT_TRUE(pacer.FrameDue(step));
    clock.Ms += 40; // the frame took 40 ms to draw
    ASSERT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.040);
    EXPECT_FALSE(pacer.FrameDue(step)); // no second frame to catch up
    clock.Ms += 15;
    EXPECT_FALSE(pacer.FrameDue(step));
    clock.Ms += 1;
    EXPECT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.016);
}

TEST(Pacer, StepIsMeasuredWithAFreshReading)
{
    // Each reading moves the clock 1 ms: the step covers the time up to the
    // second reading, so it is at least the interval that made the frame due.
    TFakeWallClock clock;
    clock.StepPerReading = 1;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    int turns = 0;
    while (!pacer.FrameDue(step))
        ++turns;
    EXPECT_GE(step, 0.016);
    EXPECT_DOUBLE_EQ(step, 0.017);
}

TEST(Pacer, ReportsCountFramesAndTheNinetyFifthEndsTheDemo)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    int frames = 0;
    std::vector<int> reported;
    bool ended = false;
    // A loop turn every millisecond: draws 62 or 63 frames a second.
    for (int ms = 1; ms <= 200000 && !ended; ++ms) {
        clock.Ms = ms;
        pacer.FrameDue(step);
        if (pacer.ReportDue(frames))
            reported.push_back(frames);
        ended = EndsTheDemo(TLoopEvent::Nothing, pacer.Reports());
        if (ended) {
            EXPECT_EQ(ms, 95000);
        }
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(reported.size(), 95u);
    for (int n : reported) {
        EXPECT_GE(n, 62);
        EXPECT_LE(n, 63);
    }
}

TEST(Rest, EndsAsTheFirstDueMillisecondBegins)
{
    // The last frame and report placed relative to the start of now's millisecond
    // (negative: the clock has been set back behind them), and how far into its
    // millisecond the reading fell.
    struct Case {
        std::int64_t sinceFrameMs, sinceReportMs, intoNs, restNs;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 16 * NsPerMs},
        {0, 0, 999999, 15 * NsPerMs + 1},
        {15, 15, 500000, 500000},
        {15, 999, 0, NsPerMs},
        {2, 999, 250000, 750000}, // the report comes first
        {16, 100, 0, 0},          // a frame is due
        {16, 100, 999999, 0},
        {3, 1000, 123, 0},        // a report is due
        // Set back less than a frame's interval: the time must first get back to
        // the last frame, then on by the interval.
        {-5, 300, 0, 21 * NsPerMs},
        {-15, 300, 400000, 31 * NsPerMs - 400000},
        {5, -999, 0, 11 * NsPerMs},
        // Set back, or on, by an interval or more: due at once, as for a loop that
        // never rests.
        {-16, 300, 0, 0},
        {-3600000, -3600000, 0, 0},
        {3600000, 3600000, 0, 0},
        {8, -1000, 0, 0},
    };
    const std::int64_t msStart = AfternoonNs + 777 * NsPerMs;
    for (const auto& c : cases) {
        const double lastFrame = DateTimeOf(msStart - c.sinceFrameMs * NsPerMs);
        const double lastReport = DateTimeOf(msStart - c.sinceReportMs * NsPerMs);
        EXPECT_EQ(RestNanoseconds(lastFrame, lastReport, msStart + c.intoNs, 16, 1000), c.restNs)
            << c.sinceFrameMs << " " << c.sinceReportMs << " " << c.intoNs;
    }
}

TEST(Rest, NeverZeroWhileNothingIsDueAndNeverPastWhatIsDue)
{
    // Against the pacing's own rule, tried millisecond by millisecond: the rest
    // must end exactly as the first millisecond begins in which a loop that never
    // rests would draw a frame or print a report.
    const std::int64_t msStart = AfternoonNs + 123 * NsPerMs;
    std::vector<std::int64_t> sinceReports;
    for (std::int64_t ms = -20; ms <= 20; ++ms)
        for (const std::int64_t around : {-1000, 0, 1000})
            sinceReports.push_back(around + ms);
    int cases = 0;
    for (std::int64_t sinceFrame = -40; sinceFrame <= 40; ++sinceFrame) {
        for (const std::int64_t sinceReport : sinceReports) {
            const double lastFrame = DateTimeOf(msStart - sinceFrame * NsPerMs);
            const double lastReport = DateTimeOf(msStart - sinceReport * NsPerMs);
            std::int64_t dueIn = 0;
            while (MilliSecondsBetween(lastFrame, DateTimeOf(msStart + dueIn * NsPerMs)) < 16 &&
                   MilliSecondsBetween(lastReport, DateTimeOf(msStart + dueIn * NsPerMs)) < 1000)
                ++dueIn;
            for (const std::int64_t into : {std::int64_t{0}, std::int64_t{1}, std::int64_t{500000}, NsPerMs - 1}) {
                const std::int64_t rest = RestNanoseconds(lastFrame, lastReport, msStart + into, 16, 1000);
                ++cases;
                const std::int64_t expected = dueIn == 0 ? 0 : dueIn * NsPerMs - into;
                ASSERT_EQ(rest, expected) << sinceFrame << " " << sinceReport << " " << into;
            }
        }
    }
    EXPECT_EQ(cases, 81 * 123 * 4);
}

namespace {

// The controller's loop on fake clocks: the time that passes (monotonic) and the
// wall clock the pacing reads, which may be set on or back. A rest lasts what was
// asked, plus the scheduler's delay in waking.
struct TRestingLoop {
    std::int64_t Passed = 0;                // nanoseconds since the loop began
    std::int64_t WallSetting = AfternoonNs + 345678; // the wall clock at Passed = 0
    std::int64_t WakeDelay = 0;
    TFramePacer Pacer{[this] { return WallSetting + Passed; }};
    std::vector<std::int64_t> Frames;       // when each frame was drawn
    std::vector<int> Reports;
    std::vector<std::int64_t> Rests;
    int IdleTurns = 0;                      // turns that neither drew nor reported

    // Runs until `until` has passed; the wall clock is set by `jump` once
    // `jumpAt` has passed (during a rest, as a clock is set at any moment).
    void Run(std::int64_t until, std::int64_t jumpAt = -1, std::int64_t jump = 0)
    {
        double step = 0;
        while (Passed < until) {
            bool acted = false;
            if (Pacer.FrameDue(step)) {
                Frames.push_back(Passed);
                acted = true;
            }
            int frames = 0;
            if (Pacer.ReportDue(frames)) {
                Reports.push_back(frames);
                acted = true;
            }
            IdleTurns += acted ? 0 : 1;
            const std::int64_t rest = Pacer.RestBeforeNextTurn();
            ASSERT_GE(rest, 0);
            if (rest == 0)
                continue;
            Rests.push_back(rest);
            const std::int64_t before = Passed;
            Passed += rest + WakeDelay;
            if (jumpAt >= before && jumpAt < Passed)
                WallSetting += jump;
        }
    }
};

} // namespace

TEST(Rest, AWakeLateByLessThanAMillisecondKeepsTheReportsAtSixtyTwoAndSixtyThree)
{
    // The pacing counts whole milliseconds: a rest that ends as the due one begins,
    // woken a little late, still draws every 16 ms, 62.5 frames a second.
    for (const std::int64_t delay : {std::int64_t{0}, std::int64_t{50000}, std::int64_t{400000}, NsPerMs - 1}) {
        TRestingLoop loop;
        loop.WakeDelay = delay;
        loop.Run(10500 * NsPerMs);
        ASSERT_EQ(loop.Reports.size(), 10u) << delay;
        for (std::size_t i = 0; i < loop.Reports.size(); ++i) {
            EXPECT_TRUE(loop.Reports[i] == 62 || loop.Reports[i] == 63) << delay << ": " << loop.Reports[i];
            if (i > 0) {
                EXPECT_NE(loop.Reports[i], loop.Reports[i - 1]) << delay << " at report " << i;
            }
        }
        // Only the first turn finds nothing to do; every rest ends on a due millisecond.
        EXPECT_EQ(loop.IdleTurns, 1) << delay;
        for (std::size_t i = 1; i < loop.Frames.size(); ++i)
            ASSERT_EQ(loop.Frames[i] - loop.Frames[i - 1], 16 * NsPerMs) << delay << " at frame " << i;
    }
}

TEST(Rest, SettingTheWallClockOnOrBackNeitherStallsTheFramesNorSpins)
{
    // A time-zone change or a correction sets the clock on or back by any amount,
    // at any moment; here 2.5073 s into the run, in the middle of a rest.
    const std::int64_t hour = 3600000 * NsPerMs;
    const std::vector<std::int64_t> jumps = {hour, -hour, 15 * NsPerMs, -15 * NsPerMs, -16 * NsPerMs,
                                             3 * NsPerMs, -3 * NsPerMs, -999 * NsPerMs, -1001 * NsPerMs,
                                             400000, -400000};
    const std::int64_t jumpAt = 2507 * NsPerMs + 300000;
    for (const std::int64_t delay : {std::int64_t{0}, std::int64_t{300000}}) {
        for (const std::int64_t jump : jumps) {
            TRestingLoop loop;
            loop.WakeDelay = delay;
            loop.Run(6000 * NsPerMs, jumpAt, jump);
            // No stall: frames keep coming, never further apart than a loop that
            // never rests would draw them (after a small step back it waits until
            // the time has come back and gone on by 16 ms).
            std::int64_t widest = 0;
            for (std::size_t i = 1; i < loop.Frames.size(); ++i)
                widest = std::max(widest, loop.Frames[i] - loop.Frames[i - 1]);
            EXPECT_LE(widest, 32 * NsPerMs + delay) << jump << " " << delay;
            int lastSecond = 0;
            for (const std::int64_t at : loop.Frames)
                lastSecond += at >= 5000 * NsPerMs ? 1 : 0;
            EXPECT_GE(lastSecond, 62) << jump << " " << delay;
            EXPECT_LE(lastSecond, 63) << jump << " " << delay;
            // No spin: besides the first turn, at most the one woken after the
            // clock was set finds nothing due, and it rests again.
            EXPECT_LE(loop.IdleTurns, 2) << jump << " " << delay;
            for (const std::int64_t rest : loop.Rests)
                ASSERT_GT(rest, 0);
        }
    }
}

TEST(FpsReport, RightAlignedInFourWithCarriageReturn)
{
    EXPECT_EQ(FpsReport(62), "  62 fps\r");
    EXPECT_EQ(FpsReport(0), "   0 fps\r");
    EXPECT_EQ(FpsReport(12345), "12345 fps\r");
}

TEST(EndsTheDemo, Table)
{
    using enum TLoopEvent;
    struct Case {
        TLoopEvent event;
        int reports;
        bool ends;
    };
    const std::vector<Case> cases = {
        {Nothing, 0, false},
        {Escape, 0, true},
        {Other, 0, false},
        {Other, 94, false},
        {WindowDestroyed, 3, true},
        {Nothing, 94, false},
        {Nothing, 95, true},
        // The window manager's close ends the demo as the window's destruction does.
        {CloseRequested, 0, true},
        {Other, 95, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndsTheDemo(c.event, c.reports), c.ends) << static_cast<int>(c.event) << " " << c.reports;
}
