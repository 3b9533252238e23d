// uPacing: the main loop's bookkeeping, kept free of X and GL: the wall-clock
// date-time, the frame pacing (TFramePacer) and how long the loop may rest before
// its next turn, the frame-rate report, and the decision that ends the demo, from events in its own words. Depends on
// the C++ standard library only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The local wall-clock time in nanoseconds since 1970-01-01 00:00 local time
// (the system's real-time clock with the time zone's offset added).
std::int64_t LocalWallNanoseconds();

// The date-time of such a reading: days since 1899-12-30, in whole milliseconds
// (the nanoseconds below the millisecond are dropped).
double DateTimeOf(std::int64_t localNanoseconds);

// The local wall-clock time as a date-time, read with millisecond resolution.
double NowDateTime();

// Whole milliseconds between two date-times, rounded to the nearest.
std::int64_t MilliSecondsBetween(double a, double b);

// The pacing clock: one reading, in local wall-clock nanoseconds. The pacing sees
// only its whole milliseconds; the rest tells how far into its millisecond a
// reading fell, so a rest can end just as the millisecond that is due begins.
using TWallClock = std::function<std::int64_t()>;

// How long the loop may rest after a turn, in nanoseconds, from one reading of
// the pacing clock: until the first millisecond at which a frame (minFrameMs since
// lastFrame) or a report (reportMs since lastReport) becomes due, as the intervals
// of MilliSecondsBetween count. 0 when one is due already; otherwise never less
// than a nanosecond. The interval is counted either way, so after the clock was
// set back the frame is due once the time is as far behind lastFrame as the
// interval, or, going forward again, as far ahead of it.
std::int64_t RestNanoseconds(double lastFrame, double lastReport, std::int64_t now, std::int64_t minFrameMs,
                             std::int64_t reportMs);

// The loop's bookkeeping: when to draw a frame, its time step, when to report,
// and how long to rest in between.
class TFramePacer {
public:
    // Takes the two readings the loop starts from (last frame, last report).
    explicit TFramePacer(TWallClock clock);
    // True when at least 16 ms passed since the last frame; counts the frame and
    // sets frameStep (seconds) from a fresh reading.
    bool FrameDue(double& frameStep);
    // True when at least a second passed since the last report; hands out the
    // frames counted since then and starts counting anew.
    bool ReportDue(int& frames);
    // How long the loop may rest now (RestNanoseconds from a fresh reading): 0
    // when a frame or a report is due.
    std::int64_t RestBeforeNextTurn();
    int Reports() const { return ReportCount; }

    static constexpr std::int64_t MinFrameInterval = 16;
    static constexpr std::int64_t ReportInterval = 1000;
    static constexpr int LastReport = 95;

private:
    double Now() { return DateTimeOf(Clock()); }

    TWallClock Clock;
    double LastFrame;
    double LastReportTime;
    int Frames = 0;
    int ReportCount = 0;
};

// The frame-rate report: "%4d fps" and a carriage return.
std::string FpsReport(int frames);

// What the window said, in the loop's own words (the display turns its events
// into these): nothing, Escape pressed, the window destroyed, its close asked for
// by the window manager, or anything else.
enum class TLoopEvent : std::uint8_t { Nothing, Escape, WindowDestroyed, CloseRequested, Other };

// True when the demo ends: Escape, the window's destruction, the window
// manager's request to close it, or the last report printed.
bool EndsTheDemo(TLoopEvent event, int reports);
