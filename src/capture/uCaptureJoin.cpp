// uCaptureJoin: the parts read with libavformat, checked, and their packets copied
// with the whole capture's times.
#include "uCaptureJoin.h"

#include "uAVHandles.h"
#include "uOutputFile.h"
#include "uPartFile.h"
#include "uVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <unistd.h>

namespace {

// The reasons for refusing a part, in one place.
std::string CannotRead(const std::string& path, const std::string& reason)
{
    return "cannot read " + path + ": " + reason;
}
std::string NotAPart(const std::string& path, const std::string& reason)
{
    return path + " is not a part of a capture: " + reason;
}
std::string OtherHeader(const std::string& path, const std::string& first)
{
    return path + " was encoded with other settings than " + first + ": its video header differs";
}
std::string OutputIsAPart(const std::string& output)
{
    return "OUTPUT " + output + " is one of the parts: join into another file";
}
std::string NoKeyFirst(const std::string& path) { return path + " does not start with a key frame"; }
std::string MisplacedPicture(const std::string& path, std::int64_t frame, const TPartInfo& part)
{
    return path + " holds a picture at frame " + std::to_string(frame) + ", which is not one of part " +
           std::to_string(part.Part.Index) + "'s " + std::to_string(part.Frames()) + " frames or comes twice";
}
std::string OutOfOrder(const std::string& path)
{
    return path + " holds pictures in an order that does not follow the part before it";
}
std::string WrongCount(const std::string& path, std::int64_t pictures, const TPartInfo& part)
{
    return path + " holds " + std::to_string(pictures) + " pictures where part " + std::to_string(part.Part.Index) +
           " of " + std::to_string(part.Part.Count) + " has " + std::to_string(part.Frames());
}
std::string Damaged(const std::string& path, const std::string& digest, const TPartInfo& part)
{
    return path + " is damaged: its pictures' digest is " + digest + ", its " + PartTag::Pictures + " says " +
           part.PicturesDigest;
}

// Opens a part; one that cannot be read, or that is no part, is refused.
std::unique_ptr<TPartFile> OpenPart(const std::string& path)
{
    if (access(path.c_str(), R_OK) != 0)
        throw EJoinRefused(CannotRead(path, std::strerror(errno)));
    try {
        return std::make_unique<TPartFile>(path);
    } catch (const EPartUnreadable& e) {
        throw EJoinRefused(NotAPart(path, e.what()));
    }
}

// Opens a part and finds the video its tags describe.
std::unique_ptr<TPartFile> OpenPartVideo(const TPartInfo& part)
{
    std::unique_ptr<TPartFile> file = OpenPart(part.Path);
    try {
        file->UseVideoOf(part);
    } catch (const EPartUnreadable& e) {
        throw EJoinRefused(NotAPart(part.Path, e.what()));
    }
    return file;
}

// The next picture of a part; a part that cannot be read on is refused.
bool NextPicture(TPartFile& file, const TPartInfo& part, TEncodedPicture& picture)
{
    try {
        return file.NextPicture(picture);
    } catch (const EPartUnreadable& e) {
        throw EJoinRefused(NotAPart(part.Path, e.what()));
    }
}

// Reads one part's tags and checks its video stream against them; header is its
// video stream's codec header.
TPartInfo ReadPart(const std::string& path, std::vector<std::uint8_t>& header)
{
    const std::unique_ptr<TPartFile> file = OpenPart(path);
    std::string reason;
    std::optional<TPartInfo> info = ReadPartTags(file->Tags(), reason);
    if (!info)
        throw EJoinRefused(NotAPart(path, reason));
    info->Path = path;
    try {
        file->UseVideoOf(*info);
    } catch (const EPartUnreadable& e) {
        throw EJoinRefused(NotAPart(path, e.what()));
    }
    header = file->Header();
    return *info;
}

// Checks a part's pictures before anything is written: as many as its tags
// say, each at one of its frames once, a key frame first (lastDts: the last
// picture's decoding time in the whole capture, across parts), and their digest
// the one its tags hold. Returns the digest; throws EJoinRefused.
class TPictureCheck {
public:
    TPictureCheck(const TPartInfo& part, std::int64_t offset, std::int64_t& lastDts)
        : Part(part), Offset(offset), LastDts(lastDts), Seen(static_cast<std::size_t>(part.Frames()), false)
    {
    }
    // The picture's times are checked before they are added to anything.
    void Take(const TEncodedPicture& picture)
    {
        if (picture.Pts < 0 || picture.Pts >= Part.Frames() || Seen[static_cast<std::size_t>(picture.Pts)])
            throw EJoinRefused(MisplacedPicture(Part.Path, picture.Pts, Part));
        Seen[static_cast<std::size_t>(picture.Pts)] = true;
        // Decoded no later than shown, and no earlier than a part's length before it.
        if (picture.Dts > picture.Pts || picture.Dts < -Part.Frames())
            throw EJoinRefused(OutOfOrder(Part.Path));
        if (Pictures == 0 && !picture.Key)
            throw EJoinRefused(NoKeyFirst(Part.Path));
        if (picture.Dts + Offset <= LastDts)
            throw EJoinRefused(OutOfOrder(Part.Path));
        LastDts = picture.Dts + Offset;
        Digest.Add(picture);
        ++Pictures;
    }
    void Finish()
    {
        if (Pictures != Part.Frames())
            throw EJoinRefused(WrongCount(Part.Path, Pictures, Part));
        if (const std::string digest = Digest.Text(); digest != Part.PicturesDigest)
            throw EJoinRefused(Damaged(Part.Path, digest, Part));
    }

private:
    const TPartInfo& Part;
    std::int64_t Offset;
    std::int64_t& LastDts;
    std::vector<bool> Seen;
    std::int64_t Pictures = 0;
    TDigest Digest;
};

} // namespace

