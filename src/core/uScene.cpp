// uScene: the scene's resources dispatched to their loaders, the six layers
// created and added in order, and one frame.
#include "uScene.h"

#include "uBackground.h"
#include "uBMP.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uResources.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWAV.h"
#include "uWater.h"

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace {

// The checks of loading, with the source name and line numbers their messages
// have always carried (the controller made them before the scene had a unit of
// its own).
constexpr const char* NoSongUnit = "uMorvel";
constexpr int NoSongLine = 146;
constexpr int SongFormatLine = 143;

constexpr std::int32_t FontSize = 180;

} // namespace

void DrawRenderers(IRendererDynArray& renderers, const std::int32_t& currentScene, double frameStep)
{
    for (auto& renderer : renderers) {
        if (renderer->GetScene() != currentScene)
            continue;
        renderer->Update(frameStep);
        renderer->Draw();
    }
}

TScene::TScene() = default;

TScene::TScene(std::unique_ptr<TResourceReader> reader, const TLoadingContext& context,
               const TMillisecondClock& clock, const TSongLoaded& songLoaded)
    : Resources(std::move(reader))
{
    LoadResourcesFrom(*Resources, context, songLoaded);
    AddSceneRenderers(*this, clock);
}

TScene::~TScene() = default;

void TScene::LoadResourcesFrom(TResourceReader& reader, const TLoadingContext& context,
                               const TSongLoaded& songLoaded)
{
    Log = context.Log;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string name = ShortString(resource.Name());
        Log("[uMorvel] INFO: found resource \"" + name + "\"");
        if (name == "FONT") {
            Atlas = RunLoader([&] { return GenerateTextureAtlasBMP(resource, FontSize, context); });
        } else if (name == "SONG") {
            Song = std::make_unique<TWAV>();
            RunLoader([&] {
                Song->LoadFromResourceLazinessHack(resource, context);
                // No device plays a song without a channel or a rate: the song is
                // at fault, not the device that would refuse it (exit code 110).
                Assert(Song->FmtChunk.NumChannels > 0 && Song->FmtChunk.SampleRate > 0,
                       "the song has no channel or no sample rate", NoSongUnit, SongFormatLine);
            });
            // The device's own refusals are not the song's: outside the loader.
            if (songLoaded)
                songLoaded(*Song);
        } else if (name.rfind("TEX_", 0) == 0) {
            const TTexture texture = RunLoader([&] { return LoadTexture(resource, context); });
            RegisterTexture(name, texture);
        }
    }
    RunLoader([&] { Assert(Song != nullptr, "no song loaded", NoSongUnit, NoSongLine); });
}

void TScene::RegisterTexture(const std::string& name, const TTexture& texture)
{
    const std::string key = TextureKey(ShortString(name));
    Textures.Add(key, texture);
    Log("[uMorvel] registered texture: " + key);
}

TTexture TScene::GetTexture(const std::string& name)
{
    const std::string key = LowerAscii(ShortString(name));
    try {
        return Textures.Find(key);
    } catch (const ETextureNotFound&) {
        throw ELoadError("[uMorvel] invalid GetTexture call: texture \"" + key + "\" not found!",
                         ExitCode::MissingTexture);
    }
}

void TScene::AddRenderer(IRendererRef renderer)
{
    Renderers.push_back(std::move(renderer));
}

void TScene::DrawFrame(std::int32_t width, std::int32_t height, double frameStep)
{
    // Each layer finds the projection identity.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawRenderers(Renderers, CurrentScene, frameStep);
}

void AddSceneRenderers(TScene& scene, const TMillisecondClock& clock)
{
    constexpr std::int64_t BoatCounterLimit = 1000000;
    constexpr double WaterStartOffset = -1.5;
    constexpr std::int64_t ScrollSpeed = 1;

    TTexture texture = scene.GetTexture("background");
    scene.AddRenderer(std::make_shared<TBackgroundRenderer>(0, texture));
    texture = scene.GetTexture("sun");
    scene.AddRenderer(std::make_shared<TSunRenderer>(0, texture, clock));
    texture = scene.GetTexture("boat");
    scene.AddRenderer(std::make_shared<TBoatRenderer>(0, BoatCounterLimit, texture, scene.CurrentScene, clock));
    texture = scene.GetTexture("water");
    scene.AddRenderer(std::make_shared<TWaterRenderer>(0, WaterStartOffset, texture, clock));
    // The greeting reaches the scroller in Latin-1: one byte per code unit.
    scene.AddRenderer(std::make_shared<TScrollerRenderer>(0, CodeUnitsToBytes(GreetingText()), ScrollSpeed,
                                                          scene.Atlas, scene.ScrollFinished));
    scene.AddRenderer(std::make_shared<TCharacterRenderer>(0, DigitString, scene.Atlas, scene.Random));
}
