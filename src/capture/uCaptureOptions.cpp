// uCaptureOptions: the capture's command line, parsed strictly: every number whole
// and in range, exactly one OUTPUT, its extension one of the three kinds, a still
// with its moment and a video without one.
#include "uCaptureOptions.h"

#include "uVersion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// The largest side any kind takes; each kind's own limits are in SizeFault.
constexpr std::int32_t MaxSide = 8192;
constexpr std::int32_t MaxFps = 240;
// A video lies inside the run, so no length is longer than the run.
constexpr double MaxSeconds = RunSeconds;

// The reasons for refusing a command line, in one place.
std::string UnknownOption(std::string_view arg) { return "unknown option " + std::string(arg); }
std::string NeedsValue(std::string_view option) { return std::string(option) + " needs a value"; }
std::string TakesNoValue(std::string_view option) { return std::string(option) + " takes no value"; }
std::string BadSize(std::string_view value)
{
    return "bad --size '" + std::string(value) + "': give WIDTHxHEIGHT, each side from 1 to " +
           std::to_string(MaxSide);
}
std::string SizeNotForKind(std::string_view value, TCaptureKind kind, const std::string& fault)
{
    const char* const names[] = {".mp4", ".mkv", ".png"};
    return "--size " + std::string(value) + " does not fit " + names[static_cast<int>(kind)] + ": " + fault;
}
std::string BadFps(std::string_view value)
{
    return "bad --fps '" + std::string(value) + "': give a whole number from 1 to " + std::to_string(MaxFps);
}
std::string BadSeconds(std::string_view value)
{
    return "bad --seconds '" + std::string(value) + "': give a number greater than 0 and at most " +
           std::to_string(static_cast<int>(MaxSeconds));
}
std::string NoFrame(std::string_view seconds, std::int32_t fps)
{
    return "--seconds " + std::string(seconds) + " at " + std::to_string(fps) + " fps makes no frame";
}
const std::string NoOutput = "no OUTPUT file given";
std::string TwoOutputs(std::string_view first, std::string_view second)
{
    return "more than one OUTPUT: " + std::string(first) + " and " + std::string(second);
}
std::string BadKind(std::string_view output)
{
    return "OUTPUT must end in .mp4 (H.264 and AAC), .mkv (FFV1 and FLAC) or, with --at, .png (a still): " +
           std::string(output);
}
std::string BadMoment(std::string_view option, std::string_view value)
{
    return "bad " + std::string(option) + " '" + std::string(value) + "': give a number of seconds from 0 to less than " +
           std::to_string(static_cast<int>(RunSeconds));
}
std::string PastTheEnd(std::string_view option, std::string_view value, std::int32_t fps)
{
    return std::string(option) + " " + std::string(value) + " at " + std::to_string(fps) +
           " fps is past the run's last frame, " + std::to_string(RunFrames(fps) - 1) + " (the run lasts " +
           std::to_string(static_cast<int>(RunSeconds)) + " s)";
}
std::string EndsPastTheRun(std::string_view from, std::string_view seconds, std::int32_t fps)
{
    return "--from " + std::string(from) + " --seconds " + std::string(seconds) + " at " + std::to_string(fps) +
           " fps ends past the run's last frame, " + std::to_string(RunFrames(fps) - 1) + " (the run lasts " +
           std::to_string(static_cast<int>(RunSeconds)) + " s)";
}
std::string BadPart(std::string_view value)
{
    return "bad --part '" + std::string(value) + "': give K/N, whole numbers with 1 <= K <= N";
}
std::string TooManyParts(std::string_view value, std::int64_t segments, std::int32_t fps)
{
    return "--part " + std::string(value) + " splits a range of " + std::to_string(segments) + " segment" +
           (segments == 1 ? "" : "s") + " (of " + std::to_string(SegmentFrames(fps)) +
           " frames, 2 s each) into more parts than segments: every part needs one";
}
std::string BadJobs(std::string_view value)
{
    return "bad --jobs '" + std::string(value) + "': give a whole number of workers from 1 to " +
           std::to_string(MaxJobs);
}
const std::string JobsNotForAJoin = "--jobs is for drawing: a join copies its parts' pictures";
std::string NotForAJoin(std::string_view option)
{
    return std::string(option) + " is not for --join: the parts carry their size, rate and range";
}
const std::string JoinNeedsParts = "--join needs the PART files after OUTPUT";
std::string BadJoinKind(std::string_view output)
{
    return "--join OUTPUT must end in .mp4 or .mkv, the kind of its parts: " + std::string(output);
}
std::string StillNeedsAt(std::string_view output)
{
    return "a .png OUTPUT is one still: give its moment with --at S: " + std::string(output);
}
std::string AtNeedsStill(std::string_view output)
{
    return "--at makes a still: OUTPUT must end in .png, not " + std::string(output);
}
std::string NotForAStill(std::string_view option)
{
    return std::string(option) + " is for a video: a still (.png) is the one frame that --at names";
}

