// Tests of the scene wiring: the six layers in order with their arguments, a
// missing picture ending the program where its layer fetches it, and a fresh run
// of the scene after a finished one.
#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uMorvel.h"
#include "uScene.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

class SceneWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        Morvel.Textures = std::make_unique<TTextureRegistry>();
        testing::internal::CaptureStdout();
        std::uint32_t id = 1;
        for (const char* name : {"TEX_BACKGROUND", "TEX_BOAT", "TEX_BOOT", "TEX_SUN", "TEX_WATER"}) {
            TTexture t;
            t.Name = name;
            t.TextureID = id++;
            Morvel.RegisterTexture(name, t);
        }
        testing::internal::GetCapturedStdout();
        Morvel.Atlas.TextureID = 42;
        Morvel.Atlas.Glyphs.SetLength(256);
    }
    TMorvel Morvel;
};

TEST_F(SceneWiring, SixLayersBackToFrontWithTheirArguments)
{
    AddSceneRenderers(Morvel);
    ASSERT_EQ(Morvel.Renderers.size(), 6u);
    for (auto& r : Morvel.Renderers)
        EXPECT_EQ(r->GetScene(), 0);

    auto sky = std::dynamic_pointer_cast<TBackgroundRenderer>(Morvel.Renderers[0]);
    auto sun = std::dynamic_pointer_cast<TSunRenderer>(Morvel.Renderers[1]);
    auto boat = std::dynamic_pointer_cast<TBoatRenderer>(Morvel.Renderers[2]);
    auto water = std::dynamic_pointer_cast<TWaterRenderer>(Morvel.Renderers[3]);
    auto scroller = std::dynamic_pointer_cast<TScrollerRenderer>(Morvel.Renderers[4]);
    auto digits = std::dynamic_pointer_cast<TCharacterRenderer>(Morvel.Renderers[5]);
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
    EXPECT_TRUE(scroller->Atlas.Glyphs.SharesWith(Morvel.Atlas.Glyphs));
    ASSERT_EQ(scroller->Text.size(), 493u);
    EXPECT_EQ(scroller->Text, CodeUnitsToBytes(GreetingText()));
    // Latin-1 letters arrive as their own bytes, the euro sign as "?".
    EXPECT_NE(scroller->Text.find('\xe4'), std::string::npos);
    EXPECT_NE(scroller->Text.find('?'), std::string::npos);

    EXPECT_EQ(digits->Text, "515888220   50664668");
    EXPECT_EQ(digits->Atlas.TextureID, 42);
    EXPECT_EQ(digits->CharIndex, 0);
}

TEST_F(SceneWiring, AMissingPictureEndsWith123WhereItIsFetched)
{
    // A registry without "water": the three layers before it are already added.
    TMorvel partial;
    partial.Textures = std::make_unique<TTextureRegistry>();
    testing::internal::CaptureStdout();
    for (const char* name : {"TEX_BACKGROUND", "TEX_BOAT", "TEX_SUN"})
        partial.RegisterTexture(name, TTexture{});
    try {
        AddSceneRenderers(partial);
        FAIL() << "no halt";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 123);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[uMorvel] invalid GetTexture call: texture \"water\" not found!\n"), std::string::npos);
    EXPECT_EQ(partial.Renderers.size(), 3u);
}

TEST_F(SceneWiring, TheGivenClockAndGeneratorReachEveryLayerThatReadsThem)
{
    // A clock that is nowhere near the monotonic one, and a generator seeded apart
    // from the program's: every layer must read these, not the real ones.
    std::uint64_t now = 123456789012ULL;
    const TMillisecondClock clock = [&now] { return now; };
    TRandom random(77);
    TRandom expected(77);
    AddSceneRenderers(Morvel, clock, random);
    ASSERT_EQ(Morvel.Renderers.size(), 6u);

    auto sun = std::dynamic_pointer_cast<TSunRenderer>(Morvel.Renderers[1]);
    auto boat = std::dynamic_pointer_cast<TBoatRenderer>(Morvel.Renderers[2]);
    auto water = std::dynamic_pointer_cast<TWaterRenderer>(Morvel.Renderers[3]);
    auto digits = std::dynamic_pointer_cast<TCharacterRenderer>(Morvel.Renderers[5]);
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

TEST_F(SceneWiring, AFreshRunStartsInSceneZeroWithTheGreetingStillToScroll)
{
    // The states a finished run leaves behind: the boat advanced the scene, the
    // scroller finished, or both.
    struct TCase {
        std::int32_t Scene;
        bool Finished;
    };
    const TCase cases[] = {{1, false}, {0, true}, {3, true}, {-1, false}};
    for (const TCase& c : cases) {
        CurrentScene = c.Scene;
        ScrollFinished = c.Finished;
        ResetSceneState();
        Morvel.Renderers.clear();
        AddSceneRenderers(Morvel);
        // Every new layer is one the loop draws, and the greeting starts at its start.
        for (auto& r : Morvel.Renderers)
            EXPECT_EQ(r->GetScene(), CurrentScene) << c.Scene << " " << c.Finished;
        auto scroller = std::dynamic_pointer_cast<TScrollerRenderer>(Morvel.Renderers[4]);
        ASSERT_TRUE(scroller);
        EXPECT_EQ(scroller->NextFrame(), std::optional<double>(2160.0)) << c.Scene << " " << c.Finished;
    }
    CurrentScene = 0;
    ScrollFinished = false;
}
