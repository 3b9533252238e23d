// Reading the capture's videos back: libavformat and libavcodec decode; pictures in
// bgr0 are reordered to RGB by hand (no conversion library in between), others go
// through libswscale; s16 sound is copied as stored.
#include "TestVideo.h"

#include "uAVHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Lets a unique_ptr own an opened input, so it is closed on an exception as well.
// avformat_close_input wants the address of a pointer and clears it; here that is the parameter's
// own copy.
struct TInputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Throws with FFmpeg's text when code is an error.
void Check(int code, const std::string& what)
{
    // FFmpeg reports errors as negative codes. Zero and above is success and may be a count, as
    // from swr_convert.
    if (code >= 0)
        return;
    throw std::runtime_error(what + ": " + AVErrorText(code));
}

// A decoder for a stream, opened with the stream's parameters.
TAVCodec OpenDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw std::runtime_error("no decoder");
    // Owned at once, so a throw from the checks below frees the context. Parameters, time base and
    // thread count must be set before avcodec_open2, which reads them.
    TAVCodec c(avcodec_alloc_context3(codec));
    Check(avcodec_parameters_to_context(c.get(), stream->codecpar), "decoder parameters");
    c->pkt_timebase = stream->time_base;
    c->thread_count = 1;
    Check(avcodec_open2(c.get(), codec, nullptr), "decoder");
    return c;
}

// One decoded picture as top-down RGB.
std::vector<std::uint8_t> PictureToRgb(const AVFrame* frame, TAVScale& scale)
{
    const int w = frame->width;
    const int h = frame->height;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    if (frame->format == AV_PIX_FMT_BGR0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows start at multiples of linesize, which may be larger than w * 4 because of
                // padding, while the output is packed at w * 3.
                const std::uint8_t* p = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0] +
                                        static_cast<std::ptrdiff_t>(x) * 4;
                std::uint8_t* q = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                // The bytes lie in memory as blue, green, red, unused: 10 20 30 0 becomes 30 20
                // 10.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        return rgb;
    }
    // The converter is built from the first picture and then reused, so the pictures of one video
    // must share size, format, colour matrix and range.
    if (!scale) {
        scale.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_RGB24,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
        if (!scale)
            throw std::runtime_error("no conversion to RGB");
        const int* coefficients = sws_getCoefficients(
            frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        // The source range is 1 for full-range pictures and 0 for limited ones; the RGB side is
        // full range. The last three arguments are neutral: brightness 0, contrast and saturation
        // 1 << 16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(scale.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    std::uint8_t* out[1] = {rgb.data()};
    const int outStride[1] = {w * 3};
    sws_scale(scale.get(), frame->data, frame->linesize, 0, h, out, outStride);
    return rgb;
}

// Appends one decoded sound frame as interleaved s16.
void AppendSamples(const AVFrame* frame, TAVResample& resample,
                   std::vector<std::int16_t>& samples)
{
    const int channels = frame->ch_layout.nb_channels;
    // Kept as an index because the resize may move the samples. A stereo frame of 1024 samples
    // adds 2048 values.
    const std::size_t at = samples.size();
    samples.resize(at + static_cast<std::size_t>(frame->nb_samples) * channels);
    if (frame->format == AV_SAMPLE_FMT_S16) {
        // This format is interleaved, so data[0] holds all channels, two bytes a value.
        std::memcpy(&samples[at], frame->data[0], static_cast<std::size_t>(frame->nb_samples) * channels * 2);
        return;
    }
    // Rate and layout are the same on both sides and just the sample format changes, so nb_samples
    // is room enough for the output.
    if (!resample) {
        SwrContext* s = nullptr;
        AVChannelLayout layout{};
        Check(av_channel_layout_copy(&layout, &frame->ch_layout), "channel layout");
        const int made = swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                             nullptr);
        // Released before the result is checked, because Check may throw. The resampler is handed
        // to its owner before swr_init for the same reason.
        av_channel_layout_uninit(&layout);
        Check(made, "resampler");
        resample.reset(s);
        Check(swr_init(s), "resampler");
    }
    auto* out = reinterpret_cast<std::uint8_t*>(&samples[at]);
    const int n = swr_convert(resample.get(), &out, frame->nb_samples,
                              const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    Check(n, "resampling");
    // Trims the vector to the samples really delivered, so no zeros stay between frames.
    samples.resize(at + static_cast<std::size_t>(n) * channels);
}

// Takes every frame the decoder has ready.
void Receive(AVCodecContext* codec, AVFrame* frame, const AVStream* stream, TDecodedVideo& video,
             TAVScale& scale, TAVResample& resample)
{
    for (;;) {
        const int got = avcodec_receive_frame(codec, frame);
        // Neither code is a failure: EAGAIN asks for another packet, and EOF says that a flushed
        // decoder is empty.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        Check(got, "decoding");
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            video.Pictures.push_back(PictureToRgb(frame, scale));
            // Stream ticks become milliseconds: with a time base of 1/60, timestamp 3 gives 3 *
            // 1000 / 60 = 50.
            video.PictureTimesMs.push_back(av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 1000}));
            video.ColourSpace = av_color_space_name(frame->colorspace);
        } else {
            AppendSamples(frame, resample, video.Samples);
        }
        av_frame_unref(frame);
    }
}

