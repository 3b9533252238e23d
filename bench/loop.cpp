// bench-loop: the demo with a main loop that waits for its next deadline (the next
// frame, the next report or an X event) instead of spinning; everything else (the
// entry's steps, the pacing, the frame, the lines, the ending) is the demo's own.
// Only the benchmarks use it: the program keeps its spinning loop.
// Depends on uBench, uMorvel, uALSA, uWAV, Xlib and GLX.
#include "uBench.h"

#include "uALSA.h"
#include "uWAV.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>

namespace {

// Milliseconds from a date-time reading until a deadline interval after it.
std::int64_t MillisecondsLeft(double since, double now, std::int64_t interval)
{
    return interval - MilliSecondsBetween(since, now);
}

// Waits on the X connection until the earlier of the two deadlines; the pacer's
// clock reads whole milliseconds, so the wait ends just past the boundary of the
// millisecond in which the deadline falls.
void WaitForDeadline(int xfd, std::int64_t millisecondsLeft)
{
    if (millisecondsLeft <= 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long intoMillisecond = now.tv_nsec % 1000000L;
    long long wait = millisecondsLeft * 1000000LL - intoMillisecond + 20000LL;
    const timespec timeout{static_cast<time_t>(wait / 1000000000LL), static_cast<long>(wait % 1000000000LL)};
    pollfd fd{xfd, POLLIN, 0};
    ppoll(&fd, 1, &timeout, nullptr);
}

// TMorvel::Run with a wait in place of the spin.
[[noreturn]] void RunWaiting(TMorvel& morvel)
{
    TFramePacer pacer(morvel.Clock);
    double lastFrame = morvel.Clock();
    double lastReport = lastFrame;
    morvel.Display->Show();
    morvel.Audio->PlayBuffer(morvel.Song->Data, true);

    auto* display = static_cast<::Display*>(morvel.Display->XDisplay);
    const int xfd = ConnectionNumber(display);
    for (;;) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (pacer.FrameDue(morvel.FrameStep)) {
            lastFrame = morvel.Clock();
            morvel.RenderFrame();
        }
        int frames = 0;
        if (pacer.ReportDue(frames)) {
            lastReport = morvel.Clock();
            LogFlush(FpsReport(frames));
        }
        XEvent event{};
        const bool got = XCheckWindowEvent(display, morvel.Display->Window, KeyPressMask | StructureNotifyMask, &event);
        const unsigned keycode = got && event.type == KeyPress ? event.xkey.keycode : 0;
        if (EndsTheDemo(got, got ? event.type : 0, keycode, pacer.Reports()))
            Halt(ExitCode::Normal);
        if (got || XPending(display) > 0)
            continue;
        const double now = morvel.Clock();
        WaitForDeadline(xfd, std::min(MillisecondsLeft(lastFrame, now, TFramePacer::MinFrameInterval),
                                      MillisecondsLeft(lastReport, now, TFramePacer::ReportInterval)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int code = ExitCode::Unhandled;
    try {
        for (const std::string& line : BannerLines())
            LogLine(line);
        std::string device = "default";
        ParseDeviceArgument(device, argc, argv);
        auto* morvel = new TMorvel(); // lives until the process ends, as in the demo
        morvel->Create(ShortString(device));
        morvel->LoadResources();
        AddSceneRenderers(*morvel);
        CurrentScene = 0;
        RunWaiting(*morvel);
    } catch (const THalt& halt) {
        code = halt.ExitCode;
    } catch (const EMorvelError& e) {
        code = ReportUnhandledError(e.Kind(), e.what());
    } catch (const std::exception& e) {
        code = ReportUnhandledError("std::exception", e.what());
    }
    std::fflush(stdout);
    std::_Exit(code);
}
