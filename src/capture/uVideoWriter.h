// uVideoWriter: writes the captured pictures and the song into one video file with
// Debian's FFmpeg libraries (.mp4: H.264 and AAC; .mkv: FFV1 and FLAC), under a
// temporary name beside OUTPUT until it is complete. Depends on uCaptureOptions and
// uOutputFile.
#pragma once

#include "uCaptureOptions.h"
#include "uOutputFile.h"

#include <cstdint>
#include <memory>
#include <string>

// The song's samples as the writer needs them: interleaved signed 16-bit.
struct TSongSamples {
    const std::int16_t* Samples = nullptr;
    std::int64_t Frames = 0;          // sample frames (one sample per channel)
    std::int32_t SampleRate = 44100;
    std::int32_t Channels = 2;
};

class TVideoWriter {
public:
    // Opens a temporary file beside options.Output (same directory, unique name) and sets up the streams;
    // throws ECaptureError naming the path and the reason.
    TVideoWriter(const TCaptureOptions& options, const TSongSamples& song);
    // Frame n (0, 1, 2, ... in order), the whole run's frame options.FirstFrame() + n: Width*Height RGBA
    // pixels, rows bottom-up as glReadPixels returns them, stride Width*4. Also encodes the song (looped
    // from its first sample) up to that frame's end time, from where the whole run's frame n's sound begins
    // (so a part of the run sounds sample for sample as the whole capture does at the same frames).
    // The pixels are copied and encoded on the writer's own thread while the caller draws the next frame;
    // it waits only when a few frames are already queued. An encoding or write failure is thrown by a later
    // call or by Finish.
    void WriteVideoFrame(const std::uint8_t* rgbaBottomUp);
    // Flushes, cuts the sound to exactly the video's length, writes the trailer, fsyncs and renames the
    // temporary file onto Output (replacing an existing file only now). Returns the output's size in bytes.
    std::int64_t Finish();
    // Without Finish, removes the temporary file. Never throws.
    ~TVideoWriter();
    const std::string& TemporaryPath() const;

    TVideoWriter(const TVideoWriter&) = delete;
    TVideoWriter& operator=(const TVideoWriter&) = delete;

private:
    // The FFmpeg objects and the file behind them, kept out of this header.
    struct TState;
    std::unique_ptr<TState> State;
};
