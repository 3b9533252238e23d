// Tests of the scene without X or a sound card: the registry's front door, the
// per-frame renderer dispatch, the check of loading, the six layers in order with
// their arguments, a missing picture ending the program where its layer fetches
// it, and a fresh run of the scene after a finished one.
#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uResources.h"
#include "uScene.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class RegistryFront : public ::testing::Test {
protected:
    TTexture Texture(const char* name, std::uint32_t id)
    {
        TTexture t;
        t.Name = name;
        t.TextureID = id;
        return t;
    }
    TScene Scene;
};

TEST_F(RegistryFront, RegistersUnderTheKeyAndFindsInAnyCase)
{
    testing::internal::CaptureStdout();
    Scene.RegisterTexture("TEX_BOAT", Texture("TEX_BOAT", 7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[uMorvel] registered texture: boat\n");
    for (const char* name : {"boat", "Boat", "BOAT"}) {
        const TTexture t = Scene.GetTexture(name);
        EXPECT_EQ(t.TextureID, 7u);
        EXPECT_EQ(t.Name, "TEX_BOAT");
    }
}

TEST_F(RegistryFront, FirstOfTwoEqualKeysWinsAndEmptyKeyWorks)
{
    testing::internal::CaptureStdout();
    Scene.RegisterTexture("TEX_SUN", Texture("TEX_SUN", 1));
    Scene.RegisterTexture("XYZ_SUN", Texture("XYZ_SUN", 2));
    Scene.RegisterTexture("TEX_", Texture("TEX_", 3));
    Scene.RegisterTexture("TEX_\xe4", Texture("high", 4));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Scene.Textures.Count(), 4u);
    EXPECT_EQ(Scene.GetTexture("sun").TextureID, 1u);
    EXPECT_EQ(Scene.GetTexture("").TextureID, 3u);
    EXPECT_EQ(Scene.GetTexture("\xe4").TextureID, 4u);
}

TEST_F(RegistryFront, MissingNameIsRefusedWith123AndTheLowerCasedName)
{
    testing::internal::CaptureStdout();
    Scene.RegisterTexture("TEX_BOAT", Texture("TEX_BOAT", 7));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    try {
        Scene.GetTexture("Sails");
        ADD_FAILURE() << "no refusal";
    } catch (const ELoadError& refusal) {
        EXPECT_EQ(refusal.ExitCode(), 123);
        EXPECT_STREQ(refusal.what(), "[uMorvel] invalid GetTexture call: texture \"sails\" not found!");
    }
    // The line is the program's to print: the scene prints nothing of it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

namespace {

// A renderer that records what the frame asked of it.
class TRecordingRenderer final : public IRenderer {
public:
    // advances: the current scene that its Draw advances, if any.
    TRecordingRenderer(std::int32_t scene, std::string name, std::vector<std::string>& log,
                       std::int32_t* advances = nullptr)
        : Scene(scene), Name(std::move(name)), Log(log), Advances(advances)
    {
    }
    void Draw() override
    {
        Log.push_back(Name + ".Draw");
        if (Advances)
            ++*Advances;
    }
    void Update(double dt) override { Log.push_back(Name + ".Update(" + std::to_string(dt).substr(0, 5) + ")"); }
    std::int32_t GetScene() override { return Scene; }

private:
    std::int32_t Scene;
    std::string Name;
    std::vector<std::string>& Log;
    std::int32_t* Advances;
};

} // namespace

TEST(DrawRenderers, OnlyTheCurrentSceneInListOrderUpdateBeforeDraw)
{
    std::vector<std::string> log;
    IRendererDynArray list = {
        std::make_shared<TRecordingRenderer>(0, "a", log),
        std::make_shared<TRecordingRenderer>(1, "b", log),
        std::make_shared<TRecordingRenderer>(0, "c", log),
    };
    std::int32_t currentScene = 0;
    DrawRenderers(list, currentScene, 0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Update(0.016)", "a.Draw", "c.Update(0.016)", "c.Draw"}));
    log.clear();
    currentScene = 1;
    DrawRenderers(list, currentScene, 0.04);
    EXPECT_EQ(log, (std::vector<std::string>{"b.Update(0.040)", "b.Draw"}));
}

TEST(DrawRenderers, AnAdvancedSceneAppliesToTheRenderersAfter)
{
    std::vector<std::string> log;
    std::int32_t currentScene = 0;
    IRendererDynArray list = {
        std::make_shared<TRecordingRenderer>(0, "sky", log),
        std::make_shared<TRecordingRenderer>(0, "boat", log, &currentScene),
        std::make_shared<TRecordingRenderer>(0, "water", log),
        std::make_shared<TRecordingRenderer>(1, "next", log),
    };
    DrawRenderers(list, currentScene, 0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"sky.Update(0.016)", "sky.Draw", "boat.Update(0.016)", "boat.Draw",
                                             "next.Update(0.016)", "next.Draw"}));
    EXPECT_EQ(currentScene, 1);
    IRendererDynArray empty;
    EXPECT_NO_THROW(DrawRenderers(empty, currentScene, 0.016));
}

TEST(SceneLoading, AnExecutableWithoutResourcesIsRefusedWithNoSongLoaded)
{
    // The test program carries no resource section: the catalogue is empty.
    TResourceReader reader = TResourceReader::OpenSelf();
    EXPECT_EQ(reader.Count(), 0u);
    TScene scene;
    try {
        scene.LoadResourcesFrom(reader, TLoadingContext(LogLine, ""));
        ADD_FAILURE() << "no error raised";
    } catch (const ELoadError& e) {
        // A failed check: no code of its own, and its kind kept for the report.
        EXPECT_STREQ(e.what(), "no song loaded (uMorvel, line 146)");
        EXPECT_STREQ(e.Kind(), "EAssertionFailed");
        EXPECT_EQ(e.ExitCode(), 217);
    }
    EXPECT_EQ(scene.Song, nullptr);
}

// Registers the five pictures (ids 1 to 5 in the catalogue's order) and an atlas
// of 256 empty glyphs, as loading would.
void FillAsLoaded(TScene& scene)
{
    testing::internal::CaptureStdout();
    std::uint32_t id = 1;
    for (const char* name : {"TEX_BACKGROUND", "TEX_BOAT", "TEX_BOOT", "TEX_SUN", "TEX_WATER"}) {
        TTexture t;
        t.Name = name;
        t.TextureID = id++;
        scene.RegisterTexture(name, t);
    }
    testing::internal::GetCapturedStdout();
    scene.Atlas.TextureID = 42;
    scene.Atlas.Glyphs.SetLength(256);
}

class SceneWiring : public ::testing::Test {
protected:
    void SetUp() override { FillAsLoaded(Scene); }
    TScene Scene;
};

TEST_F(SceneWiring, SixLayersBackToFrontWithTheirArguments)
{
    AddSceneRenderers(Scene, MonotonicMilliseconds);
    ASSERT_EQ(Scene.Renderers.size(), 6u);
    for (auto& r : Scene.Renderers)
        EXPECT_EQ(r->GetScene(), 0);

    auto sky = std::dynamic_pointer_cast<TBackgroundRenderer>(Scene.Renderers[0]);
    auto sun = std::dynamic_pointer_cast<TSunRenderer>(Scene.Renderers[1]);
    auto boat = std::dynamic_pointer_cast<TBoatRenderer>(Scene.Renderers[2]);
    auto water = std::dynamic_pointer_cast<TWaterRenderer>(Scene.Renderers[3]);
    auto scroller = std::dynamic_pointer_cast<TScrollerRenderer>(Scene.Renderers[4]);
    auto digits = std::dynamic_pointer_cast<TCharacterRenderer>(Scene.Renderers[5]);
    ASSERT_TRUE(sky && sun && boat && water && scroller && digits);

    // Textures were registered as background 1, boat 2, boot 3, sun 4, water 5.
    EXPECT_EQ(sky->Texture.TextureID, 1u);
    EXPECT_EQ(sun->Texture.TextureID, 4u);
    EXPECT_EQ(boat->Texture.TextureID, 2u);
    EXPECT_EQ(boat->CounterLimit, 1000000);
    EXPECT_EQ(boat->Position, -400.0);
    EXPECT_EQ(water->Texture.TextureID, 5u);
    EXPECT_EQ(water->Offset, -1.5);

    EXPECT_EQ(scroller->Speed, 1);
    EXPECT_EQ(scroller->Position, 2160);
    EXPECT_EQ(scroller->Atlas.TextureID, 42);
    EXPECT_TRUE(scroller->Atlas.Glyphs.SharesWith(Scene.Atlas.Glyphs));
    ASSERT_EQ(scroller->Text.size(), 493u);
    EXPECT_EQ(scroller->Text, CodeUnitsToBytes(GreetingText()));
    // Latin-1 letters arrive as their own bytes, the euro sign as "?".
    EXPECT_NE(scroller->Text.find('\xe4'), std::string::npos);
    EXPECT_NE(scroller->Text.find('?'), std::string::npos);

    EXPECT_EQ(digits->Text, "515888220   50664668");
    EXPECT_EQ(digits->Atlas.TextureID, 42);
    EXPECT_EQ(digits->CharIndex, 0);
}

TEST_F(SceneWiring, AMissingPictureIsRefusedWith123WhereItIsFetched)
{
    // A registry without "water": the three layers before it are already added.
    TScene partial;
    testing::internal::CaptureStdout();
    for (const char* name : {"TEX_BACKGROUND", "TEX_BOAT", "TEX_SUN"})
        partial.RegisterTexture(name, TTexture{});
    testing::internal::GetCapturedStdout();
    try {
        AddSceneRenderers(partial, MonotonicMilliseconds);
        ADD_FAILURE() << "no refusal";
    } catch (const ELoadError& refusal) {
        EXPECT_EQ(refusal.ExitCode(), 123);
        EXPECT_STREQ(refusal.what(), "[uMorvel] invalid GetTexture call: texture \"water\" not found!");
    }
    EXPECT_EQ(partial.Renderers.size(), 3u);
}

TEST_F(SceneWiring, TheGivenClockAndGeneratorReachEveryLayerThatReadsThem)
{
    // A clock that is nowhere near the monotonic one, and a generator seeded apart
    // from the program's: every layer must read these, not the real ones.
    std::uint64_t now = 123456789012ULL;
    const TMillisecondClock clock = [&now] { return now; };
    Scene.Random = TRandom(77);
    TRandom expected(77);
    AddSceneRenderers(Scene, clock);
    ASSERT_EQ(Scene.Renderers.size(), 6u);

    auto sun = std::dynamic_pointer_cast<TSunRenderer>(Scene.Renderers[1]);
    auto boat = std::dynamic_pointer_cast<TBoatRenderer>(Scene.Renderers[2]);
    auto water = std::dynamic_pointer_cast<TWaterRenderer>(Scene.Renderers[3]);
    auto digits = std::dynamic_pointer_cast<TCharacterRenderer>(Scene.Renderers[5]);
    ASSERT_TRUE(sun && boat && water && digits);
    for (const TMillisecondClock* layerClock : {&sun->Clock, &boat->Clock, &water->Clock}) {
        now = 123456789012ULL;
        EXPECT_EQ((*layerClock)(), 123456789012ULL);
        now += 41; // the layer follows the clock it was given as it moves
        EXPECT_EQ((*layerClock)(), 123456789053ULL);
    }

    // The first position comes from the given generator, x first; so does the next.
    EXPECT_EQ(digits->PosX, expected.Random(CharacterRangeX) + CharacterOffsetX);
    EXPECT_EQ(digits->PosY, expected.Random(CharacterRangeY) + CharacterOffsetY);
    digits->Update(CharacterFirstDelay + 0.5);
    digits->Update(CharacterStep + 0.5);
    EXPECT_EQ(digits->CharIndex, 2);
    EXPECT_EQ(digits->PosX, expected.Random(CharacterRangeX) + CharacterOffsetX);
    EXPECT_EQ(digits->PosY, expected.Random(CharacterRangeY) + CharacterOffsetY);
}

TEST(SceneRun, ANewSceneIsAFreshRunWhateverAnotherLeftBehind)
{
    // The states a finished run leaves behind: the boat advanced the scene, the
    // scroller finished, or both.
    struct TCase {
        std::int32_t Scene;
        bool Finished;
    };
    const TCase cases[] = {{1, false}, {0, true}, {3, true}, {-1, false}};
    for (const TCase& c : cases) {
        TScene finished;
        FillAsLoaded(finished);
        AddSceneRenderers(finished, MonotonicMilliseconds);
        finished.CurrentScene = c.Scene;
        finished.ScrollFinished = c.Finished;
        finished.Random.Random(1000);

        TScene fresh;
        FillAsLoaded(fresh);
        AddSceneRenderers(fresh, MonotonicMilliseconds);
        // Every new layer is one the loop draws, the greeting starts at its start,
        // and the digits take the first numbers of a fresh generator.
        EXPECT_EQ(fresh.CurrentScene, 0);
        for (auto& r : fresh.Renderers)
            EXPECT_EQ(r->GetScene(), fresh.CurrentScene) << c.Scene << " " << c.Finished;
        auto scroller = std::dynamic_pointer_cast<TScrollerRenderer>(fresh.Renderers[4]);
        auto digits = std::dynamic_pointer_cast<TCharacterRenderer>(fresh.Renderers[5]);
        ASSERT_TRUE(scroller && digits);
        EXPECT_EQ(scroller->NextFrame(), std::optional<double>(2160.0)) << c.Scene << " " << c.Finished;
        TRandom demos;
        EXPECT_EQ(digits->PosX, demos.Random(CharacterRangeX) + CharacterOffsetX);
        // The other run keeps what it left: its scroller stays finished.
        auto old = std::dynamic_pointer_cast<TScrollerRenderer>(finished.Renderers[4]);
        ASSERT_TRUE(old);
        EXPECT_EQ(old->NextFrame().has_value(), !c.Finished) << c.Scene << " " << c.Finished;
        EXPECT_EQ(finished.CurrentScene, c.Scene);
    }
}
