// Tests of a part's tags and of the checks a join makes of its parts: the tags
// read back to the part they were written for, each malformed or missing tag
// refused with its name, and every way a set of parts can fail to be one whole
// capture named with the part and the fault.
#include "uCapturePart.h"
#include "uVersion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Taken from the build rather than written out, so the expectations that quote the version still
// hold when it changes. It has to differ from the "0.9.0" that the tests below use as the version
// of foreign parts.
const std::string Version = ProjectVersion;
// Passed explicitly to PartTags and CheckParts, so the results don't depend on which FFmpeg
// libraries the test is linked with.
const std::string Libraries = "libavutil 57.28.100, libavcodec 59.37.100";
// Must keep the form ReadPartTags accepts, 32 lower-case hex digits: the refusal cases below show
// a shorter digest and one with capitals turned down.
const std::string Demo = "0123456789abcdef0123456789abcdef";

// Part k of 3 of 120 frames from frame 24 at 320x180 and 24 fps, in an .mkv: the
// range crosses three segments (frames 24-47, 48-95 and 96-143).
TCaptureOptions PartOptions(std::int32_t k)
{
    // Kind is left at its default, which the tests expect to be Mkv. The kind tag follows Kind and
    // not Output's extension, so a test wanting another kind has to set Kind itself.
    TCaptureOptions o;
    o.Width = 320;
    o.Height = 180;
    o.Fps = 24;
    // Times are in seconds: 1.0 s at 24 fps is frame 24, and 5.0 s is 120 frames, so the range
    // ends at frame 24 + 120 - 1 = 143.
    o.From = 1.0;
    o.Seconds = 5.0;
    o.Part = TCapturePart{k, 3};
    o.Output = "p" + std::to_string(k) + ".mkv";
    o.DemoDigest = Demo;
    return o;
}

std::map<std::string, std::string> TagMap(const TPartTags& tags)
{
    // A map compares without regard to the order of the tags. It also keeps only the first of two
    // equal keys, so a tag written twice would not show up in a comparison.
    return {tags.begin(), tags.end()};
}

// The part's info as a join reads it from its file at path.
TPartInfo Info(const TCaptureOptions& options, const std::string& path)
{
    std::string error;
    // Goes through the real writer and reader instead of filling in fields, so options that give
    // tags the reader refuses fail here with its reason.
    std::optional<TPartInfo> info = ReadPartTags(TagMap(PartTags(options, Libraries)), error);
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. The default TPartInfo below lets the test run on after the failure without touching
    // an empty optional.
    EXPECT_TRUE(info) << error;
    TPartInfo result = info.value_or(TPartInfo{});
    // The path is not among the tags. CheckParts uses it to name parts in its messages and to tell
    // one file given twice from a copy.
    result.Path = path;
    return result;
}

