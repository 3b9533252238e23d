// Tests of the scene at virtual time: the clock readings of frame n, loading the
// demo's assets from its executable as the demo does but with no sound device
// and no start-up file beside it, the layers stepped exactly once per frame on
// the virtual clock with the demo's generator, and the refusals of a missing
// executable or one without resources. Offscreen: no X server.
#include "uCaptureScene.h"

#include "uBoat.h"
#include "uCharacter.h"
#include "uOffscreen.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWAV.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(VirtualClock, FrameNReadsTheWholeMillisecondsOfNOverNSeconds)
{
    struct TCase {
        std::int32_t Fps;
        std::int64_t Frame;
        std::uint64_t Milliseconds;
    };
    const TCase cases[] = {
        {24, 0, 0},         {24, 1, 41},   {24, 2, 83},    {24, 3, 125},      {24, 24, 1000},
        {60, 1, 16},        {60, 59, 983}, {60, 5700, 95000}, {7, 1, 142},     {1, 95, 95000},
        {240, 22800, 95000}, {240, 1, 4},  {60, 60LL * 3600 * 24 * 400, 3600ULL * 24 * 400 * 1000},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TVirtualClock::Milliseconds(c.Frame, c.Fps), c.Milliseconds)
            << "frame " << c.Frame << " at " << c.Fps << " fps";
        TVirtualClock clock(c.Fps);
        clock.Frame = c.Frame;
        EXPECT_EQ(clock.Milliseconds(), c.Milliseconds);
        EXPECT_EQ(clock.FrameStep(), 1.0 / c.Fps);
    }
}

// The lines of a captured output.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CaptureScene : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        Context = new TOffscreen(64, 36);
        // The loaders' lines go to the sink given, none to standard output.
        testing::internal::CaptureStdout();
        Scene = new TCaptureScene(MORVEL_DEMO_PATH, Fps, [](std::string_view line) {
            Log += line;
            Log += '\n';
        });
        Stdout = testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite()
    {
        delete Scene;
        delete Context;
        Scene = nullptr;
        Context = nullptr;
    }
    template <typename T>
    static T& Layer()
    {
        for (const IRendererRef& r : Scene->Scene->Renderers)
            if (auto* p = dynamic_cast<T*>(r.get()))
                return *p;
        throw std::runtime_error("no such layer");
    }

    static constexpr std::int32_t Fps = 24;
    static inline TOffscreen* Context = nullptr;
    static inline TCaptureScene* Scene = nullptr;
    static inline std::string Log;
    static inline std::string Stdout;
};

