// uCaptureOptions: the capture program's command line (size, rate, the range of the
// run, one of N parts of it, the moment of a still and the output file, whose
// extension picks the kind; or the parts to join), its usage, help and version
// texts. Depends on the build's uVersion only.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of file the capture writes, picked by OUTPUT's extension: .mp4
// (H.264 and AAC) and .mkv (FFV1 and FLAC, lossless) videos, and a .png still.
enum class TCaptureKind { Mp4, Mkv, Png };

// The sides each kind can make, in pixels (an .mp4's are even too): beyond them
// the encoders refuse the picture.
inline constexpr std::int32_t MaxMp4Side = 8192;
inline constexpr std::int32_t MaxMkvSide = 4096;
inline constexpr std::int32_t MaxPngSide = 8192;

// Why a picture of width x height does not fit kind ("its width and height must
// be even"), or an empty text when it fits.
std::string SizeFault(TCaptureKind kind, std::int64_t width, std::int64_t height);

// What the command line asks for: a capture, a join of parts into one file, or
// only the help or the version.
enum class TCaptureRequest { Capture, Join, Help, Version };

// The most workers --jobs asks for.
inline constexpr std::int32_t MaxJobs = 1024;

// The length of the demo's run in seconds (it ends after its 95th frame-rate
// report): a video's default end, and the end of --from and --at.
inline constexpr double RunSeconds = 95.0;

// The frames of the demo's whole run at fps: RunSeconds × fps to the nearest
// whole number, as a capture of it at the defaults makes.
std::int64_t RunFrames(std::int32_t fps);

// One of Count consecutive parts of a range of frames (--part K/N): 1 <= Index <= Count.
struct TCapturePart {
    std::int32_t Index = 1;
    std::int32_t Count = 1;
};

// The frames of a segment at fps: two seconds of the run. A video's pictures are
// encoded a segment at a time, each from a fresh encoder (an .mp4's segment is one
// group of pictures, and video sites ask for a key frame every 2 s or less), so a
// segment's bytes are the same whoever encodes it and whatever else is encoded.
std::int64_t SegmentFrames(std::int32_t fps);

// The segments that the range of frames frames from the run's frame first crosses:
// they are counted from the run's start, so a range that does not start or end on
// a boundary has a shorter first or last segment. frames >= 1.
std::int64_t SegmentCount(std::int64_t first, std::int64_t frames, std::int32_t fps);

// Where segment j (0 to SegmentCount) of that range begins, as the run's frame:
// first for j = 0, first + frames for the last, else a multiple of SegmentFrames.
std::int64_t SegmentBoundary(std::int64_t first, std::int64_t frames, std::int32_t fps, std::int64_t j);

// Where part k of n (k from 0 to n) of the range of frames frames from the run's
// frame first begins, counted from the range's first frame: at the boundary of
// segment floor(k × S / n) of the range's S segments, so the parts are whole
// segments, differ by at most one segment and together are the range.
std::int64_t PartBoundary(std::int64_t first, std::int64_t frames, std::int32_t fps, std::int32_t k, std::int32_t n);

struct TCaptureOptions {
    TCaptureRequest Request = TCaptureRequest::Capture;
    std::int32_t Width = 1920;
    std::int32_t Height = 1080;
    std::int32_t Fps = 60;          // 1..240
    // Where in the run the capture starts, in seconds (--from; --at for a still):
    // 0 <= From, and FirstFrame() lies inside the run.
    double From = 0.0;
    // The video's length from From (--seconds, > 0, fractions allowed); none: to
    // the end of the run.
    std::optional<double> Seconds;
    // Only this part of the range that From and Seconds select (--part K/N).
    std::optional<TCapturePart> Part;
    std::string Output;
    TCaptureKind Kind = TCaptureKind::Mkv;
    // The files that a join puts together (--join OUTPUT PART...), as given.
    std::vector<std::string> Parts;
    // --verbose: the demo's loading lines on standard output, as the demo prints them.
    bool Verbose = false;
    // --jobs: how many workers draw and encode a video at once (1..MaxJobs); none:
    // one for each CPU the process may use. The bytes written do not depend on it.
    std::optional<std::int32_t> Jobs;
    // Not of the command line: the digest of the demo's assets, which a part
    // records (set once they are loaded).
    std::string DemoDigest;

    bool Still() const { return Kind == TCaptureKind::Png; }
    // The whole run's frame that the range's first frame is: From × Fps rounded
    // to the nearest whole number (halves away from zero).
    std::int64_t RangeFirstFrame() const;
    // The frames of the range: 1 for a still; Seconds × Fps rounded to the nearest
    // whole number when Seconds is given; else the run's frames from
    // RangeFirstFrame() on.
    std::int64_t RangeFrameCount() const;
    // The whole run's frame that the capture's first frame is: the range's first,
    // or with Part the first of that part.
    std::int64_t FirstFrame() const;
    // The number of frames to capture: the range's, or with Part that part's.
    std::int64_t FrameCount() const;
    // The whole run's sound frame at sampleRate where the capture's sound starts:
    // where the sound of the run's first FirstFrame() pictures ends.
    std::int64_t SongFrameStart(std::int32_t sampleRate) const;
    // The number of sound frames that last exactly as long as the video at a rate of
    // sampleRate: the whole run's sound from SongFrameStart to the end of picture
    // FirstFrame() + FrameCount() (exact integer arithmetic, no floating point).
    std::int64_t SongFrameCount(std::int32_t sampleRate) const;
};

// The number of sound frames at sampleRate that last as long as videoFrames
// pictures at fps: videoFrames × sampleRate / fps to the nearest whole number,
// halves up. The sound of the first k pictures always ends where the next starts.
std::int64_t SongFramesFor(std::int64_t videoFrames, std::int32_t fps, std::int32_t sampleRate);

// A whole decimal number that is all of text (no sign, no blanks) and fits T, or
// nothing: what the command line and a part's tags spell numbers with.
template <typename T>
std::optional<T> ParseWholeNumber(std::string_view text)
{
    T value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The program's name, which begins each of its error lines.
inline constexpr const char* CaptureProgramName = "nalvo-rumo-mrvel-capture";

// Parses the command line (argv[0] is the program). For --join the size, rate,
// range and kind are the parts' and are not set here. "--help" or "--version" ends
// the parsing where it stands, with the request set and no other check. On a bad
// option or argument returns the one-line reason in `error` and no options; the
// caller prints the reason and CaptureUsage() and exits 2.
std::optional<TCaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error);

// The usage text: the synopsis lines and one line per option, each ending in a line end.
std::string CaptureUsage();

// The text --help prints: a line on what the program does, the usage, the exit
// statuses and the manual page.
std::string CaptureHelp();

// The line --version prints: the program's name, a blank, the project's version, a line end.
std::string CaptureVersion();

// One error line of the program as it goes to standard error, without the line end:
// "nalvo-rumo-mrvel-capture: " and the reason.
std::string CaptureErrorLine(const std::string& reason);
