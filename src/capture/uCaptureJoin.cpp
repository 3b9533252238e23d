// uCaptureJoin: the parts read with libavformat, checked, and their packets copied
// with the whole capture's times.
#include "uCaptureJoin.h"

#include "uAVHandles.h"
#include "uOutputFile.h"
#include "uVersion.h"

extern "C" {
#include <libavformat/avformat.h>
}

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

struct TInputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using TAVInput = std::unique_ptr<AVFormatContext, TInputDeleter>;

// The reasons for refusing a part, in one place.
std::string CannotRead(const std::string& path, const std::string& reason)
{
    return "cannot read " + path + ": " + reason;
}
std::string NotAPart(const std::string& path, const std::string& reason)
{
    return path + " is not a part of a capture: " + reason;
}
std::string NoMediaFile(const std::string& reason) { return "FFmpeg reads no video in it (" + reason + ")"; }
const std::string NotItsVideo = "its video is not the one its metadata describes";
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

// The codec that a part of each kind holds its pictures in.
AVCodecID VideoCodecOf(TCaptureKind kind)
{
    return kind == TCaptureKind::Mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_FFV1;
}

// Opens a part for reading; a file that cannot be read or is no media file is refused.
TAVInput OpenPart(const std::string& path)
{
    if (access(path.c_str(), R_OK) != 0)
        throw EJoinRefused(CannotRead(path, std::strerror(errno)));
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); err < 0)
        throw EJoinRefused(NotAPart(path, NoMediaFile(AVErrorText(err))));
    return TAVInput(raw);
}

// The index of the part's one video stream, which must be what its tags say.
int VideoStreamOf(const AVFormatContext* input, const TPartInfo& info)
{
    int found = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (found >= 0 || p->codec_id != VideoCodecOf(info.Kind) || p->width != info.Width ||
            p->height != info.Height)
            return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Reads one part's tags and checks its video stream against them; header is its
// video stream's codec header.
TPartInfo ReadPart(const std::string& path, std::vector<std::uint8_t>& header)
{
    const TAVInput input = OpenPart(path);
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        tags[entry->key] = entry->value;
    std::string reason;
    std::optional<TPartInfo> info = ReadPartTags(tags, reason);
    if (!info)
        throw EJoinRefused(NotAPart(path, reason));
    info->Path = path;
    const int index = VideoStreamOf(input.get(), *info);
    if (index < 0)
        throw EJoinRefused(NotAPart(path, NotItsVideo));
    const AVCodecParameters* p = input->streams[index]->codecpar;
    header.assign(p->extradata, p->extradata + p->extradata_size);
    return *info;
}

} // namespace

TJoinPlan PlanJoin(const TCaptureOptions& join)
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
    const std::string fault = CheckParts(plan.Parts, join.Kind, join.Output, ProjectVersion, FFmpegLibraries());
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
    return plan;
}

void CopyParts(const TJoinPlan& plan, TVideoWriter& writer, const std::function<void()>& beforePicture,
               const std::function<void(std::int64_t)>& pictureDone)
{
    const AVRational frameTime{1, plan.Whole.Fps};
    const std::int64_t rangeFirst = plan.Whole.FirstFrame();
    std::int64_t written = 0;
    std::int64_t lastDts = INT64_MIN;
    TAVPacket packet(av_packet_alloc());
    if (!packet)
        throw ECaptureError(CannotSetUp("packet", AVErrorText(AVERROR(ENOMEM))));
    for (const TPartInfo& part : plan.Parts) {
        const TAVInput input = OpenPart(part.Path);
        const int index = VideoStreamOf(input.get(), part);
        if (index < 0)
            throw EJoinRefused(NotAPart(part.Path, NotItsVideo));
        const AVStream* stream = input->streams[index];
        for (unsigned i = 0; i < input->nb_streams; ++i)
            input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVCodecParameters* p = stream->codecpar;
        // Read again: a file replaced since it was checked is not copied.
        if (std::vector<std::uint8_t>(p->extradata, p->extradata + p->extradata_size) != plan.Pictures.Header)
            throw EJoinRefused(OtherHeader(part.Path, plan.Parts.front().Path));
        // Where the part's frames lie in the whole capture's.
        const std::int64_t offset = part.FirstFrame() - rangeFirst;
        std::vector<bool> seen(static_cast<std::size_t>(part.Frames()), false);
        std::int64_t pictures = 0;
        for (;;) {
            const int got = av_read_frame(input.get(), packet.get());
            if (got == AVERROR_EOF)
                break;
            if (got < 0)
                throw ECaptureError(CannotRead(part.Path, AVErrorText(got)));
            if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            }
            beforePicture();
            const std::int64_t pts = av_rescale_q(packet->pts, stream->time_base, frameTime);
            const std::int64_t dts = packet->dts == AV_NOPTS_VALUE
                                         ? pts
                                         : av_rescale_q(packet->dts, stream->time_base, frameTime);
            if (packet->pts == AV_NOPTS_VALUE || pts < 0 || pts >= part.Frames() || seen[static_cast<std::size_t>(pts)])
                throw EJoinRefused(MisplacedPicture(part.Path, packet->pts == AV_NOPTS_VALUE ? -1 : pts, part));
            seen[static_cast<std::size_t>(pts)] = true;
            if (pictures == 0 && !(packet->flags & AV_PKT_FLAG_KEY))
                throw EJoinRefused(NoKeyFirst(part.Path));
            if (dts + offset <= lastDts)
                throw EJoinRefused(OutOfOrder(part.Path));
            lastDts = dts + offset;
            writer.WriteEncodedPicture({packet->data, static_cast<std::size_t>(packet->size),
                                        (packet->flags & AV_PKT_FLAG_KEY) != 0, pts + offset, dts + offset});
            av_packet_unref(packet.get());
            ++pictures;
            pictureDone(++written);
        }
        if (pictures != part.Frames())
            throw EJoinRefused(WrongCount(part.Path, pictures, part));
    }
}