TEST_F(CaptureScene, LoadsTheDemosAssetsInItsOrderWithoutASoundDeviceOrAFileBesideIt)
{
    // A scene has no devices: what the capture holds is the scene alone.
    const TScene& scene = *Scene->Scene;
    ASSERT_NE(scene.Song, nullptr);
    EXPECT_EQ(Scene->SampleRate(), 44100);
    EXPECT_EQ(Scene->Channels(), 2);
    // About 101.5 s of song, every sample frame four bytes.
    EXPECT_GT(Scene->SampleFrames(), 44100 * 101);
    EXPECT_LT(Scene->SampleFrames(), 44100 * 102);
    EXPECT_EQ(static_cast<std::size_t>(Scene->SampleFrames()) * 4, scene.Song->Data.Length());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(Scene->Samples()), scene.Song->Data.Data());
    EXPECT_EQ(scene.Textures.Count(), 5u);
    EXPECT_EQ(scene.Renderers.size(), 6u);
    EXPECT_GT(scene.Atlas.TextureID, 0u);

    std::vector<std::string> found;
    std::string fontFile, songFile;
    for (const std::string& line : Lines(Log)) {
        if (line.rfind("[uMorvel] INFO: found resource ", 0) == 0)
            found.push_back(line.substr(31));
        const std::size_t at = line.find("Creating temporary ");
        if (at != std::string::npos)
            (line.find("font") != std::string::npos ? fontFile : songFile) = line.substr(line.find(": ", at) + 2);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"\"FONT\"", "\"SONG\"", "\"TEX_BACKGROUND\"", "\"TEX_BOAT\"",
                                               "\"TEX_BOOT\"", "\"TEX_SUN\"", "\"TEX_WATER\""}));
    // Every loader's lines, the start-up files' among them, reached the sink alone.
    for (const char* loader : {"[uFont] GenerateGLColorTable:", "[uWAV] Loading song", "[uBMP] LoadTexture:",
                               "[uMorvel] registered texture:"})
        EXPECT_NE(Log.find(std::string("\n") + loader), std::string::npos) << loader;
    EXPECT_EQ(Stdout, "");
    // The start-up files went to one private directory, not beside either
    // executable (a demo starting there at the same time would share their names),
    // and went away with it.
    ASSERT_FALSE(fontFile.empty()) << Log;
    ASSERT_FALSE(songFile.empty()) << Log;
    const std::filesystem::path directory = std::filesystem::path(fontFile).parent_path();
    EXPECT_EQ(std::filesystem::path(songFile).parent_path(), directory);
    EXPECT_NE(directory, std::filesystem::path(MORVEL_DEMO_PATH).parent_path());
    EXPECT_FALSE(std::filesystem::exists(fontFile));
    EXPECT_FALSE(std::filesystem::exists(songFile));
    EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST_F(CaptureScene, EachFrameStepsEveryLayerOnceOnTheVirtualClockWithTheDemosGenerator)
{
    auto& sun = Layer<TSunRenderer>();
    auto& boat = Layer<TBoatRenderer>();
    auto& water = Layer<TWaterRenderer>();
    auto& scroller = Layer<TScrollerRenderer>();
    auto& digits = Layer<TCharacterRenderer>();
    // The first position is the demo's: the first two numbers of its generator.
    TRandom demos;
    EXPECT_EQ(digits.PosX, demos.Random(CharacterRangeX) + CharacterOffsetX);
    EXPECT_EQ(digits.PosY, demos.Random(CharacterRangeY) + CharacterOffsetY);

    ASSERT_EQ(Scene->FramesDrawn(), 0);
    double offset = water.Offset, elapsed = 0.0;
    constexpr std::int64_t Frames = 30;
    for (std::int64_t n = 0; n < Frames; ++n) {
        Scene->DrawNextFrame(64, 36);
        offset += WaterOffsetStep(static_cast<double>(TVirtualClock::Milliseconds(n, Fps)));
        elapsed += 1.0 / Fps;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Scene->FramesDrawn(), Frames);
    EXPECT_EQ(Scene->Clock.FrameStep(), 1.0 / Fps);
    // The clocks read the last frame's virtual time: 29/24 s.
    EXPECT_EQ(sun.Clock(), 1208u);
    EXPECT_EQ(boat.Clock(), 1208u);
    EXPECT_EQ(water.Clock(), 1208u);
    EXPECT_EQ(boat.Position, -400.0 + BoatStep * Frames);
    EXPECT_EQ(scroller.Position, 2160 - ScrollStep * Frames);
    EXPECT_EQ(water.Offset, offset);
    EXPECT_EQ(digits.Elapsed, elapsed);
    EXPECT_EQ(digits.CharIndex, 0);
}