TJoinPlan PlanJoin(const TCaptureOptions& join, const std::function<std::string()>& demoDigest)
{
    // FFmpeg's complaints about a file that is no part stay off the terminal.
    ListenToFFmpegLog();
    // The output replaces its file only at the end, but a part would be lost with it.
    for (const std::string& path : join.Parts) {
        std::error_code ignored;
        if (std::filesystem::equivalent(join.Output, path, ignored))
            throw EJoinRefused(OutputIsAPart(join.Output));
    }
    TJoinPlan plan;
    std::vector<std::vector<std::uint8_t>> headers(join.Parts.size());
    for (std::size_t i = 0; i < join.Parts.size(); ++i)
        plan.Parts.push_back(ReadPart(join.Parts[i], headers[i]));
    std::string fault = CheckParts(plan.Parts, join.Kind, join.Output, ProjectVersion, FFmpegLibraries());
    if (fault.empty())
        fault = CheckDemo(plan.Parts.front(), demoDigest());
    if (!fault.empty())
        throw EJoinRefused(fault);
    // The pictures are copied under one header: every part's must be the same.
    for (std::size_t i = 1; i < headers.size(); ++i)
        if (headers[i] != headers[0])
            throw EJoinRefused(OtherHeader(join.Parts[i], join.Parts[0]));
    plan.Pictures.Header = headers[0];
    std::sort(plan.Parts.begin(), plan.Parts.end(),
              [](const TPartInfo& a, const TPartInfo& b) { return a.Part.Index < b.Part.Index; });
    plan.Whole = WholeCaptureOf(plan.Parts.front(), join.Output);
    plan.Whole.Request = TCaptureRequest::Join;
    plan.Whole.Parts = join.Parts;
    // Every picture of every part read once before anything is written: a part
    // cut short, damaged or out of order is refused while no file exists.
    const std::int64_t rangeFirst = plan.Whole.FirstFrame();
    std::int64_t lastDts = INT64_MIN;
    for (const TPartInfo& part : plan.Parts) {
        const std::unique_ptr<TPartFile> file = OpenPartVideo(part);
        TPictureCheck check(part, part.FirstFrame() - rangeFirst, lastDts);
        TEncodedPicture picture;
        while (NextPicture(*file, part, picture))
            check.Take(picture);
        check.Finish();
    }
    return plan;
}

void CopyParts(const TJoinPlan& plan, TVideoWriter& writer, const std::function<void()>& beforePicture,
               const std::function<void(std::int64_t)>& pictureDone)
{
    const std::int64_t rangeFirst = plan.Whole.FirstFrame();
    std::int64_t written = 0;
    std::int64_t lastDts = INT64_MIN;
    for (const TPartInfo& part : plan.Parts) {
        const std::unique_ptr<TPartFile> file = OpenPartVideo(part);
        // Read again: a file replaced since it was checked is not copied.
        if (file->Header() != plan.Pictures.Header)
            throw EJoinRefused(OtherHeader(part.Path, plan.Parts.front().Path));
        // Where the part's frames lie in the whole capture's.
        const std::int64_t offset = part.FirstFrame() - rangeFirst;
        TPictureCheck check(part, offset, lastDts);
        TEncodedPicture picture;
        while (NextPicture(*file, part, picture)) {
            beforePicture();
            check.Take(picture);
            picture.Pts += offset;
            picture.Dts += offset;
            writer.WriteEncodedPicture(picture);
            pictureDone(++written);
        }
        check.Finish();
    }
}