// A whole decimal number that is all of text (no sign, no blanks), or nothing.
std::optional<std::int32_t> WholeNumber(std::string_view text)
{
    return ParseWholeNumber<std::int32_t>(text);
}

// "WxH" with both sides in range.
bool ParseSize(std::string_view text, TCaptureOptions& options)
{
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const auto width = WholeNumber(text.substr(0, x));
    const auto height = WholeNumber(text.substr(x + 1));
    if (!width || !height || *width < 1 || *width > MaxSide || *height < 1 || *height > MaxSide)
        return false;
    options.Width = *width;
    options.Height = *height;
    return true;
}

// "K/N" with 1 <= K <= N.
std::optional<TCapturePart> ParsePart(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto index = WholeNumber(text.substr(0, slash));
    const auto count = WholeNumber(text.substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count)
        return std::nullopt;
    return TCapturePart{*index, *count};
}

// A plain decimal number (digits, an optional point and fraction, an optional
// exponent) that is all of text and finite, or nothing: no sign, no blanks.
std::optional<double> PlainNumber(std::string_view text)
{
    if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9')))
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A length in seconds: a plain number above 0 and at most a day.
std::optional<double> ParseSeconds(std::string_view text)
{
    const auto value = PlainNumber(text);
    if (!value || *value <= 0.0 || *value > MaxSeconds)
        return std::nullopt;
    return value;
}

// A moment of the run in seconds: a plain number from 0 to less than the run's
// length (whether its frame lies inside the run depends on the rate, checked later).
std::optional<double> ParseMoment(std::string_view text)
{
    const auto value = PlainNumber(text);
    if (!value || *value < 0.0 || *value >= RunSeconds)
        return std::nullopt;
    return value;
}

// The kind that output's extension names, compared without regard to case.
std::optional<TCaptureKind> KindOf(std::string_view output)
{
    if (output.size() < 4)
        return std::nullopt;
    std::string extension(output.substr(output.size() - 4));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".mp4")
        return TCaptureKind::Mp4;
    if (extension == ".mkv")
        return TCaptureKind::Mkv;
    if (extension == ".png")
        return TCaptureKind::Png;
    return std::nullopt;
}

// The options of --join OUTPUT PART...: OUTPUT's kind, and the parts, which
// carry everything else.
std::optional<TCaptureOptions> JoinOptions(std::string_view output, const std::vector<std::string_view>& parts,
                                           std::optional<std::string_view> videoOption, std::string& error)
{
    if (videoOption) {
        error = NotForAJoin(*videoOption);
        return std::nullopt;
    }
    if (output.empty()) {
        error = NoOutput;
        return std::nullopt;
    }
    const auto kind = KindOf(output);
    if (!kind || *kind == TCaptureKind::Png) {
        error = BadJoinKind(output);
        return std::nullopt;
    }
    if (parts.empty()) {
        error = JoinNeedsParts;
        return std::nullopt;
    }
    TCaptureOptions options;
    options.Request = TCaptureRequest::Join;
    options.Output = std::string(output);
    options.Kind = *kind;
    options.Parts.assign(parts.begin(), parts.end());
    return options;
}

} // namespace

