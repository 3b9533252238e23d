// Tests of the main loop's bookkeeping: the date-time interval, the frame pacing
// on a fake clock, the frame-rate report and the exit decision. No X server needed.
#include "uPacing.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double MsPerDay = 86400000.0;

// A wall clock that the test moves by hand; every reading may also move it a
// little, as real readings do.
struct TFakeWallClock {
    double StartDays = 46371.75; // an afternoon in December 2026
    std::int64_t Ms = 0;
    std::int64_t StepPerReading = 0;
    double operator()()
    {
        const double now = StartDays + static_cast<double>(Ms) / MsPerDay;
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
        ended = EndsTheDemo(TWindowEvent{}, pacer.Reports());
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

TEST(FpsReport, RightAlignedInFourWithCarriageReturn)
{
    EXPECT_EQ(FpsReport(62), "  62 fps\r");
    EXPECT_EQ(FpsReport(0), "   0 fps\r");
    EXPECT_EQ(FpsReport(12345), "12345 fps\r");
}

TEST(EndsTheDemo, Table)
{
    using enum TWMMessage;
    struct Case {
        TWindowEvent event;
        int reports;
        bool ends;
    };
    const std::vector<Case> cases = {
        {{}, 0, false},
        {{KeyPress, 9, NoMessage}, 0, true},
        {{KeyPress, 10, NoMessage}, 0, false},
        {{KeyPress, 36, NoMessage}, 94, false},
        {{KeyRelease, 9, NoMessage}, 0, false},
        {{DestroyNotify, 0, NoMessage}, 3, true},
        {{ConfigureNotify, 0, NoMessage}, 0, false},
        {{MapNotify, 0, NoMessage}, 0, false},
        {{}, 94, false},
        {{}, 95, true},
        // The window manager's close ends the demo as the window's destruction does;
        // its ping and any other client message change nothing.
        {{ClientMessage, 0, DeleteWindow}, 0, true},
        {{ClientMessage, 0, Ping}, 0, false},
        {{ClientMessage, 0, Other}, 0, false},
        {{ClientMessage, 0, Other}, 95, true},
        // A close is only a close when it came as a client message.
        {{PropertyNotify, 0, DeleteWindow}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndsTheDemo(c.event, c.reports), c.ends)
            << c.event.Type << " " << c.event.Keycode << " " << static_cast<int>(c.event.Message) << " " << c.reports;
}

TEST(ClassifyClientMessage, OnlyWMProtocolsInThirtyTwoBitItemsNameAProtocol)
{
    using enum TWMMessage;
    const TWMProtocolAtoms atoms{301, 302, 303};
    const TWMProtocolAtoms unknown{};
    struct Case {
        unsigned long type;
        int format;
        unsigned long first;
        const TWMProtocolAtoms& atoms;
        TWMMessage message;
    };
    const std::vector<Case> cases = {
        {301, 32, 302, atoms, DeleteWindow},
        {301, 32, 303, atoms, Ping},
        {301, 32, 304, atoms, Other},  // WM_TAKE_FOCUS or another protocol not taken part in
        {301, 32, 0, atoms, Other},
        {301, 8, 302, atoms, Other},   // the right words in the wrong format
        {301, 16, 303, atoms, Other},
        {305, 32, 302, atoms, Other},  // another message type that happens to carry the atom
        {302, 32, 302, atoms, Other},
        {0, 32, 0, unknown, Other},    // atoms never looked up match nothing
        {0, 32, 302, unknown, Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyClientMessage(c.type, c.format, c.first, c.atoms), c.message)
            << c.type << " " << c.format << " " << c.first;
}
