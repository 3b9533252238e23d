// uVideoWriter: writes the captured pictures and the song into one video file with
// Debian's FFmpeg libraries (.mp4: H.264 and AAC; .mkv: FFV1 and FLAC), under a
// temporary name beside OUTPUT until it is complete; or pictures encoded already
// (a join's parts', the workers' segments), muxed exactly as the pictures it
// encodes. Depends on uCaptureOptions, uCapturePart, uSegmentEncoder and uOutputFile.
#pragma once

#include "uCaptureOptions.h"
#include "uOutputFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The song's samples as the writer needs them: interleaved signed 16-bit.
struct TSongSamples {
    const std::int16_t* Samples = nullptr;
    std::int64_t Frames = 0;          // sample frames (one sample per channel)
    std::int32_t SampleRate = 44100;
    std::int32_t Channels = 2;
};

// Pictures encoded already with the settings of the writer's own segment encoder
// (uSegmentEncoder), for it to mux: those that the parts of a capture hold, with
// their codec header (FFmpeg's extradata) as the parts' files carry it, or the
// capture's workers' segments, with none: the encoder's own.
struct TEncodedPictures {
    std::optional<std::vector<std::uint8_t>> Header;
};

// One encoded picture as a part holds it, its times counted in frames from the
// writer's first frame.
struct TEncodedPicture {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    bool Key = false;
    std::int64_t Pts = 0;   // the frame it shows
    std::int64_t Dts = 0;   // when it is decoded (earlier than Pts with reordered frames)
};

class TVideoWriter {
public:
    // Opens a temporary file beside options.Output (same directory, unique name) and sets up the streams;
    // throws ECaptureError naming the path and the reason. A part (options.Part) carries its tags
    // (uCapturePart) in the file's metadata.
    TVideoWriter(const TCaptureOptions& options, const TSongSamples& song);
    // The same for pictures encoded already (WriteEncodedPicture only). The video encoder is opened all the
    // same, unused, so that the stream's parameters are those a capture writes; only its header is theirs.
    TVideoWriter(const TCaptureOptions& options, const TSongSamples& song, const TEncodedPictures& encoded);
    // Frame n (0, 1, 2, ... in order), the whole run's frame options.FirstFrame() + n: Width*Height RGBA
    // pixels, rows bottom-up as glReadPixels returns them, stride Width*4. Also encodes the song (looped
    // from its first sample) up to that frame's end time, from where the whole run's frame n's sound begins
    // (so a part of the run sounds sample for sample as the whole capture does at the same frames).
    // Each segment of the run (uCaptureOptions' SegmentFrames) is encoded by a fresh encoder of its own.
    // The pixels are copied and encoded on the writer's own thread while the caller draws the next frame;
    // it waits only when a few frames are already queued. An encoding or write failure is thrown by a later
    // call or by Finish.
    void WriteVideoFrame(const std::uint8_t* rgbaBottomUp);
    // For encoded pictures, in decoding order: muxes the next picture as the capture muxes the
    // one it encodes, with the picture's times, lasting one frame, then the song up to the end of as
    // many frames as pictures are written, as WriteVideoFrame does. On the caller's thread.
    void WriteEncodedPicture(const TEncodedPicture& picture);
    // Flushes, cuts the sound to exactly the video's length, writes the trailer, fsyncs and renames the
    // temporary file onto Output (replacing an existing file only now). Returns the output's size in bytes.
    std::int64_t Finish();
    // Without Finish, removes the temporary file. Never throws.
    ~TVideoWriter();
    const std::string& TemporaryPath() const;

    TVideoWriter(const TVideoWriter&) = delete;
    TVideoWriter& operator=(const TVideoWriter&) = delete;

private:
    // Sets up the file and its streams; encoded: the pictures' header, or none for drawn pictures.
    void Open(const TCaptureOptions& options, const TSongSamples& song, const TEncodedPictures* encoded);
    // The FFmpeg objects and the file behind them, kept out of this header.
    struct TState;
    std::unique_ptr<TState> State;
};
