// uMorvel: the controller, its registry, and the entry's and loop's logic.
#include "uMorvel.h"

#include "uALSA.h"
#include "uBMP.h"
#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uResources.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWAV.h"
#include "uWater.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Assertions of this unit, with the line numbers their messages carry.
constexpr const char* UnitName = "uMorvel";
constexpr int NoSongLine = 146;
constexpr int NotInitializedLine = 167;

constexpr double MillisecondsPerDay = 86400000.0;
// Days from 1899-12-30, the date-time origin, to the Unix epoch.
constexpr double UnixEpochDays = 25569.0;

constexpr std::int32_t FontSize = 180;
constexpr int SampleFormatS16LE = 2;

} // namespace

// ---- Entry ------------------------------------------------------------------

const std::vector<std::string>& BannerLines()
{
    static const std::vector<std::string> lines = {
        "hint: --device <alsa device>",
        "Nalvo Rumo M\xc3\xb6rvel - a snack-bar demo by the M\xc3\xb6rvel crew",
        "  -> https://nalvo-rumo-moervel.example.org",
        "",
        "Greetings and thanks to the libraries this demo stands on:",
        "    FreeType, the free font rasteriser",
        "      -> https://freetype.org",
        "",
        "    ALSA, the Advanced Linux Sound Architecture library",
        "      -> https://www.alsa-project.org",
        "",
    };
    return lines;
}

void ParseDeviceArgument(std::string& device, int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--device" && i + 1 < argc) {
            device = argv[i + 1];
            ++i; // the value is never read as an option
        }
    }
}

int ReportUnhandledError(std::string_view kind, std::string_view message)
{
    std::fflush(stdout);
    const std::string report = UnhandledErrorReport(kind, message);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    return ExitCode::Unhandled;
}

// ---- Texture registry ---------------------------------------------------------

void TTextureRegistry::Add(const std::string& key, const TTexture& texture)
{
    Entries.emplace_back(key, texture);
}

