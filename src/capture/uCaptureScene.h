// uCaptureScene: the demo's scene on virtual time for the capture: the assets
// read from the demo's own executable (no second copy ships), the six layers on
// a clock that advances exactly 1/N s per frame and a fresh generator with the
// demo's seed, and each frame drawn into the current framebuffer.
// Depends on uDemoAssets, uScene (resource dispatch, the layers, the frame) and uShared.
#pragma once

#include "uDemoAssets.h"
#include "uScene.h"
#include "uShared.h"

#include <cstdint>
#include <memory>
#include <string>

// Virtual time at N frames a second. Frame n (0, 1, 2, ...) is what the demo
// shows n/N s after its first frame: while it is drawn the millisecond clock
// reads the whole milliseconds of n/N s (rounded down; the first frame reads 0,
// the clock's origin being arbitrary in the demo too), the frame step is exactly
// 1/N s, and every layer has had n + 1 calls of Update(1/N) (the one of frame n
// included, so the digits' timer reads (n + 1)/N s) and n calls of Draw before it.
class TVirtualClock {
public:
    explicit TVirtualClock(std::int32_t fps) : Fps(fps) {}
    // The millisecond clock's reading during frame n.
    static std::uint64_t Milliseconds(std::int64_t frame, std::int32_t fps);
    // The reading during the current frame.
    std::uint64_t Milliseconds() const { return Milliseconds(Frame, Fps); }
    // The frame step in seconds: 1/N.
    double FrameStep() const { return 1.0 / Fps; }
    // The frame being drawn.
    std::int64_t Frame = 0;
    std::int32_t Fps;
};

class TCaptureScene {
public:
    // With the caller's GL context current: reads the resources of the demo's
    // executable at demoPath, loads them as the demo does but opens no sound device
    // (its start-up files go to a private directory, removed again), and builds the
    // six layers on a virtual clock of fps frames a second: a scene of its own,
    // with a fresh generator seeded as the demo's. The loaders' lines go to log.
    // Whatever stops the assets from loading leaves as a refusal (ELoadError): a
    // missing file or one without resources, and the loaders' own refusals with
    // their lines.
    TCaptureScene(const std::string& demoPath, std::int32_t fps, TLogSink log);
    TCaptureScene(const TCaptureScene&) = delete;
    TCaptureScene& operator=(const TCaptureScene&) = delete;

    // Draws the next frame (FramesDrawn()) over a viewport of width x height into
    // the current framebuffer, as the demo's loop turn that draws a frame does.
    void DrawNextFrame(std::int32_t width, std::int32_t height);
    // Steps over the next frame, as a capture that starts later in the run does with
    // the frames before its first: every layer moves exactly as in DrawNextFrame
    // (the same calls in the same order, since some layers move while they draw),
    // but the GL rasterises nothing where it can (OpenGL 3.0's rasterizer discard;
    // an older GL draws the frame in full, to be drawn over).
    void StepNextFrame(std::int32_t width, std::int32_t height);
    std::int64_t FramesDrawn() const { return Drawn; }

    // The song's samples, interleaved signed 16-bit, and their format.
    const std::int16_t* Samples() const;
    std::int64_t SampleFrames() const;
    std::int32_t SampleRate() const;
    std::int32_t Channels() const;

    TVirtualClock Clock;
    // A run of the scene of its own: any number of these in one process are
    // independent.
    std::unique_ptr<TScene> Scene;

private:
    std::int64_t Drawn = 0;
    bool CanDiscard = false; // the context has rasterizer discard
};
