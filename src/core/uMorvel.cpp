// uMorvel: the controller: resource dispatch, the main loop and the frame.
#include "uMorvel.h"

#include "uALSA.h"
#include "uBMP.h"
#include "uFiles.h"
#include "uResources.h"
#include "uWAV.h"
#include "uWindowIdentity.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdint>

namespace {

// Assertions of this unit, with the line numbers their messages carry.
constexpr const char* UnitName = "uMorvel";
constexpr int NoSongLine = 146;
constexpr int SongFormatLine = 143;
constexpr int NotInitializedLine = 167;

constexpr std::int32_t FontSize = 180;
constexpr int SampleFormatS16LE = 2;

} // namespace

void DrawRenderers(IRendererDynArray& renderers, double frameStep)
{
    for (auto& renderer : renderers) {
        if (renderer->GetScene() != CurrentScene)
            continue;
        renderer->Update(frameStep);
        renderer->Draw();
    }
}

// ---- The controller -----------------------------------------------------------

TMorvel::TMorvel() = default;
TMorvel::~TMorvel() = default;

void TMorvel::Create(const std::string& deviceName)
{
    Display = std::make_unique<TMrvlDisplay>();
    Display->Create();
    Textures = std::make_unique<TTextureRegistry>();
    DeviceName = ShortString(deviceName);
}

void TMorvel::CreateWithoutDevices(const std::string& startupDirectory)
{
    Textures = std::make_unique<TTextureRegistry>();
    OpensSoundDevice = false;
    StartupDirectory = startupDirectory;
}

void TMorvel::LoadResources()
{
    Resources = std::make_unique<TResourceReader>(TResourceReader::OpenSelf());
    LoadResourcesFrom(*Resources);
}

void TMorvel::LoadResourcesFrom(TResourceReader& reader)
{
    const std::string startupDirectory = StartupDirectory.empty() ? StartupFileDirectory() : StartupDirectory;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string name = ShortString(resource.Name());
        Log("[uMorvel] INFO: found resource \"" + name + "\"");
        if (name == "FONT") {
            Atlas = GenerateTextureAtlasBMP(resource, FontSize, startupDirectory, Log);
        } else if (name == "SONG") {
            Song = std::make_unique<TWAV>();
            Song->LoadFromResourceLazinessHack(resource, startupDirectory, Log);
            // No device plays a song without a channel or a rate: the song is at
            // fault, not the device that would refuse it (exit code 110).
            Assert(Song->FmtChunk.NumChannels > 0 && Song->FmtChunk.SampleRate > 0,
                   "the song has no channel or no sample rate", UnitName, SongFormatLine);
            if (!OpensSoundDevice)
                continue;
            TALSAConfig config;
            config.Device = DeviceName;
            config.SampleRate = static_cast<std::int32_t>(Song->FmtChunk.SampleRate);
            config.Channels = Song->FmtChunk.NumChannels;
            config.SampleFormat = static_cast<snd_pcm_format_t>(SampleFormatS16LE);
            Audio = std::make_unique<TALSA>(config);
        } else if (name.rfind("TEX_", 0) == 0) {
            const TTexture texture = LoadTexture(resource, Log);
            RegisterTexture(name, texture);
        }
    }
    // Without a sound device the song alone is what must have been loaded.
    Assert(OpensSoundDevice ? Audio != nullptr : Song != nullptr, "no song loaded", UnitName, NoSongLine);
    Initialized = true;
}

void TMorvel::RegisterTexture(const std::string& name, const TTexture& texture)
{
    const std::string key = TextureKey(ShortString(name));
    Textures->Add(key, texture);
    Log("[uMorvel] registered texture: " + key);
}

TTexture TMorvel::GetTexture(const std::string& name)
{
    const std::string key = LowerAscii(ShortString(name));
    try {
        return Textures->Find(key);
    } catch (const ETextureNotFound&) {
        Log("[uMorvel] invalid GetTexture call: texture \"" + key + "\" not found!");
        Halt(ExitCode::MissingTexture);
    }
}

void TMorvel::AddRenderer(IRendererRef renderer)
{
    Renderers.push_back(std::move(renderer));
}

void TMorvel::Run()
{
    Assert(Initialized, "m\xc3\xb6rvel not initialized", UnitName, NotInitializedLine);
    TFramePacer pacer(Clock);
    // The window's icon is the sun's star: set before the window is mapped, so the
    // window manager has it when it first shows the window.
    if (Textures && Textures->Contains("sun"))
        Display->SetIcon(WindowIconItems(Textures->Find("sun")));
    Display->Show();
    Audio->PlayBuffer(Song->Data, true);

    // Between turns the loop rests until the next frame or report is due or the
    // window has an event, instead of reading the clock and the queue over and
    // over: the pictures, reports and endings are those of a loop that never
    // stops, and the processor is left to the drawing and the X server.
    const std::function<void(std::int64_t)> rest =
        Rest ? Rest : [this](std::int64_t nanoseconds) { Display->WaitForEvent(nanoseconds); };
    for (;;) {
        if (pacer.FrameDue(FrameStep)) {
            // Each layer finds the projection identity; reset once a frame.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            RenderFrame();
        }
        int frames = 0;
        if (pacer.ReportDue(frames))
            LogFlush(FpsReport(frames));
        if (EndsTheDemo(Display->PollEvent(), pacer.Reports()))
            Halt(ExitCode::Normal);
        const std::int64_t nanoseconds = pacer.RestBeforeNextTurn();
        if (nanoseconds > 0)
            rest(nanoseconds);
    }
}

void TMorvel::RenderFrame()
{
    Display->RefreshSize();
    DrawFrame(Display->Width, Display->Height);
    glXSwapBuffers(static_cast<::Display*>(Display->XDisplay), Display->Window);
}

void TMorvel::DrawFrame(std::int32_t width, std::int32_t height)
{
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawRenderers(Renderers, FrameStep);
}
