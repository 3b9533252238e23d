// Tests of the controller's pure logic: the banner, the device argument, the
// registry's key rule, the frame pacing on a fake clock, the exit decision and
// the per-frame renderer dispatch. None of these needs X or a sound card.
#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uGreeting.h"
#include "uMorvel.h"
#include "uResources.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace {

constexpr double MsPerDay = 86400000.0;

// A wall clock that the test moves by hand; every reading may also move it a
// little, as real readings do.
struct TFakeWallClock {
    double StartDays = 46371.75; // an afternoon in December 2026
    std::int64_t Ms = 0;
    std::int64_t StepPerReading = 0;
    double operator()()
    {
        const double now = StartDays + static_cast<double>(Ms) / MsPerDay;
        Ms += StepPerReading;
        return now;
    }
};

} // namespace

TEST(Banner, ElevenLinesWithTheHintFirst)
{
    const auto& lines = BannerLines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "hint: --device <alsa device>");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2].rfind("  -> ", 0), 0u);
    EXPECT_EQ(lines[3], "");
    EXPECT_FALSE(lines[4].empty());
    EXPECT_EQ(lines[5].rfind("    ", 0), 0u);
    EXPECT_NE(lines[5].find("FreeType"), std::string::npos);
    EXPECT_EQ(lines[6].rfind("      -> ", 0), 0u);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8].rfind("    ", 0), 0u);
    EXPECT_NE(lines[8].find("ALSA"), std::string::npos);
    EXPECT_EQ(lines[9].rfind("      -> ", 0), 0u);
    EXPECT_EQ(lines[10], "");
}

TEST(ParseDeviceArgument, Table)
{
    struct Case {
        std::vector<const char*> args;
        std::string expected;
    };
    const std::string longName(300, 'd');
    const std::vector<Case> cases = {
        {{"demo"}, "default"},
        {{"demo", "--device", "hw:1"}, "hw:1"},
        {{"demo", "-x", "--device", "hw:1", "other"}, "hw:1"},
        {{"demo", "--device"}, "default"},
        {{"demo", "--device", "--device"}, "--device"},
        {{"demo", "--device", "--device", "pulse"}, "--device"},
        {{"demo", "--device", "a", "--device", "b"}, "b"},
        {{"demo", "--Device", "hw:1"}, "default"},
        {{"demo", "--device=hw:1"}, "default"},
        {{"--device", "first"}, "first"},
        {{"demo", "--device", longName.c_str()}, longName},
    };
    for (const auto& c : cases) {
        std::string device = "default";
        ParseDeviceArgument(device, static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(device, c.expected) << "with " << c.args.size() << " arguments";
    }
    EXPECT_EQ(ShortString(longName).size(), 255u);
}

TEST(Registry, KeyRule)
{
    struct Case {
        std::string name, key;
    };
    const std::vector<Case> cases = {
        {"TEX_BOAT", "boat"},           {"TEX_BACKGROUND", "background"}, {"TEX_", ""},
        {"TEX", ""},                    {"ABC_MiXeD", "mixed"},           {"TEX_\xc4\xd6Z", "\xc4\xd6z"},
        {"TEX_Water-2", "water-2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextureKey(c.name), c.key) << c.name;
}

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

TEST(Interval, RoundsToTheNearestMillisecond)
{
    struct Case {
        double from, to;
        std::int64_t ms;
    };
    const double d = 46371.123456789;
    const std::vector<Case> cases = {
        {d, d, 0},
        {d, d + 16 / MsPerDay, 16},
        {d + 16 / MsPerDay, d, 16},
        {d, d + 15.4 / MsPerDay, 15},
        {d, d + 15.6 / MsPerDay, 16},
        {d, d + 1000 / MsPerDay, 1000},
        {d, d + 999.6 / MsPerDay, 1000},
        {d, d + 999.4 / MsPerDay, 999},
        {d, d + 1.0, 86400000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MilliSecondsBetween(c.from, c.to), c.ms) << (c.to - c.from) * MsPerDay;
    // A whole number of milliseconds that the day fraction stores a hair low
    // still counts whole: every step from this origin lands exactly.
    for (int ms = 0; ms < 2000; ++ms)
        ASSERT_EQ(MilliSecondsBetween(d, d + ms / MsPerDay), ms);
}

TEST(Interval, NowIsTheLocalDateTimeInDays)
{
    const double now = NowDateTime();
    EXPECT_GT(now, 46000.0); // after 2025-12-08
    EXPECT_LT(now, 60000.0);
}

TEST(Pacer, FirstFrameAfterSixteenMilliseconds)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    for (int ms = 0; ms < 16; ++ms) {
        clock.Ms = ms;
        EXPECT_FALSE(pacer.FrameDue(step)) << ms;
    }
    clock.Ms = 16;
    EXPECT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.016);
    // Right after a frame the next one waits its 16 ms again.
    EXPECT_FALSE(pacer.FrameDue(step));
}

TEST(Pacer, SlowFrameGivesItsStepAndNoCatchUp)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    clock.Ms = 16;
    ASSERT_TRUE(pacer.FrameDue(step));
    clock.Ms += 40; // the frame took 40 ms to draw
    ASSERT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.040);
    EXPECT_FALSE(pacer.FrameDue(step)); // no second frame to catch up
    clock.Ms += 15;
    EXPECT_FALSE(pacer.FrameDue(step));
    clock.Ms += 1;
    EXPECT_TRUE(pacer.FrameDue(step));
    EXPECT_DOUBLE_EQ(step, 0.016);
}

