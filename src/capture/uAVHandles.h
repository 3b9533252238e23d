// uAVHandles: one owner for each kind of FFmpeg object the capture makes or reads
// (codec contexts, frames, packets, scaler and resampler), FFmpeg's text for an
// error code and its last logged error line. Depends on libavcodec, libswscale,
// libswresample and libavutil.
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

// Keeps FFmpeg's log from standard error from now on and forgets the error line
// kept so far: a writer calls it before it sets up.
void ListenToFFmpegLog();

// The reason for a failed FFmpeg call: the last error line FFmpeg logged since
// ListenToFFmpegLog, else the code's own text.
std::string FFmpegError(int code);

// The writers' messages for a missing encoder and a step of the set-up that failed.
std::string NoEncoder(const char* name);
std::string CannotSetUp(const char* what, const std::string& reason);
