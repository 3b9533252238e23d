// uPartFile: a part's file read through our own descriptor by its kind's demuxer,
// and the digest of its pictures.
#include "uPartFile.h"

#include "uAVHandles.h"
#include "uFiles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads one recorded part through FFmpeg's demuxer and boils its pictures down to a hash text. The
// constructors set up a byte source, a descriptor or memory, and pass it to Open, which picks the
// demuxer and ties it to the Read and Seek callbacks working on TState. UseVideoOf must then
// choose the stream before Header or NextPicture is called, since both index the streams with it.
// PictureDigestOfFile runs the whole path, feeding each picture to TDigest. Problems with the part
// are thrown as EPartUnreadable, failed allocations as std::bad_alloc.
constexpr int IoBufferSize = 1 << 16;

// The reasons, in one place.
std::string NoMediaFile(const std::string& reason) { return "FFmpeg reads no video in it (" + reason + ")"; }
const std::string NotRegular = "it is not a regular file";
const std::string NotItsVideo = "its video is not the one its metadata describes";
std::string ReadFailed(const std::string& reason) { return "its pictures cannot be read (" + reason + ")"; }

// The demuxer of a part's kind, told by its first bytes (Matroska's EBML
// header, MP4's file type box); none for anything else, which no other demuxer
// is asked to read.
const AVInputFormat* DemuxerFor(const std::uint8_t* head, std::size_t size)
{
    // The size is tested first, as a short file fills only the start of head.
    if (size >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return av_find_input_format("matroska");
    // An MP4 box begins with its four-byte length, so its type stands at offset 4.
    if (size >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0)
        return av_find_input_format("mov");
    return nullptr;
}

AVCodecID VideoCodecOf(TCaptureKind kind)
{
    return kind == TCaptureKind::Mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_FFV1;
}

// Shifts fix the byte order whatever the machine's own: 258 becomes 02 01 and six zeros. A time of
// -1, cast to unsigned, becomes eight FF bytes.
void PutLittleEndian(std::uint8_t* out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string Hex(const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // High half first, so 0x1A gives "1a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

struct TDigest::TState {
    AVMurMur3* Hash = nullptr;
    ~TState() { av_freep(&Hash); }
};

TDigest::TDigest() : State(new TState)
{
    State->Hash = av_murmur3_alloc();
    if (!State->Hash)
        throw std::bad_alloc();
    av_murmur3_init(State->Hash);
}

TDigest::~TDigest() = default;

// Each picture is preceded by a fixed 25-byte head: Pts, Dts and size at 8 bytes each, then one
// for the key flag. With the size in it, bytes moved from the end of one picture to the start of
// the next change the digest.
void TDigest::Add(const TEncodedPicture& picture)
{
    std::uint8_t head[25];
    PutLittleEndian(head, static_cast<std::uint64_t>(picture.Pts));
    PutLittleEndian(head + 8, static_cast<std::uint64_t>(picture.Dts));
    PutLittleEndian(head + 16, picture.Size);
    head[24] = picture.Key ? 1 : 0;
    AddBytes(head, sizeof head);
    AddBytes(picture.Data, picture.Size);
}

void TDigest::AddBytes(const void* bytes, std::size_t count)
{
    // An empty picture may come with a null Data, which is not passed on.
    if (count > 0)
        av_murmur3_update(State->Hash, static_cast<const std::uint8_t*>(bytes), count);
}

std::string TDigest::Text()
{
    std::uint8_t out[16];
    av_murmur3_final(State->Hash, out);
    // Finishing uses up the hash state; starting it anew lets the object be used again, and the
    // next Text covers only what is added after this one.
    av_murmur3_init(State->Hash);
    return Hex(out, sizeof out);
}

struct TPartFile::TState {
    // Where the bytes come from: a descriptor (pread) or memory.
    int Fd = -1;
    const std::uint8_t* Memory = nullptr;
    std::int64_t Size = 0;
    std::int64_t Position = 0;
    AVIOContext* Io = nullptr;
    AVFormatContext* Input = nullptr;
    TAVPacket Packet;
    int Stream = -1;
    AVRational FrameTime{1, 1};

    // The order matters: the demuxer goes first because it still refers to Io, and the descriptor
    // last because Io reads from it. Closing the input leaves a custom Io to us. Its buffer is
    // freed through Io->buffer, as FFmpeg may have replaced the one allocated in Open.
    ~TState()
    {
        avformat_close_input(&Input);
        if (Io) {
            av_freep(&Io->buffer);
            avio_context_free(&Io);
        }
        if (Fd >= 0)
            close(Fd);
    }

    // FFmpeg's read callback: returns the bytes delivered, possibly fewer than asked, or a
    // negative error. With 100 bytes left and 65536 asked for, want is 100; at the end it is 0,
    // which must be reported as AVERROR_EOF.
    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* s = static_cast<TState*>(opaque);
        const std::int64_t left = std::max<std::int64_t>(0, s->Size - s->Position);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size, left));
        if (want == 0)
            return AVERROR_EOF;
        std::size_t got = want;
        if (s->Memory)
            std::memcpy(buffer, s->Memory + s->Position, want);
        else
            got = ReadAt(s->Fd, buffer, want, static_cast<std::uint64_t>(s->Position));
        // Size still promised bytes here, so getting none is an error and not the end; a file cut
        // short while being read does not pass for a complete one.
        if (got == 0)
            return AVERROR(EIO);
        s->Position += static_cast<std::int64_t>(got);
        return static_cast<int>(got);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* s = static_cast<TState*>(opaque);
        // The force flag is only a hint that may be combined with whence; left in, it would defeat
        // the comparisons below.
        whence &= ~AVSEEK_FORCE;
        // A question about the size, which leaves the position alone.
        if (whence == AVSEEK_SIZE)
            return s->Size;
        // With Size 100 and Position 40, SEEK_CUR takes offsets from -40 to 60. Landing exactly on
        // Size is allowed, and the next Read then reports the end.
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = s->Position;
        else if (whence == SEEK_END)
            base = s->Size;
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        // No overflow from a hostile offset: both stay within the file's size.
        if (offset < -base || offset > s->Size - base)
            return AVERROR(EINVAL);
        s->Position = base + offset;
        return s->Position;
    }
};