TTexture TTextureRegistry::Find(const std::string& key) const
{
    for (const auto& [entryKey, texture] : Entries)
        if (entryKey == key)
            return texture;
    throw ETextureNotFound("texture \"" + key + "\" not found");
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string TextureKey(std::string_view resourceName)
{
    return LowerAscii(resourceName.size() > 4 ? resourceName.substr(4) : std::string_view());
}

// ---- Frame pacing -------------------------------------------------------------

double NowDateTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const std::int64_t ms = (static_cast<std::int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
    return UnixEpochDays + static_cast<double>(ms) / MillisecondsPerDay;
}

std::int64_t MilliSecondsBetween(double a, double b)
{
    // Date-times are fractions of days, so a whole number of milliseconds may be
    // stored a hair below itself: half a millisecond makes the truncation round.
    return static_cast<std::int64_t>((std::fabs(a - b) + 0.5 / MillisecondsPerDay) * MillisecondsPerDay);
}

TFramePacer::TFramePacer(TDateTimeClock clock) : Clock(std::move(clock))
{
    LastFrame = Clock();
    LastReportTime = Clock();
}

bool TFramePacer::FrameDue(double& frameStep)
{
    if (MilliSecondsBetween(LastFrame, Clock()) < MinFrameInterval)
        return false;
    ++Frames;
    frameStep = static_cast<double>(MilliSecondsBetween(LastFrame, Clock())) / 1000.0;
    LastFrame = Clock();
    return true;
}

bool TFramePacer::ReportDue(int& frames)
{
    if (MilliSecondsBetween(LastReportTime, Clock()) < ReportInterval)
        return false;
    frames = Frames;
    Frames = 0;
    LastReportTime = Clock();
    ++ReportCount;
    return true;
}

std::string FpsReport(int frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4d fps\r", frames);
    return text;
}

bool EndsTheDemo(bool gotEvent, int eventType, unsigned keycode, int reports)
{
    constexpr unsigned EscapeKeycode = 9;
    if (gotEvent && eventType == KeyPress && keycode == EscapeKeycode)
        return true;
    if (gotEvent && eventType == DestroyNotify)
        return true;
    return reports >= TFramePacer::LastReport;
}

void DrawRenderers(IRendererDynArray& renderers, double frameStep)
{
    for (auto& renderer : renderers) {
        if (renderer->GetScene() != CurrentScene)
            continue;
        renderer->Update(frameStep);
        renderer->Draw();
    }
}

// ---- The scene -----------------------------------------------------------------

void AddSceneRenderers(TMorvel& morvel)
{
    constexpr std::int64_t BoatCounterLimit = 1000000;
    constexpr double WaterStartOffset = -1.5;
    constexpr std::int64_t ScrollSpeed = 1;

    TTexture texture = morvel.GetTexture("background");
    morvel.AddRenderer(std::make_shared<TBackgroundRenderer>(0, texture));
    texture = morvel.GetTexture("sun");
    morvel.AddRenderer(std::make_shared<TSunRenderer>(0, texture));
    texture = morvel.GetTexture("boat");
    morvel.AddRenderer(std::make_shared<TBoatRenderer>(0, BoatCounterLimit, texture));
    texture = morvel.GetTexture("water");
    morvel.AddRenderer(std::make_shared<TWaterRenderer>(0, WaterStartOffset, texture));
    // The greeting reaches the scroller in Latin-1: one byte per code unit.
    morvel.AddRenderer(std::make_shared<TScrollerRenderer>(0, CodeUnitsToBytes(GreetingText()), ScrollSpeed, morvel.Atlas));
    morvel.AddRenderer(std::make_shared<TCharacterRenderer>(0, DigitString, morvel.Atlas));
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

void TMorvel::LoadResources()
{
    Resources = std::make_unique<TResourceReader>(TResourceReader::OpenSelf());
    LoadResourcesFrom(*Resources);
}

void TMorvel::LoadResourcesFrom(TResourceReader& reader)
{
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string name = ShortString(resource.Name());
        LogLine("[uMorvel] INFO: found resource \"" + name + "\"");
        if (name == "FONT") {
            Atlas = GenerateTextureAtlasBMP(resource, FontSize);
        } else if (name == "SONG") {
            Song = std::make_unique<TWAV>();
            Song->LoadFromResourceLazinessHack(resource);
            TALSAConfig config;
            config.Device = DeviceName;
            config.SampleRate = static_cast<std::int32_t>(Song->FmtChunk.SampleRate);
            config.Channels = Song->FmtChunk.NumChannels;
            config.SampleFormat = static_cast<snd_pcm_format_t>(SampleFormatS16LE);
            Audio = std::make_unique<TALSA>(config);
        } else if (name.rfind("TEX_", 0) == 0) {
            const TTexture texture = LoadTexture(resource);
            RegisterTexture(name, texture);
        }
    }
    Assert(Audio != nullptr, "no song loaded", UnitName, NoSongLine);
    Initialized = true;
}

void TMorvel::RegisterTexture(const std::string& name, const TTexture& texture)
{
    const std::string key = TextureKey(ShortString(name));
    Textures->Add(key, texture);
    LogLine("[uMorvel] registered texture: " + key);
}

TTexture TMorvel::GetTexture(const std::string& name)
{
    const std::string key = LowerAscii(ShortString(name));
    try {
        return Textures->Find(key);
    } catch (const ETextureNotFound&) {
        LogLine("[uMorvel] invalid GetTexture call: texture \"" + key + "\" not found!");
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
    Display->Show();
    Audio->PlayBuffer(Song->Data, true);

    auto* display = static_cast<::Display*>(Display->XDisplay);
    for (;;) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (pacer.FrameDue(FrameStep))
            RenderFrame();
        int frames = 0;
        if (pacer.ReportDue(frames))
            LogFlush(FpsReport(frames));
        XEvent event{};
        const bool got = XCheckWindowEvent(display, Display->Window, KeyPressMask | StructureNotifyMask, &event);
        const unsigned keycode = got && event.type == KeyPress ? event.xkey.keycode : 0;
        if (EndsTheDemo(got, got ? event.type : 0, keycode, pacer.Reports()))
            Halt(ExitCode::Normal);
    }
}

void TMorvel::RenderFrame()
{
    Display->RefreshSize();
    glViewport(0, 0, Display->Width, Display->Height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawRenderers(Renderers, FrameStep);
    glXSwapBuffers(static_cast<::Display*>(Display->XDisplay), Display->Window);
}
