// uPacing: date-time clock, frame pacing, frame-rate report and exit decision.
#include "uPacing.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
// Days from 1899-12-30, the date-time origin, to the Unix epoch.
constexpr double UnixEpochDays = 25569.0;

} // namespace

double NowDateTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const std::int64_t ms = (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
    return UnixEpochDays + static_cast<double>(ms) / MillisecondsPerDay;
}

std::int64_t MilliSecondsBetween(double a, double b)
{
    // Date-times are fractions of days, so a whole number of milliseconds may be
    // stored a hair below itself: half a millisecond makes the truncation round.
    return static_cast<std::int64_t>((std::fabs(a - b) + 0.5 / MillisecondsPerDay) * MillisecondsPerDay);
}

TFramePacer::TFramePacer(TDateTimeClock clock) : Clock(std::move(clock))
{
    LastFrame = Clock();
    LastReportTime = Clock();
}

bool TFramePacer::FrameDue(double& frameStep)
{
    if (MilliSecondsBetween(LastFrame, Clock()) < MinFrameInterval)
        return false;
    ++Frames;
    frameStep = static_cast<double>(MilliSecondsBetween(LastFrame, Clock())) / 1000.0;
    LastFrame = Clock();
    return true;
}

bool TFramePacer::ReportDue(int& frames)
{
    if (MilliSecondsBetween(LastReportTime, Clock()) < ReportInterval)
        return false;
    frames = Frames;
    Frames = 0;
    LastReportTime = Clock();
    ++ReportCount;
    return true;
}

std::string FpsReport(int frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4d fps\r", frames);
    return text;
}

TWMMessage ClassifyClientMessage(unsigned long messageType, int format, unsigned long firstItem,
                                 const TWMProtocolAtoms& atoms)
{
    if (atoms.Protocols == 0 || messageType != atoms.Protocols || format != 32 || firstItem == 0)
        return TWMMessage::Other;
    if (firstItem == atoms.DeleteWindow)
        return TWMMessage::DeleteWindow;
    if (firstItem == atoms.Ping)
        return TWMMessage::Ping;
    return TWMMessage::Other;
}

bool EndsTheDemo(const TWindowEvent& event, int reports)
{
    constexpr unsigned EscapeKeycode = 9;
    if (event.Type == KeyPress && event.Keycode == EscapeKeycode)
        return true;
    if (event.Type == DestroyNotify)
        return true;
    // Closing through the window manager is the window's end too, only asked first.
    if (event.Type == ClientMessage && event.Message == TWMMessage::DeleteWindow)
        return true;
    return reports >= TFramePacer::LastReport;
}
