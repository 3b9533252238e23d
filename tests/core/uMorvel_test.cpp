// Tests of the controller without X or a sound card: the registry's front door,
// the per-frame renderer dispatch and the controller's two consistency checks.
#include "uMorvel.h"
#include "uResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class RegistryFront : public ::testing::Test {
protected:
    void SetUp() override { Morvel.Textures = std::make_unique<TTextureRegistry>(); }
    TTexture Texture(const char* name, std::uint32_t id)
    {
        TTexture t;
        t.Name = name;
        t.TextureID = id;
        return t;
    }
    TMorvel Morvel;
};

TEST_F(RegistryFront, RegistersUnderTheKeyAndFindsInAnyCase)
{
    testing::internal::CaptureStdout();
    Morvel.RegisterTexture("TEX_BOAT", Texture("TEX_BOAT", 7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[uMorvel] registered texture: boat\n");
    for (const char* name : {"boat", "Boat", "BOAT"}) {
        const TTexture t = Morvel.GetTexture(name);
        EXPECT_EQ(t.TextureID, 7u);
        EXPECT_EQ(t.Name, "TEX_BOAT");
    }
}

TEST_F(RegistryFront, FirstOfTwoEqualKeysWinsAndEmptyKeyWorks)
{
    testing::internal::CaptureStdout();
    Morvel.RegisterTexture("TEX_SUN", Texture("TEX_SUN", 1));
    Morvel.RegisterTexture("XYZ_SUN", Texture("XYZ_SUN", 2));
    Morvel.RegisterTexture("TEX_", Texture("TEX_", 3));
    Morvel.RegisterTexture("TEX_\xe4", Texture("high", 4));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Morvel.Textures->Count(), 4u);
    EXPECT_EQ(Morvel.GetTexture("sun").TextureID, 1u);
    EXPECT_EQ(Morvel.GetTexture("").TextureID, 3u);
    EXPECT_EQ(Morvel.GetTexture("\xe4").TextureID, 4u);
}

TEST_F(RegistryFront, MissingNameEndsWith123AndTheLowerCasedName)
{
    testing::internal::CaptureStdout();
    Morvel.RegisterTexture("TEX_BOAT", Texture("TEX_BOAT", 7));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    try {
        Morvel.GetTexture("Sails");
        FAIL() << "no halt";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 123);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[uMorvel] invalid GetTexture call: texture \"sails\" not found!\n");
}

namespace {

// A renderer that records what the frame asked of it.
class TRecordingRenderer final : public IRenderer {
public:
    TRecordingRenderer(std::int32_t scene, std::string name, std::vector<std::string>& log, bool advances = false)
        : Scene(scene), Name(std::move(name)), Log(log), Advances(advances)
    {
    }
    void Draw() override
    {
        Log.push_back(Name + ".Draw");
        if (Advances)
            ++CurrentScene;
    }
    void Update(double dt) override { Log.push_back(Name + ".Update(" + std::to_string(dt).substr(0, 5) + ")"); }
    std::int32_t GetScene() override { return Scene; }

private:
    std::int32_t Scene;
    std::string Name;
    std::vector<std::string>& Log;
    bool Advances;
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
    CurrentScene = 0;
    DrawRenderers(list, 0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Update(0.016)", "a.Draw", "c.Update(0.016)", "c.Draw"}));
    log.clear();
    CurrentScene = 1;
    DrawRenderers(list, 0.04);
    EXPECT_EQ(log, (std::vector<std::string>{"b.Update(0.040)", "b.Draw"}));
    CurrentScene = 0;
}

TEST(DrawRenderers, AnAdvancedSceneAppliesToTheRenderersAfter)
{
    std::vector<std::string> log;
    IRendererDynArray list = {
        std::make_shared<TRecordingRenderer>(0, "sky", log),
        std::make_shared<TRecordingRenderer>(0, "boat", log, true),
        std::make_shared<TRecordingRenderer>(0, "water", log),
        std::make_shared<TRecordingRenderer>(1, "next", log),
    };
    CurrentScene = 0;
    DrawRenderers(list, 0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"sky.Update(0.016)", "sky.Draw", "boat.Update(0.016)", "boat.Draw",
                                             "next.Update(0.016)", "next.Draw"}));
    EXPECT_EQ(CurrentScene, 1);
    CurrentScene = 0;
    IRendererDynArray empty;
    EXPECT_NO_THROW(DrawRenderers(empty, 0.016));
}

TEST(Controller, AnExecutableWithoutResourcesEndsWithNoSongLoaded)
{
    // The test program carries no resource section: the catalogue is empty.
    TResourceReader reader = TResourceReader::OpenSelf();
    EXPECT_EQ(reader.Count(), 0u);
    TMorvel morvel;
    morvel.Textures = std::make_unique<TTextureRegistry>();
    try {
        morvel.LoadResourcesFrom(reader);
        FAIL() << "no error raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "no song loaded (uMorvel, line 146)");
    }
    EXPECT_FALSE(morvel.Initialized);
}

TEST(Controller, RunBeforeLoadingIsAFailedCheck)
{
    TMorvel morvel;
    try {
        morvel.Run();
        FAIL() << "no error raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "m\xc3\xb6rvel not initialized (uMorvel, line 167)");
    }
}
