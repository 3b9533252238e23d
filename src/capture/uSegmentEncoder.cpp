// uSegmentEncoder: one segment's pictures through libswscale into libx264
// (yuv420p) or FFV1 (bgr0), with settings fixed here once for every segment.
#include "uSegmentEncoder.h"

#include "uOutputFile.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace {

// Encoder settings. Every thread count is fixed, so the bytes written do not
// depend on the machine; x264 and FFV1 are deterministic for fixed settings.
constexpr int EncoderThreads = 4;
constexpr int FfvSlices = 4;          // FFV1 codes slices independently, one thread each
constexpr const char* X264Preset = "veryfast";
constexpr const char* X264Crf = "18";  // visually lossless for this picture
constexpr const char* X264Instructions = "asm=SSE2";

} // namespace

TSegmentEncoder::TSegmentEncoder(const TCaptureOptions& options) : Options(options)
{
    const bool mp4 = options.Kind == TCaptureKind::Mp4;
    const char* name = mp4 ? "libx264" : "ffv1";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        throw ECaptureError(NoEncoder(name));
    Context.reset(avcodec_alloc_context3(codec));
    if (!Context)
        throw ECaptureError(CannotSetUp(name, FFmpegError(AVERROR(ENOMEM))));
    AVCodecContext* c = Context.get();
    c->width = options.Width;
    c->height = options.Height;
    c->time_base = AVRational{1, options.Fps};
    c->framerate = AVRational{options.Fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->thread_count = EncoderThreads;
    c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    int scaleFlags = SWS_BITEXACT | SWS_ACCURATE_RND;
    if (mp4) {
        // What video sites expect: 4:2:0, BT.709 in limited range, and a key frame
        // at least every two seconds: the segment is one group of pictures, the
        // encoder makes no other key frame in it.
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = static_cast<int>(SegmentFrames(options.Fps));
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        av_opt_set(c->priv_data, "preset", X264Preset, 0);
        av_opt_set(c->priv_data, "crf", X264Crf, 0);
        // x264 picks its code by the CPU it finds, and not all of it gives the
        // same bytes: its AVX-512 functions read memory outside what they were
        // given (measured: the same pictures encoded differently with the heap's
        // contents), and its FMA code rounds otherwise than the plain code. SSE2,
        // which every x86-64 processor has, gave the same bytes as x264's plain C
        // in every run and cost no measurable time (the drawing dominates).
        av_opt_set(c->priv_data, "x264-params", X264Instructions, 0);
        scaleFlags |= SWS_BICUBIC;
    } else {
        // Lossless: every frame a key frame, so any frame can be cut out on its own.
        c->pix_fmt = AV_PIX_FMT_BGR0;
        c->gop_size = 1;
        c->level = 3;
        c->slices = FfvSlices;
        // Golomb-Rice coding: a tenth bigger than the range coder and a third faster.
        av_opt_set(c->priv_data, "coder", "rice", 0);
        scaleFlags |= SWS_POINT;
    }
    if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
        throw ECaptureError(CannotSetUp(name, FFmpegError(err)));

    Scale.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt, scaleFlags,
                               nullptr, nullptr, nullptr));
    if (!Scale)
        throw ECaptureError(CannotSetUp("picture conversion", "libswscale refused RGBA to the encoder's format"));
    if (mp4) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(Scale.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    Picture.reset(av_frame_alloc());
    if (!Picture)
        throw ECaptureError(CannotSetUp("picture buffer", FFmpegError(AVERROR(ENOMEM))));
    Picture->format = c->pix_fmt;
    Picture->width = c->width;
    Picture->height = c->height;
    if (const int err = av_frame_get_buffer(Picture.get(), 0); err < 0)
        throw ECaptureError(CannotSetUp("picture buffer", FFmpegError(err)));
    Packet.reset(av_packet_alloc());
    if (!Packet)
        throw ECaptureError(CannotSetUp("packet", FFmpegError(AVERROR(ENOMEM))));
}

void TSegmentEncoder::Encode(const std::uint8_t* rgbaBottomUp, const TSegmentSink& sink)
{
    AVFrame* picture = Picture.get();
    if (const int err = av_frame_make_writable(picture); err < 0)
        throw ECaptureError(CannotSetUp("picture buffer", FFmpegError(err)));
    // Start at the last row, the top of the picture, and step backwards.
    const int stride = Options.Width * 4;
    const std::uint8_t* top = rgbaBottomUp + static_cast<std::ptrdiff_t>(Options.Height - 1) * stride;
    const int negativeStride = -stride;
    sws_scale(Scale.get(), &top, &negativeStride, 0, Options.Height, picture->data, picture->linesize);
    picture->pts = Frames++;
    Send(picture, sink);
}

void TSegmentEncoder::Finish(const TSegmentSink& sink)
{
    Send(nullptr, sink);
}

// Sends one frame (or, with none, the end) and hands on what comes out.
void TSegmentEncoder::Send(const AVFrame* frame, const TSegmentSink& sink)
{
    if (const int err = avcodec_send_frame(Context.get(), frame); err < 0)
        throw ECaptureError(CannotWrite(Options.Output, FFmpegError(err)));
    for (;;) {
        const int got = avcodec_receive_packet(Context.get(), Packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        if (got < 0)
            throw ECaptureError(CannotWrite(Options.Output, FFmpegError(got)));
        TSegmentPicture out;
        out.Data.assign(Packet->data, Packet->data + Packet->size);
        out.Key = (Packet->flags & AV_PKT_FLAG_KEY) != 0;
        out.Pts = Packet->pts;
        out.Dts = Packet->dts;
        av_packet_unref(Packet.get());
        sink(std::move(out));
    }
}