std::string SizeFault(TCaptureKind kind, std::int64_t width, std::int64_t height)
{
    switch (kind) {
    case TCaptureKind::Mp4:
        // H.264 in 4:2:0 halves the colour planes both ways.
        if (width % 2 != 0 || height % 2 != 0)
            return "its width and height must be even";
        if (width < 2 || height < 2 || width > MaxMp4Side || height > MaxMp4Side)
            return "each side must be from 2 to " + std::to_string(MaxMp4Side);
        return {};
    case TCaptureKind::Mkv:
        // FFV1 lays its four slices out two by two, and takes only so many pixels
        // in a slice: a side of 1, or a quarter of a picture above 4096x4096, fails.
        if (width < 2 || height < 2 || width > MaxMkvSide || height > MaxMkvSide)
            return "each side must be from 2 to " + std::to_string(MaxMkvSide);
        return {};
    case TCaptureKind::Png:
        if (width < 1 || height < 1 || width > MaxPngSide || height > MaxPngSide)
            return "each side must be from 1 to " + std::to_string(MaxPngSide);
        return {};
    }
    return "no such kind";
}

std::int64_t RunFrames(std::int32_t fps)
{
    return std::llround(RunSeconds * fps);
}

std::int64_t SegmentFrames(std::int32_t fps)
{
    return 2 * static_cast<std::int64_t>(fps);
}

std::int64_t SegmentCount(std::int64_t first, std::int64_t frames, std::int32_t fps)
{
    const std::int64_t length = SegmentFrames(fps);
    return (first + frames - 1) / length - first / length + 1;
}

std::int64_t SegmentBoundary(std::int64_t first, std::int64_t frames, std::int32_t fps, std::int64_t j)
{
    if (j <= 0)
        return first;
    if (j >= SegmentCount(first, frames, fps))
        return first + frames;
    return (first / SegmentFrames(fps) + j) * SegmentFrames(fps);
}

std::int64_t PartBoundary(std::int64_t first, std::int64_t frames, std::int32_t fps, std::int32_t k, std::int32_t n)
{
    const std::int64_t segments = SegmentCount(first, frames, fps);
    return SegmentBoundary(first, frames, fps, segments * k / n) - first;
}

std::int64_t TCaptureOptions::RangeFirstFrame() const
{
    return std::llround(From * Fps);
}

std::int64_t TCaptureOptions::RangeFrameCount() const
{
    if (Still())
        return 1;
    if (Seconds)
        return std::llround(*Seconds * Fps);
    return RunFrames(Fps) - RangeFirstFrame();
}

std::int64_t TCaptureOptions::FirstFrame() const
{
    if (!Part)
        return RangeFirstFrame();
    return RangeFirstFrame() + PartBoundary(RangeFirstFrame(), RangeFrameCount(), Fps, Part->Index - 1, Part->Count);
}

std::int64_t TCaptureOptions::FrameCount() const
{
    if (!Part)
        return RangeFrameCount();
    const std::int64_t first = RangeFirstFrame();
    const std::int64_t frames = RangeFrameCount();
    return PartBoundary(first, frames, Fps, Part->Index, Part->Count) -
           PartBoundary(first, frames, Fps, Part->Index - 1, Part->Count);
}

std::int64_t TCaptureOptions::SongFrameStart(std::int32_t sampleRate) const
{
    return SongFramesFor(FirstFrame(), Fps, sampleRate);
}

std::int64_t TCaptureOptions::SongFrameCount(std::int32_t sampleRate) const
{
    return SongFramesFor(FirstFrame() + FrameCount(), Fps, sampleRate) - SongFrameStart(sampleRate);
}

std::int64_t SongFramesFor(std::int64_t videoFrames, std::int32_t fps, std::int32_t sampleRate)
{
    return (2 * videoFrames * sampleRate + fps) / (2 * static_cast<std::int64_t>(fps));
}

