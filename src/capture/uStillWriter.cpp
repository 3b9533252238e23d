// uStillWriter: the picture turned top-down RGB by hand (no conversion library in
// between, so every pixel stays as drawn), encoded by FFmpeg's PNG encoder and
// written to a temporary file that only a finished still renames onto OUTPUT.
#include "uStillWriter.h"

#include "uAVHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <stdexcept>

namespace {

// Every row filtered the way that packs it best; the choice depends on the pixels
// alone, so the same picture makes the same bytes.
constexpr const char* PngPrediction = "mixed";

} // namespace

struct TStillWriter::TState {
    TCaptureOptions Options;
    // Declared before the encoder's objects, so they go before the file does.
    std::unique_ptr<TOutputFile> File;
    TAVCodec Encoder;
    TAVFrame Picture;
    TAVPacket Packet;
    bool Written = false;
};

TStillWriter::TStillWriter(const TCaptureOptions& options) : State(new TState)
{
    TState& s = *State;
    s.Options = options;
    ListenToFFmpegLog();
    s.File = std::make_unique<TOutputFile>(options.Output);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        throw ECaptureError(NoEncoder("png"));
    s.Encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = s.Encoder.get();
    if (!c)
        throw ECaptureError(CannotSetUp("png encoder", FFmpegError(AVERROR(ENOMEM))));
    c->width = options.Width;
    c->height = options.Height;
    c->pix_fmt = AV_PIX_FMT_RGB24;
    c->time_base = AVRational{1, options.Fps};
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    av_opt_set(c->priv_data, "pred", PngPrediction, 0);
    if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
        throw ECaptureError(CannotSetUp("png encoder", FFmpegError(err)));

    s.Picture.reset(av_frame_alloc());
    s.Packet.reset(av_packet_alloc());
    if (!s.Picture || !s.Packet)
        throw ECaptureError(CannotSetUp("picture buffer", FFmpegError(AVERROR(ENOMEM))));
    s.Picture->format = AV_PIX_FMT_RGB24;
    s.Picture->width = options.Width;
    s.Picture->height = options.Height;
    if (const int err = av_frame_get_buffer(s.Picture.get(), 0); err < 0)
        throw ECaptureError(CannotSetUp("picture buffer", FFmpegError(err)));
}

void TStillWriter::WritePicture(const std::uint8_t* rgbaBottomUp)
{
    TState& s = *State;
    if (s.Written)
        throw std::logic_error("a still holds one picture");
    s.Written = true;
    const int width = s.Options.Width;
    const int height = s.Options.Height;
    AVFrame* picture = s.Picture.get();
    // The last row given is the top of the picture, the first row of the PNG.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgbaBottomUp + static_cast<std::ptrdiff_t>(height - 1 - y) * width * 4;
        std::uint8_t* out = picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        for (int x = 0; x < width; ++x, in += 4, out += 3)
            std::memcpy(out, in, 3);
    }
    picture->pts = 0;
    AVCodecContext* c = s.Encoder.get();
    const std::string& output = s.Options.Output;
    if (const int err = avcodec_send_frame(c, picture); err < 0)
        throw ECaptureError(CannotWrite(output, FFmpegError(err)));
    if (const int err = avcodec_send_frame(c, nullptr); err < 0)
        throw ECaptureError(CannotWrite(output, FFmpegError(err)));
    for (;;) {
        const int got = avcodec_receive_packet(c, s.Packet.get());
        if (got == AVERROR_EOF)
            return;
        if (got < 0)
            throw ECaptureError(CannotWrite(output, FFmpegError(got)));
        const int error = s.File->Write(s.Packet->data, static_cast<std::size_t>(s.Packet->size));
        av_packet_unref(s.Packet.get());
        if (error != 0)
            throw ECaptureError(CannotWrite(output, std::strerror(error)));
    }
}

std::int64_t TStillWriter::Finish()
{
    if (!State->Written)
        throw std::logic_error("a still is finished only after its picture");
    return State->File->Commit();
}

TStillWriter::~TStillWriter() = default;

const std::string& TStillWriter::TemporaryPath() const
{
    return State->File->TemporaryPath();
}
