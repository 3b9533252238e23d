// uMorvel: the demo controller TMorvel: owns the display, textures, atlas, song,
// playback and renderers; loads the resources, runs the paced main loop and draws
// each frame through IRenderer. Depends on uGLX, uShared, uFont, uTextureRegistry,
// uPacing, uResources, uBMP, uWAV and uALSA; it names no concrete layer.
#pragma once

#include "uFont.h"
#include "uGLX.h"
#include "uPacing.h"
#include "uShared.h"
#include "uTextureRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TALSA;
class TResourceReader;
class TWAV;

// Updates and draws, in list order, every renderer of the current scene; the
// scene is read again before each renderer, since one may advance it.
void DrawRenderers(IRendererDynArray& renderers, double frameStep);

class TMorvel {
public:
    TMorvel();
    ~TMorvel();
    TMorvel(const TMorvel&) = delete;
    TMorvel& operator=(const TMorvel&) = delete;

    // Creates the display (its GL context is current from here on) and the empty
    // registry, and keeps the device name.
    void Create(const std::string& deviceName);
    // Creates only the empty registry, for a program that draws offscreen into a
    // GL context of its own (current before loading) and plays nothing: loading
    // then keeps the song but opens no sound device, and the loaders' start-up
    // files go to the given directory (a path ending in "/").
    void CreateWithoutDevices(const std::string& startupDirectory);
    // Enumerates the executable's resources and hands each to its loader.
    void LoadResources();
    // The same for any reader (tests, and the capture with the demo's file, hand
    // in their own): the font to the atlas, the song to the WAV loader (and, with
    // a sound device, to a new player), each picture to the registry.
    void LoadResourcesFrom(TResourceReader& reader);
    void RegisterTexture(const std::string& name, const TTexture& texture);
    TTexture GetTexture(const std::string& name);
    void AddRenderer(IRendererRef renderer);
    // The main loop; ends the program from inside.
    [[noreturn]] void Run();
    // One frame: the window's size, DrawFrame at that size, the buffer swap.
    void RenderFrame();
    // Draws one frame into the back buffer over a viewport of the given size at
    // the window's lower-left corner: clear, then the renderers of the scene.
    void DrawFrame(std::int32_t width, std::int32_t height);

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
    // False after CreateWithoutDevices: the song is loaded, no player made.
    bool OpensSoundDevice = true;
    // Where the loaders write their start-up files; empty: StartupFileDirectory().
    std::string StartupDirectory;
    // Where loading and the texture registry log their lines.
    TLogSink Log = LogLine;
    // The wall clock of the frame pacing.
    TWallClock Clock = LocalWallNanoseconds;
    // How the loop rests between turns: for at most the given nanoseconds, or
    // until the window's connection has an event. Unset: the display's
    // WaitForEvent. Tests put their own here, beside a clock of their own.
    std::function<void(std::int64_t nanoseconds)> Rest;
};
