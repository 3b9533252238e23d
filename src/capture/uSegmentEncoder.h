// uSegmentEncoder: the pictures of one segment of a capture encoded on their own:
// an encoder of the capture's kind from a fresh state (.mp4: libx264, one closed
// group of pictures; .mkv: FFV1, every frame a key frame), its pictures converted
// from bottom-up RGBA by libswscale. Every segment encoded so gives the same bytes
// whichever worker, machine or part encodes it. Depends on uCaptureOptions and
// uAVHandles.
#pragma once

#include "uAVHandles.h"
#include "uCaptureOptions.h"

#include <cstdint>
#include <functional>
#include <vector>

// One encoded picture as the encoder gives it back, its times counted in frames
// from the segment's first frame (its decoding time earlier with reordered frames).
struct TSegmentPicture {
    std::vector<std::uint8_t> Data;
    bool Key = false;
    std::int64_t Pts = 0;
    std::int64_t Dts = 0;
};

// Receives each encoded picture as it comes out of the encoder, in decoding order.
using TSegmentSink = std::function<void(TSegmentPicture&& picture)>;

class TSegmentEncoder {
public:
    // Opens the encoder of options.Kind for pictures of options' size and rate, as
    // a muxer with a global header (both containers have one) wants them; throws
    // ECaptureError naming the encoder and the reason.
    explicit TSegmentEncoder(const TCaptureOptions& options);
    TSegmentEncoder(const TSegmentEncoder&) = delete;
    TSegmentEncoder& operator=(const TSegmentEncoder&) = delete;

    // Frame n of the segment (0, 1, 2, ... in order): Width*Height RGBA pixels,
    // rows bottom-up, stride Width*4; hands what the encoder has ready to sink.
    void Encode(const std::uint8_t* rgbaBottomUp, const TSegmentSink& sink);
    // Ends the segment: hands the pictures the encoder still holds to sink.
    void Finish(const TSegmentSink& sink);

    // The encoder, for a stream's parameters and its header (extradata), which are
    // the same for every segment of one capture.
    const AVCodecContext* Codec() const { return Context.get(); }

private:
    void Send(const AVFrame* frame, const TSegmentSink& sink);

    TCaptureOptions Options;
    TAVCodec Context;
    TAVScale Scale;
    TAVFrame Picture;
    TAVPacket Packet;
    std::int64_t Frames = 0;
};