TDecodedVideo Decode(const std::string& path)
{
    TDecodedVideo video;
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees its context, so the owner takes the pointer after the
    // check.
    Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "opening " + path);
    std::unique_ptr<AVFormatContext, TInputDeleter> input(raw);
    Check(avformat_find_stream_info(raw, nullptr), "stream info");
    TAVCodec videoCodec;
    TAVCodec audioCodec;
    int videoIndex = -1;
    int audioIndex = -1;
    // With several streams of one kind the counters keep the full number, while the last one found
    // supplies the fields and is decoded.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* st = raw->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++video.VideoStreams;
            videoIndex = static_cast<int>(i);
            video.VideoCodec = avcodec_get_name(par->codec_id);
            video.PixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
            video.Width = par->width;
            video.Height = par->height;
            video.RateNum = st->r_frame_rate.num;
            video.RateDen = st->r_frame_rate.den;
            videoCodec = OpenDecoder(st);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++video.AudioStreams;
            audioIndex = static_cast<int>(i);
            video.AudioCodec = avcodec_get_name(par->codec_id);
            video.SampleFormat = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format));
            video.SampleRate = par->sample_rate;
            video.Channels = par->ch_layout.nb_channels;
            audioCodec = OpenDecoder(st);
        }
    }
    TAVPacket packet(av_packet_alloc());
    TAVFrame frame(av_frame_alloc());
    TAVScale scale;
    TAVResample resample;
    while (av_read_frame(raw, packet.get()) >= 0) {
        const int index = packet->stream_index;
        AVCodecContext* codec = index == videoIndex ? videoCodec.get() : index == audioIndex ? audioCodec.get() : nullptr;
        if (codec) {
            // Receive empties the decoder after each packet, so the next send is not refused for
            // want of room.
            Check(avcodec_send_packet(codec, packet.get()), "decoding");
            Receive(codec, frame.get(), raw->streams[index], video, scale, resample);
        }
        av_packet_unref(packet.get());
    }
    for (const auto& [codec, index] : {std::pair{videoCodec.get(), videoIndex}, std::pair{audioCodec.get(), audioIndex}})
        if (codec) {
            // A null packet starts the flush. Decoders may hold pictures back for reordering, and
            // without this step the last ones would be missing.
            Check(avcodec_send_packet(codec, nullptr), "flushing");
            Receive(codec, frame.get(), raw->streams[index], video, scale, resample);
        }
    return video;
}

} // namespace

// Turns an exception into a test failure that names the file, and returns an empty video instead
// of a half-filled one, so the caller's checks still run.
TDecodedVideo DecodeVideo(const std::string& path)
{
    try {
        return Decode(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << path << ": " << e.what();
        return {};
    }
}

std::string FrameChecksums(const std::string& path)
{
    // Standard error joins the pipe, so ffmpeg's own messages appear in the failure text below.
    // With -nostdin it leaves the test's input alone.
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start ffmpeg";
        return {};
    }
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Reads to the end before pclose, which waits for ffmpeg; closing earlier could break its
    // output off.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "ffmpeg -f framemd5 on " << path << ":\n" << text;
    return text;
}