TEST(Pacer, StepIsMeasuredWithAFreshReading)
{
    // Each reading moves the clock 1 ms: the step covers the time up to the
    // second reading, so it is at least the interval that made the frame due.
    TFakeWallClock clock;
    clock.StepPerReading = 1;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    int turns = 0;
    while (!pacer.FrameDue(step))
        ++turns;
    EXPECT_GE(step, 0.016);
    EXPECT_DOUBLE_EQ(step, 0.017);
}

TEST(Pacer, ReportsCountFramesAndTheNinetyFifthEndsTheDemo)
{
    TFakeWallClock clock;
    TFramePacer pacer(std::ref(clock));
    double step = 0;
    int frames = 0;
    std::vector<int> reported;
    bool ended = false;
    // A loop turn every millisecond: draws 62 or 63 frames a second.
    for (int ms = 1; ms <= 200000 && !ended; ++ms) {
        clock.Ms = ms;
        pacer.FrameDue(step);
        if (pacer.ReportDue(frames))
            reported.push_back(frames);
        ended = EndsTheDemo(false, 0, 0, pacer.Reports());
        if (ended) {
            EXPECT_EQ(ms, 95000);
        }
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(reported.size(), 95u);
    for (int n : reported) {
        EXPECT_GE(n, 62);
        EXPECT_LE(n, 63);
    }
}

TEST(FpsReport, RightAlignedInFourWithCarriageReturn)
{
    EXPECT_EQ(FpsReport(62), "  62 fps\r");
    EXPECT_EQ(FpsReport(0), "   0 fps\r");
    EXPECT_EQ(FpsReport(12345), "12345 fps\r");
}

TEST(EndsTheDemo, Table)
{
    struct Case {
        bool got;
        int type;
        unsigned keycode;
        int reports;
        bool ends;
    };
    const std::vector<Case> cases = {
        {false, 0, 0, 0, false},         {true, KeyPress, 9, 0, true},   {true, KeyPress, 10, 0, false},
        {true, KeyPress, 36, 94, false}, {true, DestroyNotify, 0, 3, true}, {true, ConfigureNotify, 0, 0, false},
        {true, MapNotify, 0, 0, false},  {false, 0, 0, 94, false},       {false, 0, 0, 95, true},
        {true, KeyRelease, 9, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndsTheDemo(c.got, c.type, c.keycode, c.reports), c.ends)
            << c.got << " " << c.type << " " << c.keycode << " " << c.reports;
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
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "m\xc3\xb6rvel not initialized (uMorvel, line 167)");
    }
}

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
