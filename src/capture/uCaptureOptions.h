// uCaptureOptions: the capture program's command line (size, rate, length and the
// output file, whose extension picks the kind of video). Depends on nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The two kinds of file the capture writes, picked by OUTPUT's extension:
// .mp4 (H.264 and AAC) and .mkv (FFV1 and FLAC, lossless).
enum class TCaptureKind { Mp4, Mkv };

struct TCaptureOptions {
    std::int32_t Width = 1920;
    std::int32_t Height = 1080;
    std::int32_t Fps = 60;          // 1..240
    double Seconds = 95.0;          // > 0, fractions allowed
    std::string Output;
    TCaptureKind Kind = TCaptureKind::Mkv;
    // The number of frames to capture: Seconds × Fps rounded to the nearest whole
    // number (halves away from zero).
    std::int64_t FrameCount() const;
    // The number of sound frames that last exactly as long as the video at a rate
    // of sampleRate: FrameCount × sampleRate / Fps, rounded to the nearest whole
    // number, halves up (exact integer arithmetic, no floating point).
    std::int64_t SongFrameCount(std::int32_t sampleRate) const;
};

// The number of sound frames at sampleRate that last as long as videoFrames
// pictures at fps: videoFrames × sampleRate / fps to the nearest whole number,
// halves up. The sound of the first k pictures always ends where the next starts.
std::int64_t SongFramesFor(std::int64_t videoFrames, std::int32_t fps, std::int32_t sampleRate);

// The program's name, which begins each of its error lines.
inline constexpr const char* CaptureProgramName = "nalvo-rumo-mrvel-capture";

// Parses the command line (argv[0] is the program); on a bad option or argument returns the one-line reason
// in `error` and no options. The caller prints the reason and CaptureUsage() and exits 2.
std::optional<TCaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error);

// The usage text: the synopsis line and one line per option, each ending in a line end.
std::string CaptureUsage();

// One error line of the program as it goes to standard error, without the line end:
// "nalvo-rumo-mrvel-capture: " and the reason.
std::string CaptureErrorLine(const std::string& reason);
