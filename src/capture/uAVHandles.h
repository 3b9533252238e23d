// uAVHandles: one owner for each kind of FFmpeg object the capture makes or reads
// (codec contexts, frames, packets, scaler and resampler), and FFmpeg's text for an
// error code. Depends on libavcodec, libswscale and libswresample.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

struct TCodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TScaleDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct TResampleDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using TAVCodec = std::unique_ptr<AVCodecContext, TCodecDeleter>;
using TAVFrame = std::unique_ptr<AVFrame, TFrameDeleter>;
using TAVPacket = std::unique_ptr<AVPacket, TPacketDeleter>;
using TAVScale = std::unique_ptr<SwsContext, TScaleDeleter>;
using TAVResample = std::unique_ptr<SwrContext, TResampleDeleter>;

// FFmpeg's own text for an error code (av_strerror).
std::string AVErrorText(int code);
