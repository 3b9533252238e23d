// uCaptureScene: the demo's assets from its executable and its layers drawn on
// virtual time, one frame after the other.
#include "uCaptureScene.h"

#include "uFiles.h"
#include "uResources.h"
#include "uScene.h"
#include "uWAV.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// The song as the capture needs it: 16-bit samples (the WAV loader keeps other
// sample sizes too, which the capture cannot store as they are).
constexpr std::uint16_t SampleBits = 16;

// The reader of the demo's resources, or a one-line error naming the file.
TResourceReader OpenDemo(const std::string& demoPath)
{
    if (access(demoPath.c_str(), R_OK) != 0)
        throw ECaptureSceneError("cannot read the demo's executable " + demoPath + ": " + std::strerror(errno));
    try {
        TResourceReader reader = TResourceReader::Open(demoPath);
        if (reader.Count() == 0)
            throw ECaptureSceneError("the demo's executable " + demoPath + " carries no resources");
        return reader;
    } catch (const EMorvelError& e) {
        throw ECaptureSceneError("cannot read the resources of " + demoPath + ": " + e.what());
    }
}

// A private directory for the loaders' start-up files, removed when it goes, and
// by the interrupt handlers while it exists.
class TPrivateDirectory {
public:
    TPrivateDirectory()
    {
        std::string failures;
        Path = MakeRecordedPrivateDirectory(PrivateDirectoryBases(), failures, Slot);
        if (Path.empty())
            throw ECaptureSceneError("cannot make a private directory for the start-up files: " + failures);
    }
    ~TPrivateDirectory() { RemoveRecordedDirectory(Path, Slot); }
    TPrivateDirectory(const TPrivateDirectory&) = delete;
    TPrivateDirectory& operator=(const TPrivateDirectory&) = delete;
    std::string Path;

private:
    int Slot = -1;
};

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

std::string DemoExecutablePath()
{
    return DirectoryOf(ExecutablePath()) + DemoExecutableName;
}

TCaptureScene::TCaptureScene(const std::string& demoPath, std::int32_t fps) : Clock(fps)
{
    auto reader = std::make_unique<TResourceReader>(OpenDemo(demoPath));
    {
        const TPrivateDirectory startup;
        Morvel.CreateWithoutDevices(startup.Path);
        Morvel.LoadResourcesFrom(*reader);
    }
    Morvel.Resources = std::move(reader);
    const TFmtChunk& format = Morvel.Song->FmtChunk;
    if (format.BitsPerSample != SampleBits || format.NumChannels == 0)
        throw ECaptureSceneError("the demo's song has " + std::to_string(format.BitsPerSample) + "-bit samples in " +
                                 std::to_string(format.NumChannels) + " channels; the capture takes 16-bit samples");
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
    // The samples follow the song's 44-byte header: two-byte aligned.
    return reinterpret_cast<const std::int16_t*>(Morvel.Song->Data.Data());
}

std::int64_t TCaptureScene::SampleFrames() const
{
    return static_cast<std::int64_t>(Morvel.Song->Data.Length() / (std::size_t{2} * Morvel.Song->FmtChunk.NumChannels));
}

std::int32_t TCaptureScene::SampleRate() const
{
    return static_cast<std::int32_t>(Morvel.Song->FmtChunk.SampleRate);
}

std::int32_t TCaptureScene::Channels() const
{
    return Morvel.Song->FmtChunk.NumChannels;
}
