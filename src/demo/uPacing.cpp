// uPacing: date-time clock, frame pacing, frame-rate report and exit decision.
#include "uPacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
// Days from 1899-12-30, the date-time origin, to the Unix epoch.
constexpr double UnixEpochDays = 25569.0;
constexpr std::int64_t NanosecondsPerMillisecond = 1000000;
constexpr std::int64_t NanosecondsPerSecond = 1000000000;

// The whole milliseconds of a reading in nanoseconds, rounded down (also before 1970).
std::int64_t WholeMilliseconds(std::int64_t nanoseconds)
{
    const std::int64_t ms = nanoseconds / NanosecondsPerMillisecond;
    return nanoseconds % NanosecondsPerMillisecond < 0 ? ms - 1 : ms;
}

} // namespace

std::int64_t LocalWallNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * NanosecondsPerSecond + ts.tv_nsec;
}

double DateTimeOf(std::int64_t localNanoseconds)
{
    return UnixEpochDays + static_cast<double>(WholeMilliseconds(localNanoseconds)) / MillisecondsPerDay;
}

double NowDateTime()
{
    return DateTimeOf(LocalWallNanoseconds());
}

std::int64_t MilliSecondsBetween(double a, double b)
{
    // Date-times are fractions of days, so a whole number of milliseconds may be
    // stored a hair below itself: half a millisecond makes the truncation round.
    return static_cast<std::int64_t>((std::fabs(a - b) + 0.5 / MillisecondsPerDay) * MillisecondsPerDay);
}

std::int64_t RestNanoseconds(double lastFrame, double lastReport, std::int64_t now, std::int64_t minFrameMs,
                             std::int64_t reportMs)
{
    const double nowDateTime = DateTimeOf(now);
    // Nanoseconds from the start of now's millisecond to the start of the first
    // millisecond whose interval from `last` reaches `interval`: 0 when now's does.
    const auto untilDue = [nowDateTime](double last, std::int64_t interval) -> std::int64_t {
        const std::int64_t apart = MilliSecondsBetween(last, nowDateTime);
        if (apart >= interval)
            return 0;
        // Behind `last` (the clock was set back) the time must first get back to it.
        const std::int64_t ahead = nowDateTime >= last ? interval - apart : interval + apart;
        return ahead * NanosecondsPerMillisecond;
    };
    const std::int64_t frame = untilDue(lastFrame, minFrameMs);
    const std::int64_t report = untilDue(lastReport, reportMs);
    if (frame == 0 || report == 0)
        return 0;
    // Both lie at least a millisecond ahead of the start of now's millisecond, and
    // now lies less than a millisecond past it: the rest is never zero.
    const std::int64_t intoMillisecond = now - WholeMilliseconds(now) * NanosecondsPerMillisecond;
    return std::min(frame, report) - intoMillisecond;
}

TFramePacer::TFramePacer(TWallClock clock) : Clock(std::move(clock))
{
    LastFrame = Now();
    LastReportTime = Now();
}

bool TFramePacer::FrameDue(double& frameStep)
{
    if (MilliSecondsBetween(LastFrame, Now()) < MinFrameInterval)
        return false;
    ++Frames;
    frameStep = static_cast<double>(MilliSecondsBetween(LastFrame, Now())) / 1000.0;
    LastFrame = Now();
    return true;
}

bool TFramePacer::ReportDue(int& frames)
{
    if (MilliSecondsBetween(LastReportTime, Now()) < ReportInterval)
        return false;
    frames = Frames;
    Frames = 0;
    LastReportTime = Now();
    ++ReportCount;
    return true;
}

std::int64_t TFramePacer::RestBeforeNextTurn()
{
    return RestNanoseconds(LastFrame, LastReportTime, Clock(), MinFrameInterval, ReportInterval);
}

std::string FpsReport(int frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4d fps\r", frames);
    return text;
}

bool EndsTheDemo(TLoopEvent event, int reports)
{
    switch (event) {
    case TLoopEvent::Escape:
    case TLoopEvent::WindowDestroyed:
    // Closing through the window manager is the window's end too, only asked first.
    case TLoopEvent::CloseRequested:
        return true;
    case TLoopEvent::Nothing:
    case TLoopEvent::Other:
        break;
    }
    return reports >= TFramePacer::LastReport;
}