TEST(CaptureSceneRefusal, AMissingExecutableOrOneWithoutResourcesIsOneLineNamingIt)
{
    unsetenv("DISPLAY");
    const TOffscreen context(16, 16);
    struct TCase {
        std::string Path;
        std::string Says;
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const TCase cases[] = {
        {"/nonexistent-dir/nalvo-rumo-mrvel", "cannot read the demo's executable /nonexistent-dir/nalvo-rumo-mrvel: "},
        {self, "the demo's executable " + self + " carries no resources"},
    };
    for (const TCase& c : cases) {
        try {
            const TCaptureScene scene(c.Path, 24, [](std::string_view) {});
            ADD_FAILURE() << c.Path << ": no error";
        } catch (const ELoadError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.Says, 0), 0u) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST(CaptureSceneRefusal, TheDemoIsLookedForBesideTheRunningProgram)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(DemoExecutablePath(), std::filesystem::path(self).parent_path().string() + "/nalvo-rumo-mrvel");
}

// The framebuffer of the current context, RGBA, rows bottom-up.
std::vector<std::uint8_t> ReadFrame(std::int32_t width, std::int32_t height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The frame in which the scene's greeting has scrolled off: its scroller marks
// the end then (worked out on a copy of the scroller, which draws nothing).
std::int64_t ScrollEndFrame(TCaptureScene& scene)
{
    for (const IRendererRef& r : scene.Scene->Renderers) {
        if (const auto* scroller = dynamic_cast<const TScrollerRenderer*>(r.get())) {
            bool finished = false;
            TScrollerRenderer copy(0, scroller->Text, scroller->Speed, scroller->Atlas, finished);
            for (std::int64_t frame = 0;; ++frame) {
                copy.NextFrame();
                if (finished)
                    return frame;
            }
        }
    }
    throw std::runtime_error("no scroller");
}

// Two scenes in one process, each in an offscreen context of its own and drawn
// alternately frame by frame, draw byte for byte the frames that one scene drawn
// alone draws: nothing one run does (the digits' draws of its generator, the end
// of its greeting's scroll) reaches the other. The frames compared are the first,
// the digits' first places (at 1 frame a second the first digit shows in the
// 26th frame and the next take new places every 2.5 s), and the frames on either
// side of the scroll's end; the frames between are stepped over as a capture
// that starts later steps over them.
TEST(TwoScenes, DrawnAlternatelyInTwoContextsEachDrawsTheFramesOfOneSceneAlone)
{
    unsetenv("DISPLAY");
    constexpr std::int32_t Fps = 1;
    constexpr std::int32_t Width = 160;
    constexpr std::int32_t Height = 90;
    const TLogSink quiet = [](std::string_view) {};
    using TFrames = std::map<std::int64_t, std::vector<std::uint8_t>>;
    // Draws the compared frames (reads them back), steps over the rest.
    const auto advance = [](TCaptureScene& scene, const std::set<std::int64_t>& compared, TFrames& frames) {
        const std::int64_t n = scene.FramesDrawn();
        if (compared.count(n) == 0) {
            scene.StepNextFrame(Width, Height);
            return;
        }
        scene.DrawNextFrame(Width, Height);
        frames[n] = ReadFrame(Width, Height);
    };

    TFrames alone;
    std::set<std::int64_t> compared = {0, 1, 25, 26, 27, 29, 31, 34, 40};
    std::int64_t last = 0;
    {
        const TOffscreen context(Width, Height);
        TCaptureScene scene(MORVEL_DEMO_PATH, Fps, quiet);
        const std::int64_t end = ScrollEndFrame(scene);
        ASSERT_GT(end, 41);
        compared.insert({end - 1, end, end + 1});
        last = end + 1;
        while (scene.FramesDrawn() <= last)
            advance(scene, compared, alone);
        EXPECT_TRUE(scene.Scene->ScrollFinished);
    }

    TOffscreen firstContext(Width, Height);
    TCaptureScene first(MORVEL_DEMO_PATH, Fps, quiet);
    TOffscreen secondContext(Width, Height);
    TCaptureScene second(MORVEL_DEMO_PATH, Fps, quiet);
    TFrames firstFrames, secondFrames;
    while (first.FramesDrawn() <= last) {
        firstContext.MakeCurrent();
        advance(first, compared, firstFrames);
        secondContext.MakeCurrent();
        advance(second, compared, secondFrames);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(alone.size(), compared.size());
    for (const std::int64_t n : compared) {
        SCOPED_TRACE("frame " + std::to_string(n));
        // A frame that is only cleared would compare equal too: each shows its layers.
        EXPECT_NE(std::count(alone[n].begin(), alone[n].end(), 0), static_cast<std::ptrdiff_t>(alone[n].size()));
        EXPECT_TRUE(firstFrames[n] == alone[n]) << "the first scene's frame differs";
        EXPECT_TRUE(secondFrames[n] == alone[n]) << "the second scene's frame differs";
    }
    // The digits' frames differ from one another, so a digit out of place would show.
    EXPECT_FALSE(alone[26] == alone[29]);
}

} // namespace
