// uCaptureProgress: the progress lines and how often they come.
#include "uCaptureProgress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

// A terminal's line is redrawn a few times a second; a log gets a line every ten seconds.
constexpr double TerminalInterval = 0.25;
constexpr double LogInterval = 10.0;
// Back to the line's start, then erase to its end: the new text may be shorter.
constexpr const char* RewriteLine = "\r\x1b[K";

// Text of a number with the given decimals.
std::string Fixed(double value, int decimals)
{
    // The buffer bounds the text: snprintf cuts longer output short instead of writing past the
    // end.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::string FormatDuration(double seconds)
{
    // Negative times count as zero, and rounding up comes before the unit is chosen, so 59.2 s
    // becomes 60 and reads "1 min 00 s". From an hour on, leftover seconds are dropped: 3725 s
    // reads "1 h 02 min".
    const auto s = static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0)));
    char text[64];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60));
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
    return text;
}

std::string FormatLength(std::int64_t frames, std::int32_t fps)
{
    // Adding half of fps rounds the integer division to the nearest millisecond: 10 frames at 24
    // fps give (10000 + 12) / 24 = 417. fps must not be zero.
    const std::int64_t ms = (frames * 1000 + fps / 2) / fps;
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        // Adding 1000 and cutting off the leading 1 keeps the fraction's leading zeros: 2050 ms
        // leaves 50, then "1050", "050" and finally "05", for "2.05 s".
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        // The loop stops before the text runs empty, because the fraction is not zero here.
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

std::string FormatSize(std::int64_t bytes)
{
    constexpr double KiB = 1024.0;
    const auto b = static_cast<double>(bytes);
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    // The unit is chosen from the exact size, before Fixed rounds it.
    if (b < KiB * KiB)
        return Fixed(b / KiB, 0) + " KiB";
    if (b < KiB * KiB * KiB)
        return Fixed(b / (KiB * KiB), 1) + " MiB";
    return Fixed(b / (KiB * KiB * KiB), 2) + " GiB";
}

std::string ProgressLine(std::int64_t done, std::int64_t total, double seconds)
{
    std::string line = "frame " + std::to_string(done) + " of " + std::to_string(total);
    // Both must be positive, or the rate or the time left would divide by zero. For 120 of 5700
    // frames after 5 s the rate is 24.0 fps, and 5580 / 24 = 232.5 s reads "3 min 53 s left".
    if (done > 0 && seconds > 0.0) {
        const double rate = static_cast<double>(done) / seconds;
        line += ", " + Fixed(rate, 1) + " fps, " + FormatDuration(static_cast<double>(total - done) / rate) + " left";
    }
    return line;
}

TCaptureProgress::TCaptureProgress(TCaptureOptions options, bool terminal, TProgressClock clock,
                                   TProgressSink sink)
    : Options(std::move(options)), Terminal(terminal), Clock(std::move(clock)), Sink(std::move(sink))
{
}

TCaptureProgress TCaptureProgress::ForStandardError(const TCaptureOptions& options)
{
    return TCaptureProgress(
        options, ::isatty(STDERR_FILENO) == 1,
        [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
        [](const std::string& text) {
            // Written by length and not as a format string, so a percent sign in the output path
            // appears unchanged.
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        });
}

void TCaptureProgress::Start()
{
    StartTime = Clock();
    // Counting from the start makes a log's first progress line due ten seconds in, not at the
    // first frame.
    LastShown = StartTime;
    const std::string size = std::to_string(Options.Width) + "x" + std::to_string(Options.Height);
    if (Options.Still()) {
        Sink("capturing " + Moment() + " at " + size + " into " + Options.Output + "\n");
        return;
    }
    const std::string from = Options.FirstFrame() > 0 ? " from " + Moment() : "";
    // A join's frames come from its parts; a part says which of how many it is.
    std::string what = "capturing ";
    if (Options.Request == TCaptureRequest::Join)
        what = "joining " + std::to_string(Options.Parts.size()) + " parts, ";
    else if (Options.Part)
        what += "part " + std::to_string(Options.Part->Index) + " of " + std::to_string(Options.Part->Count) + ", ";
    Sink(what + std::to_string(Options.FrameCount()) + " frames (" + FormatLength(Options.FrameCount(), Options.Fps) +
         ")" + from + " at " + size + " and " + std::to_string(Options.Fps) + " fps into " + Options.Output + "\n");
}

void TCaptureProgress::FrameDone(std::int64_t done)
{
    // Kept before any early return, so Interrupted and Finished report the latest count even when
    // this frame's line is not shown.
    Done = done;
    const double now = Clock();
    const bool last = done >= Options.FrameCount();
    if (Terminal) {
        // The first and last frames are shown however soon they come; others wait until 0.25 s
        // after the last line shown.
        if (now - LastShown < TerminalInterval && !last && done != 1)
            return;
        Sink(RewriteLine + ProgressLine(done, Options.FrameCount(), now - StartTime));
        LineOpen = true;
    } else {
        // The last frame gets no exception here, so a capture shorter than the interval logs no
        // progress line between its first and closing lines.
        if (now - LastShown < LogInterval)
            return;
        Sink(ProgressLine(done, Options.FrameCount(), now - StartTime) + "\n");
    }
    // Reached only when a line was shown, so skipped frames do not push the next one back.
    LastShown = now;
}

void TCaptureProgress::Finished(std::int64_t bytes)
{
    // Closes the open terminal line first, or the summary would be appended to it.
    Interrupted();
    const double seconds = Clock() - StartTime;
    const std::string what = Options.Still() ? Moment() + " at "
                                             : FormatLength(Done, Options.Fps) + ", " + std::to_string(Done) +
                                                   " frames at ";
    Sink("wrote " + Options.Output + ": " + what + std::to_string(Options.Width) + "x" +
         std::to_string(Options.Height) + ", " + FormatSize(bytes) + " (" + std::to_string(bytes) + " bytes) in " +
         FormatDuration(seconds) + "\n");
}

std::string TCaptureProgress::Moment() const
{
    const std::int64_t first = Options.FirstFrame();
    return (Options.Still() ? "the frame at " : "") + FormatLength(first, Options.Fps) + " (frame " +
           std::to_string(first) + ")";
}

void TCaptureProgress::Interrupted()
{
    // Redrawn with the current count, since the latest frames may have been skipped, then ended.
    // LineOpen is set only on a terminal, so a log gets nothing here, and a second call does
    // nothing.
    if (LineOpen)
        Sink(RewriteLine + ProgressLine(Done, Options.FrameCount(), Clock() - StartTime) + "\n");
    LineOpen = false;
}