std::optional<TCaptureOptions> ParseCaptureOptions(int argc, const char* const* argv, std::string& error)
{
    TCaptureOptions options;
    std::string_view sizeText;
    std::string_view secondsText;
    // The moment options as given: their names and values, for the checks and the reasons.
    std::optional<std::string_view> atText;
    std::optional<std::string_view> fromText;
    std::optional<double> at;
    std::optional<std::string_view> partText;
    std::optional<std::string_view> joinOutput;
    // The first option that sets what the parts of a join already carry.
    std::optional<std::string_view> videoOption;
    // The words that are no option: OUTPUT, or with --join the parts.
    std::vector<std::string_view> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only an answer: the rest of the line is not looked at.
        if (arg == "--help" || arg == "--version") {
            options.Request = arg == "--help" ? TCaptureRequest::Help : TCaptureRequest::Version;
            return options;
        }
        // "--name value" or "--name=value".
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--verbose") {
            if (value) {
                error = TakesNoValue(name);
                return std::nullopt;
            }
            options.Verbose = true;
            continue;
        }
        if (name != "--size" && name != "--fps" && name != "--seconds" && name != "--from" && name != "--at" &&
            name != "--part" && name != "--join" && name != "--jobs") {
            error = UnknownOption(arg);
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= argc) {
                error = NeedsValue(name);
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (name == "--join") {
            joinOutput = *value;
            continue;
        }
        // How the work is shared out, not what is made: a still takes it too.
        if (name == "--jobs") {
            options.Jobs = WholeNumber(*value);
            if (!options.Jobs || *options.Jobs < 1 || *options.Jobs > MaxJobs) {
                error = BadJobs(*value);
                return std::nullopt;
            }
            continue;
        }
        if (!videoOption)
            videoOption = name;
        if (name == "--part") {
            partText = *value;
            options.Part = ParsePart(*value);
            if (!options.Part) {
                error = BadPart(*value);
                return std::nullopt;
            }
        } else if (name == "--size") {
            if (!ParseSize(*value, options)) {
                error = BadSize(*value);
                return std::nullopt;
            }
            sizeText = *value;
        } else if (name == "--fps") {
            const auto fps = WholeNumber(*value);
            if (!fps || *fps < 1 || *fps > MaxFps) {
                error = BadFps(*value);
                return std::nullopt;
            }
            options.Fps = *fps;
        } else if (name == "--seconds") {
            options.Seconds = ParseSeconds(*value);
            if (!options.Seconds) {
                error = BadSeconds(*value);
                return std::nullopt;
            }
            secondsText = *value;
        } else {
            const auto moment = ParseMoment(*value);
            if (!moment) {
                error = BadMoment(name, *value);
                return std::nullopt;
            }
            if (name == "--from") {
                options.From = *moment;
                fromText = *value;
            } else {
                at = moment;
                atText = *value;
            }
        }
    }
    if (joinOutput) {
        if (options.Jobs) {
            error = JobsNotForAJoin;
            return std::nullopt;
        }
        // --verbose is about the program's output, not the capture: a join takes it too.
        std::optional<TCaptureOptions> join = JoinOptions(*joinOutput, files, videoOption, error);
        if (join)
            join->Verbose = options.Verbose;
        return join;
    }
    if (files.size() > 1) {
        error = TwoOutputs(files[0], files[1]);
        return std::nullopt;
    }
    const std::optional<std::string_view> output =
        files.empty() ? std::nullopt : std::optional<std::string_view>(files.front());
    if (!output || output->empty()) {
        error = NoOutput;
        return std::nullopt;
    }
    const auto kind = KindOf(*output);
    if (!kind) {
        error = BadKind(*output);
        return std::nullopt;
    }
    options.Kind = *kind;
    // A still is one moment: --at names it, and nothing else of a video applies.
    if (options.Still()) {
        if (!at) {
            error = StillNeedsAt(*output);
            return std::nullopt;
        }
        if (fromText || options.Seconds || options.Part) {
            error = NotForAStill(fromText ? "--from" : options.Seconds ? "--seconds" : "--part");
            return std::nullopt;
        }
        options.From = *at;
    } else if (at) {
        error = AtNeedsStill(*output);
        return std::nullopt;
    }
    // Refused here, before anything is loaded, rather than by the encoder after it.
    if (const std::string fault = SizeFault(*kind, options.Width, options.Height); !fault.empty()) {
        error = SizeNotForKind(sizeText, *kind, fault);
        return std::nullopt;
    }
    // A moment just before the end can round to the frame after the run's last.
    if (options.FirstFrame() >= RunFrames(options.Fps)) {
        error = atText ? PastTheEnd("--at", *atText, options.Fps) : PastTheEnd("--from", *fromText, options.Fps);
        return std::nullopt;
    }
    // Only --seconds can make a range without a frame; a part without one is one
    // of too many parts, told below.
    if (options.RangeFrameCount() < 1) {
        error = NoFrame(secondsText, options.Fps);
        return std::nullopt;
    }
    // Frames past the run are pictures the demo never shows, and a range split
    // into parts needs a known end: the whole range's, which every part's tags carry.
    if (options.RangeFirstFrame() + options.RangeFrameCount() > RunFrames(options.Fps)) {
        error = EndsPastTheRun(fromText.value_or("0"), secondsText, options.Fps);
        return std::nullopt;
    }
    // A part holds whole segments: an empty one would be a file without a
    // picture, and the join of such parts no different from fewer parts.
    if (options.Part) {
        const std::int64_t segments = SegmentCount(options.RangeFirstFrame(), options.RangeFrameCount(), options.Fps);
        if (options.Part->Count > segments) {
            error = TooManyParts(*partText, segments, options.Fps);
            return std::nullopt;
        }
    }
    options.Output = std::string(*output);
    return options;
}