TPartFile::TPartFile(const std::string& path) : State(new TState)
{
    // Non-blocking: a FIFO or a device at the name must not hold us at open.
    State->Fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (State->Fd < 0)
        throw EPartUnreadable(std::strerror(errno));
    struct stat st {};
    if (fstat(State->Fd, &st) != 0)
        throw EPartUnreadable(std::strerror(errno));
    // Checked on the open descriptor, so it holds for the very file that will be read, even if the
    // name is given to another meanwhile.
    if (!S_ISREG(st.st_mode))
        throw EPartUnreadable(NotRegular);
    State->Size = st.st_size;
    Open();
}

TPartFile::TPartFile(int descriptor) : State(new TState)
{
    // Our own duplicate, which ~TState closes while the caller's descriptor stays open.
    State->Fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (State->Fd < 0 || fstat(State->Fd, &st) != 0)
        throw EPartUnreadable(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw EPartUnreadable(NotRegular);
    State->Size = st.st_size;
    Open();
}

TPartFile::TPartFile(const std::uint8_t* bytes, std::size_t size) : State(new TState)
{
    // The bytes are not copied: they must stay valid as long as this object reads from them.
    State->Memory = bytes;
    State->Size = static_cast<std::int64_t>(size);
    Open();
}

TPartFile::~TPartFile() = default;

void TPartFile::Open()
{
    TState& s = *State;
    std::uint8_t head[8] = {};
    // Position started at 0, so after a successful Read it equals the number of bytes in head. An
    // empty or unreadable source gives 0, for which no demuxer is found.
    const auto headSize = static_cast<std::size_t>(TState::Read(&s, head, sizeof head) > 0 ? s.Position : 0);
    // Back to the start, as the demuxer has to see the header bytes again.
    s.Position = 0;
    const AVInputFormat* demuxer = DemuxerFor(head, headSize);
    if (!demuxer)
        throw EPartUnreadable(NoMediaFile(AVErrorText(AVERROR_INVALIDDATA)));
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
    if (!buffer)
        throw std::bad_alloc();
    s.Io = avio_alloc_context(buffer, IoBufferSize, 0, &s, &TState::Read, nullptr, &TState::Seek);
    if (!s.Io) {
        // Without an Io to own it, the buffer would be missed by ~TState.
        av_free(buffer);
        throw std::bad_alloc();
    }
    s.Input = avformat_alloc_context();
    if (!s.Input)
        throw std::bad_alloc();
    s.Input->pb = s.Io;
    s.Input->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Nothing but this file: no other file or address a part could name.
    s.Input->protocol_whitelist = av_strdup("");
    // Naming the demuxer skips FFmpeg's probing of formats. On failure this call frees the context
    // and nulls s.Input, but leaves Io for ~TState.
    const int err = avformat_open_input(&s.Input, nullptr, demuxer, nullptr);
    if (err < 0)
        throw EPartUnreadable(NoMediaFile(AVErrorText(err)));
    s.Packet.reset(av_packet_alloc());
    if (!s.Packet)
        throw std::bad_alloc();
}

std::map<std::string, std::string> TPartFile::Tags() const
{
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry* entry = nullptr;
    // Handing the last entry back continues the walk; if a key occurs twice, the later value
    // stays.
    while ((entry = av_dict_get(State->Input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        tags[entry->key] = entry->value;
    return tags;
}

void TPartFile::UseVideoOf(const TPartInfo& info)
{
    TState& s = *State;
    // The stream's information as the demuxer finds it, without decoding a picture.
    s.Stream = -1;
    for (unsigned i = 0; i < s.Input->nb_streams; ++i) {
        const AVStream* stream = s.Input->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // The rate as the container gives it: a Matroska part keeps each picture's
        // length in nanoseconds, rounded, so only near the tag's rate.
        const double rate = av_q2d(stream->avg_frame_rate);
        // A second video stream is refused as well as a differing one. At 30 fps the rate may be
        // off by less than 0.03: 29.98 passes, 29.9 does not. The negated comparison also refuses
        // a rate of 0/0, which becomes NaN. NextPicture divides by the time base's parts, hence
        // their check.
        if (s.Stream >= 0 || p->codec_id != VideoCodecOf(info.Kind) || p->width != info.Width ||
            p->height != info.Height || !(std::fabs(rate - info.Fps) < 0.001 * info.Fps) ||
            stream->time_base.num <= 0 || stream->time_base.den <= 0)
            throw EPartUnreadable(NotItsVideo);
        s.Stream = static_cast<int>(i);
    }
    if (s.Stream < 0)
        throw EPartUnreadable(NotItsVideo);
    for (unsigned i = 0; i < s.Input->nb_streams; ++i)
        s.Input->streams[i]->discard = static_cast<int>(i) == s.Stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // One tick per frame, so NextPicture's times come out as frame numbers.
    s.FrameTime = AVRational{1, info.Fps};
}

std::vector<std::uint8_t> TPartFile::Header() const
{
    const AVCodecParameters* p = State->Input->streams[State->Stream]->codecpar;
    if (!p->extradata || p->extradata_size <= 0)
        return {};
    return {p->extradata, p->extradata + p->extradata_size};
}

// Gives the chosen stream's next picture in file order, or false at the end with picture
// unchanged. Data points into the shared packet, so it is valid only until the next call.
bool TPartFile::NextPicture(TEncodedPicture& picture)
{
    TState& s = *State;
    AVPacket* packet = s.Packet.get();
    for (;;) {
        // Releases the previous picture, or the packet of another stream just skipped, before the
        // packet is refilled.
        av_packet_unref(packet);
        const int got = av_read_frame(s.Input, packet);
        if (got == AVERROR_EOF)
            return false;
        if (got < 0)
            throw EPartUnreadable(ReadFailed(AVErrorText(got)));
        if (packet->stream_index == s.Stream)
            break;
    }
    const AVRational timeBase = s.Input->streams[s.Stream]->time_base;
    // A picture without a time has none that a join could give it: -1, never a frame.
    picture.Pts = packet->pts == AV_NOPTS_VALUE ? -1 : av_rescale_q(packet->pts, timeBase, s.FrameTime);
    // Rescaling rounds to the nearest frame: at 30 fps with a time base of 1/1000, 33 gives 0.99
    // and so frame 1. A missing decoding time takes over Pts, even when that is -1.
    picture.Dts = packet->dts == AV_NOPTS_VALUE ? picture.Pts : av_rescale_q(packet->dts, timeBase, s.FrameTime);
    picture.Key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    picture.Data = packet->data;
    picture.Size = packet->size > 0 ? static_cast<std::size_t>(packet->size) : 0;
    return true;
}

void LimitFFmpegBlocks()
{
    // The limit holds for the whole process: a larger request to FFmpeg's allocator fails from
    // here on.
    av_max_alloc(MaxFFmpegBlock);
}

// The digest depends on the pictures' order, times, key flags and bytes; the tags and the codec
// header do not enter it.
std::string PictureDigestOfFile(int descriptor, const TPartInfo& info)
{
    TPartFile file(descriptor);
    file.UseVideoOf(info);
    TDigest digest;
    TEncodedPicture picture;
    while (file.NextPicture(picture))
        digest.Add(picture);
    return digest.Text();
}
