// uVideoWriter: the pictures through a fresh segment encoder every segment, the
// song through libswresample into AAC (fltp) or FLAC (s16), muxed by libavformat
// into a temporary file that only a complete capture renames onto OUTPUT.
#include "uVideoWriter.h"

#include "uAVHandles.h"
#include "uCapturePart.h"
#include "uFrameQueue.h"
#include "uPartSeal.h"
#include "uSegmentEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The sound's settings; the pictures' are the segment encoder's.
constexpr std::int64_t AacBitRatePerChannel = 96000;
constexpr int IoBufferSize = 1 << 18;
// Pictures waiting for the encoder thread: the caller draws the next while the
// encoder works on the last, and waits only when all of these are full.
constexpr std::size_t QueuedPictures = 3;

// The messages of this unit, in one place.
const std::string NoSong = "the song has no samples";

struct TFormatDeleter {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
struct TIoDeleter {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// AVIO's write callback: the whole buffer into the temporary file, or the errno of the failure.
int WriteToFile(void* opaque, std::uint8_t* buffer, int size)
{
    const int error = static_cast<TOutputFile*>(opaque)->Write(buffer, static_cast<std::size_t>(size));
    return error != 0 ? AVERROR(error) : size;
}

// AVIO's seek callback; the muxers go back to fill in sizes and indexes.
std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence)
{
    auto* file = static_cast<TOutputFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    const std::int64_t at = whence == AVSEEK_SIZE ? file->Size() : file->Seek(offset, whence);
    return at < 0 ? AVERROR(-at) : at;
}

} // namespace

struct TVideoWriter::TState {
    TCaptureOptions Options;
    bool Encoded = false;              // the pictures come encoded, for copying
    TSongSamples Song;
    std::unique_ptr<TOutputFile> File;
    std::unique_ptr<AVIOContext, TIoDeleter> Io;
    std::unique_ptr<AVFormatContext, TFormatDeleter> Format;
    // The encoder of the segment being drawn (none for pictures encoded already),
    // and the whole run's frame its first picture is.
    std::unique_ptr<TSegmentEncoder> Segment;
    std::int64_t SegmentStart = 0;
    AVRational VideoTimeBase{1, 60};
    TAVCodec Audio;
    AVStream* VideoStream = nullptr;
    AVStream* AudioStream = nullptr;
    TAVResample Resample;
    TAVFrame Sound;
    TAVPacket Packet;
    std::int64_t FirstFrame = 0;        // the whole run's frame that the first picture is
    std::int64_t FramesWritten = 0;
    std::int64_t SongStart = 0;         // the whole run's sound frame where the sound starts
    std::int64_t SongFramesWritten = 0; // counted in the whole run's sound frames, from SongStart

    // The drawn pictures waiting for the encoder, on a thread of their own.
    std::unique_ptr<TFrameQueue> Queue;

    TState() = default;
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
    // Removes the temporary file unless it became OUTPUT (File's own destructor);
    // it also runs when the writer's constructor fails half way.
    ~TState()
    {
        Queue.reset();
        // The muxer and the encoders go before the file they write to.
        Format.reset();
        Segment.reset();
        Audio.reset();
        Io.reset();
        File.reset();
    }

    // Throws the failure of an FFmpeg call that wrote to the file: the write's
    // errno when a write failed, FFmpeg's own reason otherwise.
    [[noreturn]] void ThrowWriteError(int code) const
    {
        const int writeErrno = File ? File->WriteErrno() : 0;
        throw ECaptureError(CannotWrite(Options.Output, writeErrno ? std::strerror(writeErrno) : FFmpegError(code)));
    }
    void OpenVideoStream();
    void UseVideoHeader(const std::vector<std::uint8_t>& header);
    void MuxPicture(const std::uint8_t* data, std::size_t size, bool key, std::int64_t pts, std::int64_t dts);
    void MuxSegmentPicture(TSegmentPicture&& picture);
    void OpenAudioEncoder();
    void Drain(AVCodecContext* codec, AVStream* stream);
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void WriteSongUpTo(std::int64_t end, bool last);
    void EncodePicture(const std::uint8_t* rgbaBottomUp);
    void WriteSongOfFramesWritten();
};

// Encodes one picture, in a fresh encoder where a segment begins, and the song up
// to its end.
void TVideoWriter::TState::EncodePicture(const std::uint8_t* rgbaBottomUp)
{
    const std::int64_t frame = FirstFrame + FramesWritten;
    const auto mux = [this](TSegmentPicture&& picture) { MuxSegmentPicture(std::move(picture)); };
    if (FramesWritten > 0 && frame % SegmentFrames(Options.Fps) == 0) {
        Segment->Finish(mux);
        Segment.reset();
        Segment = std::make_unique<TSegmentEncoder>(Options);
        SegmentStart = frame;
    }
    Segment->Encode(rgbaBottomUp, mux);
    ++FramesWritten;
    WriteSongOfFramesWritten();
}

