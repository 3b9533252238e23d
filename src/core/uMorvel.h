// uMorvel: the demo controller TMorvel (owns the display, textures, atlas, song,
// playback and renderers; loads the resources and runs the paced main loop), its
// texture registry, and the pure logic of the entry and the loop (banner, device
// argument, frame pacing, exit decision). Depends on every other unit.
#pragma once

#include "uFont.h"
#include "uGLX.h"
#include "uShared.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TALSA;
class TResourceReader;
class TWAV;

// ---- Entry ------------------------------------------------------------------

// The eleven banner lines, in order.
const std::vector<std::string>& BannerLines();

// Sets device to the value after the last "--device" that has one; other
// arguments are ignored; argv[0] is the program's path.
void ParseDeviceArgument(std::string& device, int argc, const char* const* argv);

// Ends the program for an unhandled error: writes the report to standard error
// and gives the exit code 217.
int ReportUnhandledError(std::string_view kind, std::string_view message);

// ---- Texture registry ---------------------------------------------------------

// Raised by TTextureRegistry::Find when no entry has the key.
class ETextureNotFound final : public EMorvelError {
public:
    using EMorvelError::EMorvelError;
    const char* Kind() const noexcept override { return "ETextureNotFound"; }
};

// Textures by key, in the order added; the first entry with a key wins.
class TTextureRegistry {
public:
    void Add(const std::string& key, const TTexture& texture);
    // A copy of the first entry's texture whose key equals key byte for byte.
    TTexture Find(const std::string& key) const;
    std::size_t Count() const { return Entries.size(); }

private:
    std::vector<std::pair<std::string, TTexture>> Entries;
};

// ASCII letters A-Z lower-cased; every other byte unchanged.
std::string LowerAscii(std::string_view s);

// The registry key of a resource name: the first four bytes ("TEX_") dropped,
// then lower-cased.
std::string TextureKey(std::string_view resourceName);

// ---- Frame pacing -------------------------------------------------------------

// The local wall-clock time as a date-time: days since 1899-12-30, read with
// millisecond resolution.
double NowDateTime();

// Whole milliseconds between two date-times, rounded to the nearest.
std::int64_t MilliSecondsBetween(double a, double b);

using TDateTimeClock = std::function<double()>;

// The loop's bookkeeping: when to draw a frame, its time step, when to report.
class TFramePacer {
public:
    // Takes the two readings the loop starts from (last frame, last report).
    explicit TFramePacer(TDateTimeClock clock);
    // True when at least 16 ms passed since the last frame; counts the frame and
    // sets frameStep (seconds) from a fresh reading.
    bool FrameDue(double& frameStep);
    // True when at least a second passed since the last report; hands out the
    // frames counted since then and starts counting anew.
    bool ReportDue(int& frames);
    int Reports() const { return ReportCount; }

    static constexpr std::int64_t MinFrameInterval = 16;
    static constexpr std::int64_t ReportInterval = 1000;
    static constexpr int LastReport = 95;

private:
    TDateTimeClock Clock;
    double LastFrame;
    double LastReportTime;
    int Frames = 0;
    int ReportCount = 0;
};

// The frame-rate report: "%4d fps" and a carriage return.
std::string FpsReport(int frames);

// True when the demo ends: an Escape key press (keycode 9), the window's
// destruction (event type 17), or the last report printed.
bool EndsTheDemo(bool gotEvent, int eventType, unsigned keycode, int reports);

// Updates and draws, in list order, every renderer of the current scene; the
// scene is read again before each renderer, since one may advance it.
void DrawRenderers(IRendererDynArray& renderers, double frameStep);

// ---- The controller -----------------------------------------------------------

class TMorvel;

// The digits that the character layer shows one at a time.
inline constexpr const char* DigitString = "515888220   50664668";

// Creates the six layers back to front (sky, sun, boat, water, greeting,
// digits), each with scene 0, fetching each picture just before its layer, and
// adds each to the controller right after creating it.
void AddSceneRenderers(TMorvel& morvel);

class TMorvel {
public:
    TMorvel();
    ~TMorvel();
    TMorvel(const TMorvel&) = delete;
    TMorvel& operator=(const TMorvel&) = delete;

    // Creates the display (its GL context is current from here on) and the empty
    // registry, and keeps the device name.
    void Create(const std::string& deviceName);
    // Enumerates the executable's resources and hands each to its loader.
    void LoadResources();
    // The same for any reader (tests hand in their own).
    void LoadResourcesFrom(TResourceReader& reader);
    void RegisterTexture(const std::string& name, const TTexture& texture);
    TTexture GetTexture(const std::string& name);
    void AddRenderer(IRendererRef renderer);
    // The main loop; ends the program from inside.
    [[noreturn]] void Run();
    void RenderFrame();

    std::unique_ptr<TMrvlDisplay> Display;
    std::unique_ptr<TTextureRegistry> Textures;
    TTextureAtlas Atlas;
    std::unique_ptr<TWAV> Song;
    std::string DeviceName;
    std::unique_ptr<TALSA> Audio;
    double FrameStep = 0.0;
    IRendererDynArray Renderers;
    bool Initialized = false;
    // The executable's resources: the reader keeps the file open until the end.
    std::unique_ptr<TResourceReader> Resources;
    // The wall clock of the frame pacing.
    TDateTimeClock Clock = NowDateTime;
};
