// uCaptureScene: the demo's assets from its executable and its layers drawn on
// virtual time, one frame after the other.
#include "uCaptureScene.h"

#include "uResources.h"
#include "uWAV.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Whether the current context's OpenGL is 3.0 or newer ("major.minor..." opens
// its version string, for the compatibility profile too).
bool HasOpenGL3()
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && std::atoi(version) >= 3;
}

} // namespace

std::uint64_t TVirtualClock::Milliseconds(std::int64_t frame, std::int32_t fps)
{
    // Whole milliseconds in integers: no rounding drift over a long capture.
    return static_cast<std::uint64_t>(frame) * 1000U / static_cast<std::uint64_t>(fps);
}

TCaptureScene::TCaptureScene(const std::string& demoPath, std::int32_t fps, TLogSink log) : Clock(fps)
{
    auto reader = std::make_unique<TResourceReader>(OpenDemoResources(demoPath));
    {
        // Loaded as the demo loads it, with no sound device.
        const TStartupDirectory startup;
        Scene = std::make_unique<TScene>(std::move(reader), TLoadingContext(std::move(log), startup.Path),
                                         [this] { return Clock.Milliseconds(); });
    }
    CheckCaptureSong(*Scene->Song);
    CanDiscard = HasOpenGL3();
}

void TCaptureScene::DrawNextFrame(std::int32_t width, std::int32_t height)
{
    Clock.Frame = Drawn;
    Scene->DrawFrame(width, height, Clock.FrameStep());
    ++Drawn;
}

void TCaptureScene::StepNextFrame(std::int32_t width, std::int32_t height)
{
    if (CanDiscard)
        glEnable(GL_RASTERIZER_DISCARD);
    DrawNextFrame(width, height);
    if (CanDiscard)
        glDisable(GL_RASTERIZER_DISCARD);
}

const std::int16_t* TCaptureScene::Samples() const
{
    return SongSamples(*Scene->Song);
}

std::int64_t TCaptureScene::SampleFrames() const
{
    return SongSampleFrames(*Scene->Song);
}

std::int32_t TCaptureScene::SampleRate() const
{
    return static_cast<std::int32_t>(Scene->Song->FmtChunk.SampleRate);
}

std::int32_t TCaptureScene::Channels() const
{
    return Scene->Song->FmtChunk.NumChannels;
}