TEST(CapturePart, TheTagsReadBackToThePartTheyWereWrittenFor)
{
    const TPartTags tags = PartTags(PartOptions(2), Libraries);
    // The whole map is compared, so a tag added to PartTags fails here too until it is listed. The
    // two range tags hold the range of the whole capture, 24 and 120, and not the 48 frames of
    // part 2: that is how a single part is enough to work out the capture it came from.
    const std::map<std::string, std::string> expected = {
        {"NALVO_RUMO_MRVEL_PART", "2/3"},         {"NALVO_RUMO_MRVEL_RANGE_FIRST", "24"},
        {"NALVO_RUMO_MRVEL_RANGE_FRAMES", "120"}, {"NALVO_RUMO_MRVEL_SIZE", "320x180"},
        {"NALVO_RUMO_MRVEL_FPS", "24"},           {"NALVO_RUMO_MRVEL_KIND", "mkv"},
        {"NALVO_RUMO_MRVEL_VERSION", Version}, {"NALVO_RUMO_MRVEL_FFMPEG", Libraries},
        // Its pictures' digest is written into the finished file (uPartSeal).
        {"NALVO_RUMO_MRVEL_PICTURES", PendingDigest}, {"NALVO_RUMO_MRVEL_DEMO", Demo},
    };
    EXPECT_EQ(TagMap(tags), expected);
    const TPartInfo info = Info(PartOptions(2), "p2.mkv");
    EXPECT_EQ(info.Part.Index, 2);
    EXPECT_EQ(info.Part.Count, 3);
    EXPECT_EQ(info.RangeFirstFrame, 24);
    EXPECT_EQ(info.RangeFrames, 120);
    EXPECT_EQ(info.Width, 320);
    EXPECT_EQ(info.Height, 180);
    EXPECT_EQ(info.Fps, 24);
    EXPECT_EQ(info.Kind, TCaptureKind::Mkv);
    EXPECT_EQ(info.Libraries, Libraries);
    EXPECT_EQ(info.DemoDigest, Demo);
    EXPECT_EQ(info.PicturesDigest, PendingDigest);
    // Its frames are the ones the capture of the part drew: its own segment, 48 to 95.
    EXPECT_EQ(info.FirstFrame(), 48);
    EXPECT_EQ(info.Frames(), 48);
    // The same numbers from the other side: the options work out the part's frames from seconds,
    // the info from its tags. If the two disagreed, a join would expect other frames than the
    // capture drew.
    EXPECT_EQ(info.FirstFrame(), PartOptions(2).FirstFrame());
    EXPECT_EQ(info.Frames(), PartOptions(2).FrameCount());
    // And the whole capture is the one without --part.
    const TCaptureOptions whole = WholeCaptureOf(info, "whole.mkv");
    // Part has to be cleared for the counts below to cover the range: with part 2 still set they
    // would be 48 and 48, not 24 and 120.
    EXPECT_FALSE(whole.Part);
    EXPECT_EQ(whole.FirstFrame(), 24);
    EXPECT_EQ(whole.FrameCount(), 120);
    EXPECT_EQ(whole.Output, "whole.mkv");
}

TEST(CapturePart, TheWholeCaptureOfAnyRangeStartsAndEndsAtItsFrames)
{
    // Frame numbers back to seconds and again, at every rate, near the run's end too.
    for (std::int32_t fps = 1; fps <= 240; ++fps)
        for (const std::int64_t first : {std::int64_t{0}, std::int64_t{1}, RunFrames(fps) / 3, RunFrames(fps) - 2}) {
            TPartInfo part;
            part.Fps = fps;
            part.Width = 2;
            part.Height = 2;
            part.RangeFirstFrame = first;
            // The range always reaches the run's last frame, so a count one too high would pass
            // the end of the run. From frame 2278 of 2280 it is 2 frames long.
            part.RangeFrames = RunFrames(fps) - first;
            const TCaptureOptions whole = WholeCaptureOf(part, "w.mkv");
            // Fatal, so that a wrong conversion stops at the first failing rate instead of
            // reporting up to 960 combinations.
            ASSERT_EQ(whole.FirstFrame(), first) << fps << " fps";
            ASSERT_EQ(whole.FrameCount(), RunFrames(fps) - first) << fps << " fps";
        }
}

