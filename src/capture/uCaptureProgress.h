// uCaptureProgress: the capture's progress on standard error: on a terminal one
// line rewritten in place, otherwise a line every ten seconds at most, and a last
// line with the file, its length and its size. Depends on uCaptureOptions; the
// clock and the sink come from outside.
#pragma once

#include "uCaptureOptions.h"

#include <cstdint>
#include <functional>
#include <string>

// Seconds on a steady clock, from any origin.
using TProgressClock = std::function<double()>;
// Receives text exactly as it is to appear (line ends and carriage returns included).
using TProgressSink = std::function<void(const std::string&)>;

// "3 min 58 s", "1 h 02 min", "12 s": a time in whole seconds, rounded up.
std::string FormatDuration(double seconds);
// "2.5 s", "95 s", "0.417 s": a video's length, to the millisecond, without trailing zeros.
std::string FormatLength(std::int64_t frames, std::int32_t fps);
// "812 KiB", "3.2 MiB", "1.45 GiB": a file size for people.
std::string FormatSize(std::int64_t bytes);
// "frame 120 of 5700, 23.4 fps, 3 min 58 s left" (no rate and no time left before the first frame).
std::string ProgressLine(std::int64_t done, std::int64_t total, double seconds);

class TCaptureProgress {
public:
    TCaptureProgress(TCaptureOptions options, bool terminal, TProgressClock clock, TProgressSink sink);
    // The same on the process's standard error, with the monotonic clock.
    static TCaptureProgress ForStandardError(const TCaptureOptions& options);

    // The first line: what is being captured (the part of the run, or the still's
    // moment), and where to; starts the clock.
    void Start();
    // done frames are written; shows it when a line is due.
    void FrameDone(std::int64_t done);
    // The last line: the file, its length and its size (ends a rewritten line first).
    void Finished(std::int64_t bytes);
    // Ends a rewritten line, so an error line that follows starts on a line of its own.
    void Interrupted();

private:
    // "1 s (frame 24)" where a part starts; "the frame at 2 s (frame 48)" for a still.
    std::string Moment() const;

    TCaptureOptions Options;
    bool Terminal;
    TProgressClock Clock;
    TProgressSink Sink;
    double StartTime = 0.0;
    double LastShown = 0.0;
    std::int64_t Done = 0;
    bool LineOpen = false;  // a rewritten line is on the terminal without its line end
};
