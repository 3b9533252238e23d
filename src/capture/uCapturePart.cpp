// uCapturePart: a part's tags written and read back, and the checks of a join's parts.
#include "uCapturePart.h"

#include "uVersion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

// The top of the 1..240 range that a capture's Fps has. ReadPartTags holds a tag to it before
// narrowing the number to 32 bits and passing it to RunFrames.
constexpr std::int64_t MaxFps = 240;

// The longest text tag (version, libraries) a capture writes, with room to spare,
// and the most of a value a message shows.
constexpr std::size_t MaxTextTag = 256;
constexpr std::size_t MaxShown = 64;

// A value from a part as a message shows it: another machine's bytes, so a
// control character (a terminal's escape sequence) shows as '?', and a long
// value is cut.
std::string Shown(const std::string& value)
{
    std::string shown;
    // substr copes with a value shorter than MaxShown. The cast matters where char is signed:
    // without it a byte from 0x80 up would be negative, count as below 0x20, and turn every
    // non-ASCII letter into '?'.
    for (const char c : value.substr(0, MaxShown))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    // The length is the original's, so a value of exactly 64 bytes shows whole and one of 65 shows
    // 64 bytes and "...".
    return value.size() > MaxShown ? shown + "..." : shown;
}

// Printable ASCII of at most MaxTextTag bytes, as a capture writes its texts.
bool IsPlainText(const std::string& value)
{
    return !value.empty() && value.size() <= MaxTextTag &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The reasons for refusing a part's tags or a set of parts, in one place.
std::string MissingTag(const char* key) { return std::string("its metadata has no ") + key; }
std::string BadTag(const char* key, const std::string& value)
{
    return std::string("its ") + key + " '" + Shown(value) + "' is not what a capture writes";
}
// Reads Fps and Part.Count, so both must be set and checked first. It prints the range's two
// numbers as they came: RangeText's sum could overflow on a range that was refused.
std::string BadRange(const TPartInfo& p)
{
    return std::string("its ") + PartTag::RangeFirst + " " + std::to_string(p.RangeFirstFrame) + " and " +
           PartTag::RangeFrames + " " + std::to_string(p.RangeFrames) + " at " + std::to_string(p.Fps) +
           " fps do not fit the run's " + std::to_string(RunFrames(p.Fps)) + " frames or its " +
           std::to_string(p.Part.Count) + " parts";
}
// The spelling of the Kind tag: PartTags writes it and ReadPartTags compares with the same two
// words, so they change together. Every kind but Mp4 comes out as mkv, so a still must not get
// here.
std::string KindName(TCaptureKind kind) { return kind == TCaptureKind::Mp4 ? "mp4" : "mkv"; }
std::string Extension(TCaptureKind kind) { return kind == TCaptureKind::Mp4 ? ".mp4" : ".mkv"; }
// The last frame is inclusive: a range of 600 frames from 0 reads "frames 0 to 599". It needs a
// range that ReadPartTags has accepted, with at least one frame and a sum that fits.
std::string RangeText(const TPartInfo& p)
{
    return "frames " + std::to_string(p.RangeFirstFrame) + " to " + std::to_string(p.RangeFirstFrame + p.RangeFrames - 1);
}
// `its` is the value of part and `theirs` that of first, as in "b.mkv is a part of another capture
// than a.mkv: rate 30 fps, not 60 fps".
std::string OtherCapture(const TPartInfo& part, const TPartInfo& first, const std::string& what,
                         const std::string& its, const std::string& theirs)
{
    return part.Path + " is a part of another capture than " + first.Path + ": " + what + " " + its + ", not " + theirs;
}
// Tells the same file named twice from two files that hold the same part, since the user mends
// these differently. Paths are compared as text.
std::string GivenTwice(const TPartInfo& part, const TPartInfo& earlier)
{
    if (part.Path == earlier.Path)
        return part.Path + " is given twice";
    return part.Path + " is part " + std::to_string(part.Part.Index) + " of " + std::to_string(part.Part.Count) +
           " again: " + earlier.Path + " is that part too";
}
std::string Missing(std::int32_t index, const TPartInfo& first)
{
    return "part " + std::to_string(index) + " of " + std::to_string(first.Part.Count) + " of the capture of " +
           first.Path + " is missing";
}
std::string WrongOutputKind(const TPartInfo& first, const std::string& output)
{
    return first.Path + " is a part of an " + Extension(first.Kind) + " capture: OUTPUT " + output +
           " must end in " + Extension(first.Kind) + " too";
}
std::string OtherMaker(const TPartInfo& first, const std::string& what, const std::string& its,
                       const std::string& ours)
{
    return first.Path + " was made with " + what + " " + its + ", this join runs with " + ours +
           ": join on a machine with the same, or capture again";
}

// 32 lower-case hex digits, as a digest is written.
bool IsDigest(const std::string& text)
{
    // The length comes from PendingDigest, the text PartTags writes, so writer and reader agree on
    // it. Upper-case digits are refused: digests are later compared as plain text, where case
    // would count as a difference.
    return text.size() == std::string_view(PendingDigest).size() &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole decimal number that is all of text, or nothing.
std::optional<std::int64_t> Whole(std::string_view text)
{
    return ParseWholeNumber<std::int64_t>(text);
}

// "A<sep>B" as two whole numbers.
std::optional<std::pair<std::int64_t, std::int64_t>> TwoNumbers(std::string_view text, char separator)
{
    // Splits at the first separator. A second one stays in the right half, where Whole refuses it:
    // "1/2/3" gives "1" and "2/3", so nothing. An empty half, as in "1/", fails the same way.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto a = Whole(text.substr(0, at));
    const auto b = Whole(text.substr(at + 1));
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

// "major.minor.micro" of a library's version number.
std::string VersionText(unsigned version)
{
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

} // namespace

// Tags hold the whole range and the part's number, not the part's own frames, so these are worked
// out again with the PartBoundary of the options. Example at 60 fps: a range of 600 frames from
// frame 60 crosses 6 segments; part 2 of 2 starts at segment 3, which is run frame 360, 300 into
// the range, so the result is 60 + 300.
std::int64_t TPartInfo::FirstFrame() const
{
    return RangeFirstFrame + PartBoundary(RangeFirstFrame, RangeFrames, Fps, Part.Index - 1, Part.Count);
}

// The distance from this part's boundary to the next one's. Neighbours share a boundary, so the
// parts' frames add up to RangeFrames without gap or overlap.
std::int64_t TPartInfo::Frames() const
{
    return PartBoundary(RangeFirstFrame, RangeFrames, Fps, Part.Index, Part.Count) -
           PartBoundary(RangeFirstFrame, RangeFrames, Fps, Part.Index - 1, Part.Count);
}

// Asks the libraries the process runs with, not the headers it was built against. CheckParts
// compares the whole text, so a change of one micro number in one library is enough to refuse a
// join.
std::string FFmpegLibraries()
{
    return "libavutil " + VersionText(avutil_version()) + ", libavcodec " + VersionText(avcodec_version()) +
           ", libavformat " + VersionText(avformat_version()) + ", libswscale " + VersionText(swscale_version()) +
           ", libswresample " + VersionText(swresample_version());
}

// RangeFirst and RangeFrames describe the whole range, so they are equal in all parts of one
// capture and CheckParts can match on them. The pictures' digest goes in as PendingDigest, as
// nothing given here holds it. DemoDigest must be set in options before the call, or the tag is
// empty and ReadPartTags refuses the part.
TPartTags PartTags(const TCaptureOptions& options, const std::string& libraries)
{
    // A capture without --part is tagged 1/1, so it reads back as the only part of its range.
    const TCapturePart part = options.Part.value_or(TCapturePart{});
    return {
        {PartTag::Part, std::to_string(part.Index) + "/" + std::to_string(part.Count)},
        {PartTag::RangeFirst, std::to_string(options.RangeFirstFrame())},
        {PartTag::RangeFrames, std::to_string(options.RangeFrameCount())},
        {PartTag::Size, std::to_string(options.Width) + "x" + std::to_string(options.Height)},
        {PartTag::Fps, std::to_string(options.Fps)},
        {PartTag::Kind, KindName(options.Kind)},
        {PartTag::Version, ProjectVersion},
        {PartTag::Libraries, libraries},
        {PartTag::Pictures, PendingDigest},
        {PartTag::Demo, options.DemoDigest},
    };
}

// Checks each tag before a later step relies on it: the kind before the size, whose limits depend
// on it, and the rate and part count before the range. On failure error holds the reason, without
// the file's name. Path is not among the tags and is not set here, though the messages of
// CheckParts need it.
std::optional<TPartInfo> ReadPartTags(const std::map<std::string, std::string>& tags, std::string& error)
{
    const char* const keys[] = {PartTag::Part,     PartTag::RangeFirst, PartTag::RangeFrames, PartTag::Size,
                                PartTag::Fps,      PartTag::Kind,       PartTag::Version,     PartTag::Libraries,
                                PartTag::Pictures, PartTag::Demo};
    // Finding all keys first lets every tags.at below go without a check: it would throw on an
    // absent key.
    for (const char* key : keys)
        if (tags.find(key) == tags.end()) {
            error = MissingTag(key);
            return std::nullopt;
        }
    const auto bad = [&](const char* key) {
        error = BadTag(key, tags.at(key));
        return std::nullopt;
    };
    TPartInfo info;
    const auto part = TwoNumbers(tags.at(PartTag::Part), '/');
    // With 1 <= first <= second <= INT32_MAX, both casts below keep their value.
    if (!part || part->first < 1 || part->first > part->second || part->second > INT32_MAX)
        return bad(PartTag::Part);
    info.Part = {static_cast<std::int32_t>(part->first), static_cast<std::int32_t>(part->second)};
    const std::string& kind = tags.at(PartTag::Kind);
    if (kind != "mkv" && kind != "mp4")
        return bad(PartTag::Kind);
    info.Kind = kind == "mp4" ? TCaptureKind::Mp4 : TCaptureKind::Mkv;
    // A size that a capture of this kind can make.
    const auto size = TwoNumbers(tags.at(PartTag::Size), 'x');
    if (!size || !SizeFault(info.Kind, size->first, size->second).empty())
        return bad(PartTag::Size);
    info.Width = static_cast<std::int32_t>(size->first);
    info.Height = static_cast<std::int32_t>(size->second);
    const auto fps = Whole(tags.at(PartTag::Fps));
    if (!fps || *fps < 1 || *fps > MaxFps)
        return bad(PartTag::Fps);
    info.Fps = static_cast<std::int32_t>(*fps);
    // Whole takes no sign, so the number cannot be negative and the range check below needs no
    // test for it.
    const auto first = Whole(tags.at(PartTag::RangeFirst));
    if (!first)
        return bad(PartTag::RangeFirst);
    const auto frames = Whole(tags.at(PartTag::RangeFrames));
    if (!frames)
        return bad(PartTag::RangeFrames);
    info.RangeFirstFrame = *first;
    info.RangeFrames = *frames;
    // A capture refuses a range outside the run and more parts than frames. The
    // tags are anyone's: compared without a sum that could overflow.
    const std::int64_t run = RunFrames(info.Fps);
    // Order counts. Once first <= run, run - first cannot be negative, and SegmentCount is reached
    // only with frames >= 1, as it requires. At 60 fps the run has 5700 frames: from 5640, 60
    // frames fit and 61 do not; from 5700 none do. Those 60 frames are one segment, so a part
    // count of 2 is refused. This also keeps the part count small for the table in CheckParts.
    if (info.RangeFrames < 1 || info.RangeFirstFrame > run || info.RangeFrames > run - info.RangeFirstFrame ||
        SegmentCount(info.RangeFirstFrame, info.RangeFrames, info.Fps) < info.Part.Count) {
        error = BadRange(info);
        return std::nullopt;
    }
    info.Version = tags.at(PartTag::Version);
    if (!IsPlainText(info.Version))
        return bad(PartTag::Version);
    info.Libraries = tags.at(PartTag::Libraries);
    if (!IsPlainText(info.Libraries))
        return bad(PartTag::Libraries);
    info.PicturesDigest = tags.at(PartTag::Pictures);
    if (!IsDigest(info.PicturesDigest))
        return bad(PartTag::Pictures);
    info.DemoDigest = tags.at(PartTag::Demo);
    if (!IsDigest(info.DemoDigest))
        return bad(PartTag::Demo);
    return info;
}

// Returns an empty text when the parts make one whole capture that this program can join, else the
// first reason against it. All parts are matched with the first before anything else, so the later
// checks can take the count, kind, version and libraries from the first alone. The parts may come
// in any order; they are not sorted here.
std::string CheckParts(const std::vector<TPartInfo>& parts, TCaptureKind outputKind, const std::string& output,
                       const std::string& version, const std::string& libraries)
{
    if (parts.empty())
        return "no parts to join";
    const TPartInfo& first = parts.front();
    const auto size = [](const TPartInfo& p) { return std::to_string(p.Width) + "x" + std::to_string(p.Height); };
    for (const TPartInfo& p : parts) {
        if (p.Kind != first.Kind)
            return OtherCapture(p, first, "kind", Extension(p.Kind), Extension(first.Kind));
        if (p.Fps != first.Fps)
            return OtherCapture(p, first, "rate", std::to_string(p.Fps) + " fps", std::to_string(first.Fps) + " fps");
        if (p.Width != first.Width || p.Height != first.Height)
            return OtherCapture(p, first, "size", size(p), size(first));
        if (p.RangeFirstFrame != first.RangeFirstFrame || p.RangeFrames != first.RangeFrames)
            return OtherCapture(p, first, "range", RangeText(p), RangeText(first));
        if (p.Part.Count != first.Part.Count)
            return OtherCapture(p, first, "split into", std::to_string(p.Part.Count) + " parts",
                                std::to_string(first.Part.Count));
        if (p.Version != first.Version)
            return OtherCapture(p, first, "made by version", p.Version, first.Version);
        if (p.Libraries != first.Libraries)
            return OtherCapture(p, first, "made with FFmpeg's", p.Libraries, first.Libraries);
        if (p.DemoDigest != first.DemoDigest)
            return OtherCapture(p, first, "made from the demo's assets of digest", p.DemoDigest, first.DemoDigest);
    }
    // Every part once: the first to hold each number.
    std::vector<const TPartInfo*> holder(static_cast<std::size_t>(first.Part.Count) + 1, nullptr);
    for (const TPartInfo& p : parts) {
        // A reference into the table, so the assignment below fills the entry. The index fits
        // because every part has the first's count and its number is from 1 to that count; entry 0
        // stays unused. The pointers refer to the caller's vector, which does not change
        // meanwhile.
        const TPartInfo*& slot = holder[static_cast<std::size_t>(p.Part.Index)];
        if (slot)
            return GivenTwice(p, *slot);
        slot = &p;
    }
    // Going up from 1 names the lowest missing part: with parts 1 and 4 of 4 given, the message is
    // about part 2.
    for (std::int32_t k = 1; k <= first.Part.Count; ++k)
        if (!holder[static_cast<std::size_t>(k)])
            return Missing(k, first);
    if (outputKind != first.Kind)
        return WrongOutputKind(first, output);
    if (first.Version != version)
        return OtherMaker(first, "version", first.Version, version);
    if (first.Libraries != libraries)
        return OtherMaker(first, "FFmpeg's", first.Libraries, libraries);
    return {};
}

// Looks at the first part only, so it speaks for all of them once CheckParts has found their
// digests equal.
std::string CheckDemo(const TPartInfo& first, const std::string& demoDigest)
{
    if (first.DemoDigest == demoDigest)
        return {};
    return first.Path + " was made from another build of the demo (its assets' digest " + first.DemoDigest +
           ", this join's demo has " + demoDigest + "): join beside the demo that made it, or capture again";
}

// Part stays unset, so FirstFrame and FrameCount of the result cover the whole range and not the
// given part's share. DemoDigest is not carried over.
TCaptureOptions WholeCaptureOf(const TPartInfo& part, const std::string& output)
{
    TCaptureOptions options;
    options.Width = part.Width;
    options.Height = part.Height;
    options.Fps = part.Fps;
    options.Kind = part.Kind;
    options.Output = output;
    // Frame counts back to seconds: each rounds back to exactly its frame.
    options.From = static_cast<double>(part.RangeFirstFrame) / part.Fps;
    // Set even when the range runs to the run's end, so the length comes from the tags. 601 frames
    // at 60 fps become 10.01666… seconds; times 60, the error is far below half a frame and
    // rounding gives 601 again.
    options.Seconds = static_cast<double>(part.RangeFrames) / part.Fps;
    return options;
}
