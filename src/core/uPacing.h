// uPacing: the main loop's bookkeeping, kept free of X and GL: the wall-clock
// date-time, the frame pacing (TFramePacer), the frame-rate report, which
// window-manager message a client message is, and the decision that ends the
// demo. Depends on the C++ standard library and Xlib's event constants.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The local wall-clock time as a date-time: days since 1899-12-30, read with
// millisecond resolution.
double NowDateTime();

// Whole milliseconds between two date-times, rounded to the nearest.
std::int64_t MilliSecondsBetween(double a, double b);

using TDateTimeClock = std::function<double()>;

// The loop's bookkeeping: when to draw a frame, its time step, when to report.
class TFramePacer {
public:
    // Takes the two readings the loop starts from (last frame, last report).
    explicit TFramePacer(TDateTimeClock clock);
    // True when at least 16 ms passed since the last frame; counts the frame and
    // sets frameStep (seconds) from a fresh reading.
    bool FrameDue(double& frameStep);
    // True when at least a second passed since the last report; hands out the
    // frames counted since then and starts counting anew.
    bool ReportDue(int& frames);
    int Reports() const { return ReportCount; }

    static constexpr std::int64_t MinFrameInterval = 16;
    static constexpr std::int64_t ReportInterval = 1000;
    static constexpr int LastReport = 95;

private:
    TDateTimeClock Clock;
    double LastFrame;
    double LastReportTime;
    int Frames = 0;
    int ReportCount = 0;
};

// The frame-rate report: "%4d fps" and a carriage return.
std::string FpsReport(int frames);

// The window-manager protocols the window takes part in, as far as the loop
// tells them apart.
enum class TWMMessage { NoMessage, DeleteWindow, Ping, Other };

// The atoms that name those protocols on the running server (0 when unknown).
struct TWMProtocolAtoms {
    unsigned long Protocols = 0;    // WM_PROTOCOLS, the type of every such message
    unsigned long DeleteWindow = 0; // WM_DELETE_WINDOW
    unsigned long Ping = 0;         // _NET_WM_PING
};

// Which protocol a client message speaks: of type WM_PROTOCOLS in 32-bit items,
// the first item names it; any other client message is Other.
TWMMessage ClassifyClientMessage(unsigned long messageType, int format, unsigned long firstItem,
                                 const TWMProtocolAtoms& atoms);

// What one poll of the window's events found, in plain numbers.
struct TWindowEvent {
    int Type = 0;                          // the X event type; 0 when there was none
    unsigned Keycode = 0;                  // of a key press
    TWMMessage Message = TWMMessage::NoMessage; // of a client message
};

// True when the demo ends: an Escape key press (keycode 9), the window's
// destruction (event type 17), the window manager's request to close it
// (WM_DELETE_WINDOW), or the last report printed.
bool EndsTheDemo(const TWindowEvent& event, int reports);
