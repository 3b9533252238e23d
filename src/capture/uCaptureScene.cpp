// uCaptureScene: the demo's assets from its executable and its layers drawn on
// virtual time, one frame after the other.
#include "uCaptureScene.h"

#include "uResources.h"
#include "uScene.h"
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
    Morvel.Log = std::move(log);
    {
        const TStartupDirectory startup;
        Morvel.CreateWithoutDevices(startup.Path);
        Morvel.LoadResourcesFrom(*reader);
    }
    Morvel.Resources = std::move(reader);
    CheckCaptureSong(*Morvel.Song);
    // A run of the scene from its start, however many ran before it in this process.
    ResetSceneState();
    AddSceneRenderers(Morvel, [this] { return Clock.Milliseconds(); }, Random);
    CanDiscard = HasOpenGL3();
}

void TCaptureScene::DrawNextFrame(std::int32_t width, std::int32_t height)
{
    Clock.Frame = Drawn;
    // As every turn of the demo's loop begins.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Morvel.FrameStep = Clock.FrameStep();
    Morvel.DrawFrame(width, height);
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
    return SongSamples(*Morvel.Song);
}

std::int64_t TCaptureScene::SampleFrames() const
{
    return SongSampleFrames(*Morvel.Song);
}

std::int32_t TCaptureScene::SampleRate() const
{
    return static_cast<std::int32_t>(Morvel.Song->FmtChunk.SampleRate);
}

std::int32_t TCaptureScene::Channels() const
{
    return Morvel.Song->FmtChunk.NumChannels;
}