// One picture of the segment being encoded, at its place in the file.
void TVideoWriter::TState::MuxSegmentPicture(TSegmentPicture&& picture)
{
    const std::int64_t offset = SegmentStart - FirstFrame;
    MuxPicture(picture.Data.data(), picture.Data.size(), picture.Key, picture.Pts + offset, picture.Dts + offset);
}

// Muxes one encoded picture, its times in frames from the first, lasting one frame.
void TVideoWriter::TState::MuxPicture(const std::uint8_t* data, std::size_t size, bool key, std::int64_t pts,
                                      std::int64_t dts)
{
    AVPacket* packet = Packet.get();
    if (const int err = av_new_packet(packet, static_cast<int>(size)); err < 0)
        throw ECaptureError(CannotSetUp("packet", FFmpegError(err)));
    std::copy_n(data, size, packet->data);
    packet->pts = pts;
    packet->dts = dts;
    packet->duration = 1;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = VideoStream->index;
    av_packet_rescale_ts(packet, VideoTimeBase, VideoStream->time_base);
    const int err = av_interleaved_write_frame(Format.get(), packet);
    av_packet_unref(packet);
    if (err < 0)
        ThrowWriteError(err);
}

// The song up to the end of the frames written so far, in whole encoder frames.
void TVideoWriter::TState::WriteSongOfFramesWritten()
{
    WriteSongUpTo(SongFramesFor(FirstFrame + FramesWritten, Options.Fps, Song.SampleRate), false);
}

// The pictures' stream, its parameters those of the segment encoder, which is
// kept for the first segment.
void TVideoWriter::TState::OpenVideoStream()
{
    Segment = std::make_unique<TSegmentEncoder>(Options);
    SegmentStart = FirstFrame;
    const AVCodecContext* c = Segment->Codec();
    VideoTimeBase = c->time_base;
    VideoStream = avformat_new_stream(Format.get(), nullptr);
    if (!VideoStream)
        throw ECaptureError(CannotSetUp("video stream", FFmpegError(AVERROR(ENOMEM))));
    VideoStream->time_base = c->time_base;
    VideoStream->avg_frame_rate = c->framerate;
    VideoStream->r_frame_rate = c->framerate;
    if (const int err = avcodec_parameters_from_context(VideoStream->codecpar, c); err < 0)
        throw ECaptureError(CannotSetUp("video stream", FFmpegError(err)));
}

// The video stream takes the copied pictures' header: x264's own is in another
// form (start codes) than an MP4 part stores (avcC), which the muxer keeps as it is.
void TVideoWriter::TState::UseVideoHeader(const std::vector<std::uint8_t>& header)
{
    AVCodecParameters* parameters = VideoStream->codecpar;
    av_freep(&parameters->extradata);
    parameters->extradata_size = 0;
    auto* copy = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!copy)
        throw ECaptureError(CannotSetUp("video stream", FFmpegError(AVERROR(ENOMEM))));
    std::copy(header.begin(), header.end(), copy);
    parameters->extradata = copy;
    parameters->extradata_size = static_cast<int>(header.size());
}

// The song's encoder, its stream and the conversion from interleaved s16.
void TVideoWriter::TState::OpenAudioEncoder()
{
    const bool mp4 = Options.Kind == TCaptureKind::Mp4;
    const char* name = mp4 ? "aac" : "flac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        throw ECaptureError(NoEncoder(name));
    Audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = Audio.get();
    c->sample_rate = Song.SampleRate;
    av_channel_layout_default(&c->ch_layout, Song.Channels);
    c->time_base = AVRational{1, Song.SampleRate};
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (Format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (mp4) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = AacBitRatePerChannel * Song.Channels;
    } else {
        c->sample_fmt = AV_SAMPLE_FMT_S16;  // the song's own samples, bit for bit
    }
    if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
        throw ECaptureError(CannotSetUp(name, FFmpegError(err)));
    AudioStream = avformat_new_stream(Format.get(), nullptr);
    if (!AudioStream)
        throw ECaptureError(CannotSetUp("audio stream", FFmpegError(AVERROR(ENOMEM))));
    AudioStream->time_base = c->time_base;
    if (const int err = avcodec_parameters_from_context(AudioStream->codecpar, c); err < 0)
        throw ECaptureError(CannotSetUp("audio stream", FFmpegError(err)));

    SwrContext* resample = nullptr;
    AVChannelLayout songLayout{};
    av_channel_layout_default(&songLayout, Song.Channels);
    int err = swr_alloc_set_opts2(&resample, &c->ch_layout, c->sample_fmt, c->sample_rate, &songLayout,
                                  AV_SAMPLE_FMT_S16, Song.SampleRate, 0, nullptr);
    av_channel_layout_uninit(&songLayout);
    Resample.reset(resample);
    if (err >= 0)
        err = swr_init(resample);
    if (err < 0)
        throw ECaptureError(CannotSetUp("sound conversion", FFmpegError(err)));

    Sound.reset(av_frame_alloc());
    if (!Sound)
        throw ECaptureError(CannotSetUp("sound buffer", FFmpegError(AVERROR(ENOMEM))));
    Sound->format = c->sample_fmt;
    Sound->sample_rate = c->sample_rate;
    Sound->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    av_channel_layout_copy(&Sound->ch_layout, &c->ch_layout);
    if (const int err2 = av_frame_get_buffer(Sound.get(), 0); err2 < 0)
        throw ECaptureError(CannotSetUp("sound buffer", FFmpegError(err2)));
}

