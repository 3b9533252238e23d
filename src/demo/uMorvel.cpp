// uMorvel: the controller: the demo's scene on its window and sound device, and
// the paced main loop.
#include "uMorvel.h"

#include "uALSA.h"
#include "uFiles.h"
#include "uGLX.h"
#include "uMemory.h"
#include "uResources.h"
#include "uScene.h"
#include "uWAV.h"
#include "uWindowIdentity.h"

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <cstdint>

namespace {

// Assertions of this unit, with the line numbers their messages carry.
constexpr const char* UnitName = "uMorvel";
constexpr int NotInitializedLine = 167;

constexpr int SampleFormatS16LE = 2;

} // namespace

TMorvel::TMorvel() = default;
TMorvel::~TMorvel() = default;

void TMorvel::Create(const std::string& deviceName)
{
    Display = std::make_unique<TMrvlDisplay>();
    Display->Create();
    DeviceName = ShortString(deviceName);
}

void TMorvel::LoadResources()
{
    // The player is made the moment the song is loaded: its lines come between
    // the song's and the pictures', and a device that refuses ends the start-up
    // before any picture is uploaded.
    const TSongLoaded openPlayer = [this](const TWAV& song) {
        TALSAConfig config;
        config.Device = DeviceName;
        config.SampleRate = static_cast<std::int32_t>(song.FmtChunk.SampleRate);
        config.Channels = song.FmtChunk.NumChannels;
        config.SampleFormat = static_cast<snd_pcm_format_t>(SampleFormatS16LE);
        Audio = std::make_unique<TALSA>(config);
    };
    // The heap keeps big blocks, so the GL driver's texture storage finds its
    // pages made ready (PrepareTextureStorage): the demo's choice for its process.
    KeepBigBlocksInHeap();
    auto reader = std::make_unique<TResourceReader>(TResourceReader::OpenSelf());
    try {
        Scene = std::make_unique<TScene>(std::move(reader), TLoadingContext(LogLine, StartupFileDirectory()),
                                         MonotonicMilliseconds, openPlayer);
    } catch (const ELoadError& refusal) {
        // The refusal's line among the others on standard output, then its code.
        HaltWithRefusal(refusal, LogLine);
    }
    Initialized = true;
}

void TMorvel::Run()
{
    Assert(Initialized, "m\xc3\xb6rvel not initialized", UnitName, NotInitializedLine);
    TFramePacer pacer(Clock);
    // The window's icon is the sun's star: set before the window is mapped, so the
    // window manager has it when it first shows the window.
    if (Scene->Textures.Contains("sun"))
        Display->SetIcon(WindowIconItems(Scene->Textures.Find("sun")));
    Display->Show();
    Audio->PlayBuffer(Scene->Song->Data, true);

    // Between turns the loop rests until the next frame or report is due or the
    // window has an event, instead of reading the clock and the queue over and
    // over: the pictures, reports and endings are those of a loop that never
    // stops, and the processor is left to the drawing and the X server.
    const std::function<void(std::int64_t)> rest =
        Rest ? Rest : [this](std::int64_t nanoseconds) { Display->WaitForEvent(nanoseconds); };
    for (;;) {
        if (pacer.FrameDue(FrameStep))
            RenderFrame();
        int frames = 0;
        if (pacer.ReportDue(frames))
            LogFlush(FpsReport(frames));
        if (EndsTheDemo(LoopEventOf(Display->PollEvent()), pacer.Reports()))
            Halt(ExitCode::Normal);
        const std::int64_t nanoseconds = pacer.RestBeforeNextTurn();
        if (nanoseconds > 0)
            rest(nanoseconds);
    }
}

void TMorvel::RenderFrame()
{
    Display->RefreshSize();
    Scene->DrawFrame(Display->Width, Display->Height, FrameStep);
    glXSwapBuffers(static_cast<::Display*>(Display->XDisplay), Display->Window);
}
