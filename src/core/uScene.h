// uScene: one run of the demo's scene, with no device: the resources it was
// loaded from, the textures by name, the font atlas, the song in memory, the six
// layers with their arguments, and one frame. The one place that names the
// concrete layers; a front end (the demo's window, the capture's offscreen
// context) brings a current GL context and draws the scene's frames.
// Depends on uShared, uGL, uFont, uTextureRegistry, uResources, uBMP, uWAV,
// uGreeting, the six renderer units and OpenGL.
#pragma once

#include "uFont.h"
#include "uGL.h"
#include "uShared.h"
#include "uTextureRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TResourceReader;
class TWAV;

// The digits that the character layer shows one at a time.
inline constexpr const char* DigitString = "515888220   50664668";

// Called once the song is in memory, before the pictures are loaded: the demo
// opens its sound device there, so the device's lines come between the song's and
// the pictures' and a device that refuses ends the start-up before any upload.
using TSongLoaded = std::function<void(const TWAV& song)>;

// Updates and draws, in list order, every renderer of the current scene; the
// current scene is read again before each renderer, since one may advance it.
void DrawRenderers(IRendererDynArray& renderers, const std::int32_t& currentScene, double frameStep);

// A scene is a run of its own: everything its layers share lives here, not in
// the program, so any number of scenes in one process are independent and a new
// run is a new scene.
class TScene {
public:
    // An empty scene: no resources, no textures, no layers (tests fill one by hand).
    TScene();
    // One run of the demo's scene, with a GL context current on this thread: every
    // resource of the reader handed to its loader (LoadResourcesFrom), then the six
    // layers on the given millisecond clock (AddSceneRenderers). The reader, and
    // with it the file, is kept for as long as the scene lives.
    TScene(std::unique_ptr<TResourceReader> reader, const TLoadingContext& context, const TMillisecondClock& clock,
           const TSongLoaded& songLoaded = {});
    ~TScene();
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    // Hands each resource to its loader, in the reader's order: the font to the
    // atlas, the song to the WAV loader (then songLoaded, when given), each picture
    // to the registry. Whatever a loader refuses leaves as its refusal
    // (ELoadError, see RunLoader), a reader without a song among them (the "no
    // song loaded" check); what songLoaded raises passes as it is.
    void LoadResourcesFrom(TResourceReader& reader, const TLoadingContext& context,
                           const TSongLoaded& songLoaded = {});
    // Registers the picture under its key (the name without "TEX_", lower-cased)
    // and logs it.
    void RegisterTexture(const std::string& name, const TTexture& texture);
    // The picture registered under the name, in any case; a missing one is refused
    // with its line and exit code 123 (ELoadError).
    TTexture GetTexture(const std::string& name);
    void AddRenderer(IRendererRef renderer);
    // Draws one frame into the current framebuffer over a viewport of the given
    // size at its lower-left corner: the projection reset to identity, the clear,
    // then the renderers of the current scene, each updated by frameStep seconds
    // and drawn.
    void DrawFrame(std::int32_t width, std::int32_t height, double frameStep);

    // The executable's resources: the reader keeps the file open.
    std::unique_ptr<TResourceReader> Resources;
    TTextureRegistry Textures;
    TTextureAtlas Atlas;
    std::unique_ptr<TWAV> Song;
    IRendererDynArray Renderers;
    // Only renderers of this scene number are updated and drawn; 0 when the run
    // starts, and the boat's limit check may advance it.
    std::int32_t CurrentScene = 0;
    // Whether the greeting has scrolled off the screen; shared by the scene's
    // scrollers.
    bool ScrollFinished = false;
    // The digits' generator, seeded as every run's.
    TRandom Random;
    // Where the registry's lines go: the loading context's sink.
    TLogSink Log = LogLine;
};

// Creates the six layers back to front (sky, sun, boat, water, greeting,
// digits), each with scene 0, fetching each picture just before its layer, and
// adds each to the scene right after creating it. The clock is the one
// millisecond clock of the sun, boat and water; the boat, the greeting and the
// digits share the scene's current scene, end of the scroll and generator.
void AddSceneRenderers(TScene& scene, const TMillisecondClock& clock);