// Passes every packet the encoder has ready to the muxer.
void TVideoWriter::TState::Drain(AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        const int got = avcodec_receive_packet(codec, Packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        if (got < 0)
            throw ECaptureError(CannotWrite(Options.Output, FFmpegError(got)));
        Packet->stream_index = stream->index;
        av_packet_rescale_ts(Packet.get(), codec->time_base, stream->time_base);
        if (const int err = av_interleaved_write_frame(Format.get(), Packet.get()); err < 0)
            ThrowWriteError(err);
    }
}

// Sends one frame (or, with none, the end) to an encoder and writes what comes out.
void TVideoWriter::TState::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (const int err = avcodec_send_frame(codec, frame); err < 0)
        throw ECaptureError(CannotWrite(Options.Output, FFmpegError(err)));
    Drain(codec, stream);
}

// Encodes the looped song from where it stands up to the whole run's sound frame
// end: whole encoder frames only, or, when last, the short remainder as well.
void TVideoWriter::TState::WriteSongUpTo(std::int64_t end, bool last)
{
    const std::int64_t frameSize = Sound->nb_samples;
    while (SongFramesWritten < end && (last || end - SongFramesWritten >= frameSize)) {
        const int count = static_cast<int>(std::min(frameSize, end - SongFramesWritten));
        if (const int err = av_frame_make_writable(Sound.get()); err < 0)
            throw ECaptureError(CannotSetUp("sound buffer", FFmpegError(err)));
        // Fill the frame from the song, going back to its first sample at its end.
        int filled = 0;
        while (filled < count) {
            const std::int64_t at = (SongFramesWritten + filled) % Song.Frames;
            const int chunk = static_cast<int>(std::min<std::int64_t>(count - filled, Song.Frames - at));
            const auto* in = reinterpret_cast<const std::uint8_t*>(Song.Samples + at * Song.Channels);
            std::uint8_t* out[AV_NUM_DATA_POINTERS] = {};
            const int bytesPerSample = av_get_bytes_per_sample(Audio->sample_fmt);
            const bool planar = av_sample_fmt_is_planar(Audio->sample_fmt) != 0;
            for (int p = 0; p < (planar ? Song.Channels : 1); ++p)
                out[p] = Sound->extended_data[p] + static_cast<std::ptrdiff_t>(filled) * bytesPerSample *
                                                       (planar ? 1 : Song.Channels);
            const int converted = swr_convert(Resample.get(), out, chunk, &in, chunk);
            if (converted != chunk)
                throw ECaptureError(CannotSetUp("sound conversion",
                                                converted < 0 ? FFmpegError(converted) : "samples held back"));
            filled += chunk;
        }
        Sound->nb_samples = count;
        Sound->pts = SongFramesWritten - SongStart;
        Encode(Audio.get(), AudioStream, Sound.get());
        Sound->nb_samples = static_cast<int>(frameSize);
        SongFramesWritten += count;
    }
}

TVideoWriter::TVideoWriter(const TCaptureOptions& options, const TSongSamples& song) : State(new TState)
{
    Open(options, song, nullptr);
}

TVideoWriter::TVideoWriter(const TCaptureOptions& options, const TSongSamples& song, const TEncodedPictures& encoded)
    : State(new TState)
{
    Open(options, song, &encoded);
}