std::string CaptureUsage()
{
    const std::string name = CaptureProgramName;
    return "usage: " + name + " [--size WxH] [--fps N] [--from S] [--seconds S] [--part K/N] [--jobs J]\n" +
           "       " + std::string(name.size(), ' ') + " [--verbose] OUTPUT\n" +
           "       " + name + " [--verbose] --join OUTPUT PART...\n" +
           "       " + name + " --at S [--size WxH] [--fps N] [--verbose] OUTPUT.png\n" +
           "  --size WxH    picture size in pixels (default 1920x1080): .mp4 even sides from 2\n"
           "                to 8192, .mkv sides from 2 to 4096, .png sides from 1 to 8192\n"
           "  --fps N       frames a second, a whole number from 1 to 240 (default 60)\n"
           "  --from S      start S seconds into the run, 0 <= S < 95 (default 0)\n"
           "  --seconds S   length in seconds from there, fractions allowed, ending inside the\n"
           "                run (default: to the end of the run's 95 s)\n"
           "  --part K/N    only the K-th of N parts of that range, in whole 2 s segments, for\n"
           "                a join\n"
           "  --join OUTPUT PART...\n"
           "                join the parts of one capture, given in any order, into OUTPUT: the\n"
           "                file that the capture of their whole range makes\n"
           "  --jobs J      draw and encode on J workers at once, 1 to 1024 (default: one for\n"
           "                each CPU it may use); the file is the same for any J\n"
           "  --at S        a still: the frame that a video shows at S seconds, 0 <= S < 95\n"
           "  --verbose     also print the demo's loading lines on standard output\n"
           "  OUTPUT        the file: .mp4 (H.264 and AAC) or .mkv (FFV1 and FLAC, lossless),\n"
           "                or with --at .png (RGB, 8 bits a channel)\n"
           "  --help        print this help and end\n"
           "  --version     print the version and end\n";
}

std::string CaptureHelp()
{
    return std::string("Draws the run of the demo nalvo-rumo-mrvel offscreen, frame by frame at an\n"
                       "exact rate, and writes it with its song as a video file, or one frame as a still;\n"
                       "or joins the parts of a capture made on several machines into one file.\n"
                       "\n") +
           CaptureUsage() +
           "\n"
           "Exit status: 0 done; 1 failed (the reason on standard error); 2 a bad option.\n"
           "SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE stops it: its temporary file is\n"
           "removed and it ends with that signal.\n"
           "The manual page tells more: man 6 " +
           CaptureProgramName + "\n";
}

std::string CaptureVersion()
{
    return std::string(CaptureProgramName) + " " + ProjectVersion + "\n";
}

std::string CaptureErrorLine(const std::string& reason)
{
    return std::string(CaptureProgramName) + ": " + reason;
}