TEST(CapturePart, TagsThatNoCaptureWritesAreRefusedByName)
{
    // Each case spoils one tag of an otherwise good set, so the expected reason can only come from
    // that tag. As an empty Value removes the tag, a tag that is present but empty can't be
    // expressed here.
    struct TCase {
        std::string Key;
        std::string Value;   // empty: the tag is left out
        std::string Reason;
    };
    // A tag that can't be read alone is quoted in its reason; numbers that read well but don't fit
    // together are given with the range, rate and part count. So 2260 is refused because 2260 +
    // 120 = 2380 passes 2280, and 2 frames from frame 24 lie in one segment, too few for 3 parts.
    // The limits of the types divide the two: 9223372036854775807 and 2147483647 are still read as
    // numbers, one more is malformed. Quoted values have control bytes turned into '?' and are cut
    // to 64 characters plus "...".
    const std::vector<TCase> cases = {
        {"NALVO_RUMO_MRVEL_PART", "", "its metadata has no NALVO_RUMO_MRVEL_PART"},
        {"NALVO_RUMO_MRVEL_FFMPEG", "", "its metadata has no NALVO_RUMO_MRVEL_FFMPEG"},
        {"NALVO_RUMO_MRVEL_PART", "4/3", "its NALVO_RUMO_MRVEL_PART '4/3' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_PART", "0/3", "its NALVO_RUMO_MRVEL_PART '0/3' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_PART", "2of3", "its NALVO_RUMO_MRVEL_PART '2of3' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_SIZE", "320x0", "its NALVO_RUMO_MRVEL_SIZE '320x0' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_SIZE", "320", "its NALVO_RUMO_MRVEL_SIZE '320' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_FPS", "241", "its NALVO_RUMO_MRVEL_FPS '241' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_FPS", "24.0", "its NALVO_RUMO_MRVEL_FPS '24.0' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_KIND", "png", "its NALVO_RUMO_MRVEL_KIND 'png' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_RANGE_FIRST", "-1", "its NALVO_RUMO_MRVEL_RANGE_FIRST '-1' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_RANGE_FRAMES", "x", "its NALVO_RUMO_MRVEL_RANGE_FRAMES 'x' is not what a capture writes"},
        // Well formed, but not a range a capture takes: past the run, or fewer segments than parts.
        {"NALVO_RUMO_MRVEL_RANGE_FIRST", "2260",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST 2260 and NALVO_RUMO_MRVEL_RANGE_FRAMES 120 at 24 fps do not fit the "
         "run's 2280 frames or its 3 parts"},
        {"NALVO_RUMO_MRVEL_RANGE_FRAMES", "2",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST 24 and NALVO_RUMO_MRVEL_RANGE_FRAMES 2 at 24 fps do not fit the "
         "run's 2280 frames or its 3 parts"},
        // Numbers whose sum overflows, or that would have a join allocate for them.
        {"NALVO_RUMO_MRVEL_RANGE_FIRST", "9223372036854772808",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST 9223372036854772808 and NALVO_RUMO_MRVEL_RANGE_FRAMES 120 at 24 fps do "
         "not fit the run's 2280 frames or its 3 parts"},
        {"NALVO_RUMO_MRVEL_RANGE_FRAMES", "9223372036854775807",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST 24 and NALVO_RUMO_MRVEL_RANGE_FRAMES 9223372036854775807 at 24 fps do "
         "not fit the run's 2280 frames or its 3 parts"},
        {"NALVO_RUMO_MRVEL_RANGE_FIRST", "9223372036854775808",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST '9223372036854775808' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_PART", "1/2147483647",
         "its NALVO_RUMO_MRVEL_RANGE_FIRST 24 and NALVO_RUMO_MRVEL_RANGE_FRAMES 120 at 24 fps do not fit the "
         "run's 2280 frames or its 2147483647 parts"},
        {"NALVO_RUMO_MRVEL_PART", "1/2147483648", "its NALVO_RUMO_MRVEL_PART '1/2147483648' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_SIZE", "1x36", "its NALVO_RUMO_MRVEL_SIZE '1x36' is not what a capture writes"},
        // Another machine's bytes reach the terminal only harmless and short.
        {"NALVO_RUMO_MRVEL_VERSION", "1.0\x1b]0;owned\x07",
         "its NALVO_RUMO_MRVEL_VERSION '1.0?]0;owned?' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_FPS", std::string(1000, '7'),
         "its NALVO_RUMO_MRVEL_FPS '" + std::string(64, '7') + "...' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_FFMPEG", std::string(300, 'a'),
         "its NALVO_RUMO_MRVEL_FFMPEG '" + std::string(64, 'a') + "...' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_PICTURES", "", "its metadata has no NALVO_RUMO_MRVEL_PICTURES"},
        {"NALVO_RUMO_MRVEL_PICTURES", "0123456789ABCDEF0123456789abcdef",
         "its NALVO_RUMO_MRVEL_PICTURES '0123456789ABCDEF0123456789abcdef' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_DEMO", "0123", "its NALVO_RUMO_MRVEL_DEMO '0123' is not what a capture writes"},
        {"NALVO_RUMO_MRVEL_SIZE", "99999999999999999999x2",
         "its NALVO_RUMO_MRVEL_SIZE '99999999999999999999x2' is not what a capture writes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key + "=" + c.Value);
        // Built anew for each case, so that one case's damage doesn't carry over into the next.
        std::map<std::string, std::string> tags = TagMap(PartTags(PartOptions(1), Libraries));
        if (c.Value.empty())
            tags.erase(c.Key);
        else
            tags[c.Key] = c.Value;
        std::string error;
        EXPECT_FALSE(ReadPartTags(tags, error));
        // Compared in full, since the reason is what the user sees: a refusal for the wrong cause
        // fails as well.
        EXPECT_EQ(error, c.Reason);
    }
}

TEST(CapturePart, ASetOfPartsThatIsNotOneWholeCaptureIsNamedWithItsFault)
{
    // All three still carry PendingDigest as their pictures' digest, and CheckParts is expected to
    // accept them so: it is not the place where that digest is checked.
    const TPartInfo p1 = Info(PartOptions(1), "p1.mkv");
    const TPartInfo p2 = Info(PartOptions(2), "p2.mkv");
    const TPartInfo p3 = Info(PartOptions(3), "p3.mkv");
    // The same part 2, changed in one thing each.
    const auto changed = [&](const std::string& path, auto change) {
        TCaptureOptions o = PartOptions(2);
        // A scratch info for what the options don't hold, the version and the libraries. Only
        // those two are copied back below, and only if not empty; any other field a change sets on
        // it is lost.
        TPartInfo info;
        change(o, info);
        // The changed options must still describe a valid part, or Info fails before CheckParts is
        // reached. A start at 0.0, for instance, gives frames 0 to 119, which still cross three
        // segments.
        TPartInfo read = Info(o, path);
        if (!info.Version.empty())
            read.Version = info.Version;
        if (!info.Libraries.empty())
            read.Libraries = info.Libraries;
        return read;
    };
    const TPartInfo otherRange = changed("r2.mkv", [](TCaptureOptions& o, TPartInfo&) { o.From = 0.0; });
    const TPartInfo otherLength = changed("l2.mkv", [](TCaptureOptions& o, TPartInfo&) { o.Seconds = 4.0; });
    const TPartInfo otherSize = changed("s2.mkv", [](TCaptureOptions& o, TPartInfo&) { o.Height = 176; });
    // At 25 fps the same seconds also give another range, 125 frames from frame 25. The case below
    // expects the rate to be named, so CheckParts has to compare rates before ranges.
    const TPartInfo otherRate = changed("f2.mkv", [](TCaptureOptions& o, TPartInfo&) { o.Fps = 25; });
    const TPartInfo otherKind = changed("p2.mp4", [](TCaptureOptions& o, TPartInfo&) { o.Kind = TCaptureKind::Mp4; });
    const TPartInfo otherSplit = changed("n2.mkv", [](TCaptureOptions& o, TPartInfo&) { o.Part = TCapturePart{2, 2}; });
    const TPartInfo otherVersion = changed("v2.mkv", [](TCaptureOptions&, TPartInfo& i) { i.Version = "0.9.0"; });
    const TPartInfo otherLibraries =
        changed("a2.mkv", [](TCaptureOptions&, TPartInfo& i) { i.Libraries = "libavutil 58.2.100"; });
    // Changed on a copy, because a digest set on the scratch info of changed would be dropped.
    TPartInfo otherDemo = p2;
    otherDemo.Path = "d2.mkv";
    otherDemo.DemoDigest = "fedcba9876543210fedcba9876543210";
    // The same part under another path, which has to be reported differently from one path given
    // twice.
    TPartInfo copyOfP2 = p2;
    copyOfP2.Path = "copy.mkv";
    // All three parts get the old version, so they agree with each other and only the comparison
    // with the join's own version can refuse them. otherVersion above tests the opposite, one part
    // that differs from its fellows.
    TPartInfo oldP1 = p1;
    oldP1.Version = "0.9.0";
    TPartInfo oldP2 = p2;
    oldP2.Version = "0.9.0";
    TPartInfo oldP3 = p3;
    oldP3.Version = "0.9.0";

    // An empty Reason means the set is accepted.
    struct TCase {
        std::string Name;
        std::vector<TPartInfo> Parts;
        std::string Output;
        std::string Reason;
    };
    // The first part given is the one the others are measured against, so this text fits only
    // cases that start with p1. In "the last missing" p2 comes first and is the one named.
    const std::string other = " is a part of another capture than p1.mkv: ";
    const std::vector<TCase> cases = {
        {"in order", {p1, p2, p3}, "w.mkv", ""},
        {"in any order", {p3, p1, p2}, "w.mkv", ""},
        {"part 2 missing", {p1, p3}, "w.mkv", "part 2 of 3 of the capture of p1.mkv is missing"},
        {"the last missing", {p2, p1}, "w.mkv", "part 3 of 3 of the capture of p2.mkv is missing"},
        {"a part twice", {p1, p2, p2, p3}, "w.mkv", "p2.mkv is given twice"},
        {"a copy of a part", {p1, p2, p3, copyOfP2}, "w.mkv", "copy.mkv is part 2 of 3 again: p2.mkv is that part too"},
        {"another start", {p1, otherRange, p3}, "w.mkv", "r2.mkv" + other + "range frames 0 to 119, not frames 24 to 143"},
        {"another length", {p1, otherLength, p3}, "w.mkv",
         "l2.mkv" + other + "range frames 24 to 119, not frames 24 to 143"},
        {"another size", {p1, otherSize, p3}, "w.mkv", "s2.mkv" + other + "size 320x176, not 320x180"},
        {"another rate", {p1, otherRate, p3}, "w.mkv", "f2.mkv" + other + "rate 25 fps, not 24 fps"},
        {"another kind", {p1, otherKind, p3}, "w.mkv", "p2.mp4" + other + "kind .mp4, not .mkv"},
        {"another split", {p1, otherSplit, p3}, "w.mkv", "n2.mkv" + other + "split into 2 parts, not 3"},
        {"another version", {p1, otherVersion, p3}, "w.mkv", "v2.mkv" + other + "made by version 0.9.0, not " + Version},
        {"another demo", {p1, otherDemo, p3}, "w.mkv",
         "d2.mkv" + other + "made from the demo's assets of digest fedcba9876543210fedcba9876543210, not " + Demo},
        {"other libraries", {p1, otherLibraries, p3}, "w.mkv",
         "a2.mkv" + other + "made with FFmpeg's libavutil 58.2.100, not " + Libraries},
        // Of one capture, but not one this join can make byte for byte.
        {"OUTPUT of another kind", {p1, p2, p3}, "w.mp4", "p1.mkv is a part of an .mkv capture: OUTPUT w.mp4 must end in .mkv too"},
        {"made by another version", {oldP1, oldP2, oldP3}, "w.mkv",
         "p1.mkv was made with version 0.9.0, this join runs with " + Version +
             ": join on a machine with the same, or capture again"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // CheckParts is given the kind and the output name separately; deriving one from the other
        // keeps them in step, as the message for a wrong OUTPUT quotes both.
        const TCaptureKind kind = c.Output.ends_with(".mp4") ? TCaptureKind::Mp4 : TCaptureKind::Mkv;
        EXPECT_EQ(CheckParts(c.Parts, kind, c.Output, Version, Libraries), c.Reason);
    }
    // Parts made with other FFmpeg libraries than the join's.
    EXPECT_EQ(CheckParts({p1, p2, p3}, TCaptureKind::Mkv, "w.mkv", Version, "libavutil 58.2.100"),
              "p1.mkv was made with FFmpeg's " + Libraries +
                  ", this join runs with libavutil 58.2.100: join on a machine with the same, or capture again");
}

TEST(CapturePart, PartsOfAnotherBuildOfTheDemoThanTheJoinsAreNamed)
{
    // One part is enough here: CheckParts already refuses parts whose demo digests differ, but it
    // isn't given the digest of the join's own demo, which is what CheckDemo compares.
    const TPartInfo p1 = Info(PartOptions(1), "p1.mkv");
    EXPECT_EQ(CheckDemo(p1, Demo), "");
    // The message gives the part's digest first and the join's second; swapped, it would point the
    // user to the wrong demo.
    EXPECT_EQ(CheckDemo(p1, "fedcba9876543210fedcba9876543210"),
              "p1.mkv was made from another build of the demo (its assets' digest " + Demo +
                  ", this join's demo has fedcba9876543210fedcba9876543210): join beside the demo that made it, or "
                  "capture again");
}

} // namespace