void TVideoWriter::Open(const TCaptureOptions& options, const TSongSamples& song, const TEncodedPictures* encoded)
{
    TState& s = *State;
    s.Options = options;
    s.Encoded = encoded != nullptr;
    s.Song = song;
    if (!song.Samples || song.Frames <= 0 || song.Channels <= 0 || song.SampleRate <= 0)
        throw ECaptureError(NoSong);
    ListenToFFmpegLog();
    s.FirstFrame = options.FirstFrame();
    s.SongStart = options.SongFrameStart(song.SampleRate);
    s.SongFramesWritten = s.SongStart;
    s.File = std::make_unique<TOutputFile>(options.Output);

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
    if (!buffer)
        throw ECaptureError(CannotSetUp("output buffer", FFmpegError(AVERROR(ENOMEM))));
    s.Io.reset(avio_alloc_context(buffer, IoBufferSize, 1, s.File.get(), nullptr, WriteToFile, SeekInFile));
    if (!s.Io) {
        av_free(buffer);
        throw ECaptureError(CannotSetUp("output buffer", FFmpegError(AVERROR(ENOMEM))));
    }
    const bool mp4 = options.Kind == TCaptureKind::Mp4;
    AVFormatContext* format = nullptr;
    if (const int err = avformat_alloc_output_context2(&format, nullptr, mp4 ? "mp4" : "matroska",
                                                       s.File->TemporaryPath().c_str());
        err < 0)
        throw ECaptureError(CannotSetUp(mp4 ? "mp4 muxer" : "matroska muxer", FFmpegError(err)));
    s.Format.reset(format);
    format->pb = s.Io.get();
    // No creation time, no version strings, no random ids: the same capture makes the same bytes.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    s.OpenVideoStream();
    if (encoded && encoded->Header)
        s.UseVideoHeader(*encoded->Header);
    s.OpenAudioEncoder();
    s.Packet.reset(av_packet_alloc());
    if (!s.Packet)
        throw ECaptureError(CannotSetUp("packet", FFmpegError(AVERROR(ENOMEM))));

    AVDictionary* muxerOptions = nullptr;
    // The index at the front, so players and sites can start before the end arrives.
    if (mp4)
        av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    // What a join needs to know of a part; a whole capture carries no such tags.
    if (options.Part) {
        for (const auto& [key, value] : PartTags(options, FFmpegLibraries()))
            av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
        // MP4 keeps only its own few tags unless told to keep any.
        if (mp4)
            av_dict_set(&muxerOptions, "movflags", "+faststart+use_metadata_tags", 0);
    }
    const int err = avformat_write_header(format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0)
        s.ThrowWriteError(err);

    if (encoded) {
        // Its pictures come encoded: the encoder gave the stream's parameters only.
        s.Segment.reset();
        return;
    }
    s.Queue = std::make_unique<TFrameQueue>(static_cast<std::size_t>(options.Width) * options.Height * 4,
                                            QueuedPictures,
                                            [&s](const std::uint8_t* pixels) { s.EncodePicture(pixels); });
}

void TVideoWriter::WriteEncodedPicture(const TEncodedPicture& picture)
{
    TState& s = *State;
    if (!s.Encoded)
        throw std::logic_error("a writer of drawn pictures was given an encoded one");
    s.MuxPicture(picture.Data, picture.Size, picture.Key, picture.Pts, picture.Dts);
    ++s.FramesWritten;
    s.WriteSongOfFramesWritten();
}


void TVideoWriter::WriteVideoFrame(const std::uint8_t* rgbaBottomUp)
{
    TState& s = *State;
    if (s.Encoded)
        throw std::logic_error("a writer of encoded pictures was given a drawn one");
    s.Queue->Push(rgbaBottomUp);
}

std::int64_t TVideoWriter::Finish()
{
    TState& s = *State;
    if (s.Queue)
        s.Queue->Finish();
    s.WriteSongUpTo(SongFramesFor(s.FirstFrame + s.FramesWritten, s.Options.Fps, s.Song.SampleRate), true);
    // The last segment's pictures that its encoder still holds.
    if (s.Segment && s.FramesWritten > 0)
        s.Segment->Finish([&s](TSegmentPicture&& picture) { s.MuxSegmentPicture(std::move(picture)); });
    s.Encode(s.Audio.get(), s.AudioStream, nullptr);
    if (const int err = av_write_trailer(s.Format.get()); err < 0)
        s.ThrowWriteError(err);
    avio_flush(s.Io.get());
    if (s.Io->error < 0)
        s.ThrowWriteError(s.Io->error);
    // A part records the digest of its pictures as a join reads them back.
    if (s.Options.Part)
        SealPart(s.File->Descriptor(), s.File->TemporaryPath(), s.Options);

    return s.File->Commit();
}

TVideoWriter::~TVideoWriter() = default;

const std::string& TVideoWriter::TemporaryPath() const
{
    return State->File->TemporaryPath();
}
