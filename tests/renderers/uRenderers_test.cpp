// Tests of the four picture layers with real OpenGL: one frame drawn at a fixed
// clock, read back from the back buffer and checked at points where the motion
// puts each layer, and the GL state each Draw leaves for the next renderer.
// Needs an X server with GLX.
#include "gfx/BMPFixture.h"
#include "support/TestGLState.h"
#include "uBackground.h"
#include "uBoat.h"
#include "uCharacter.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace fixture;

namespace {

// The run state of the scene these layers belong to.
std::int32_t CurrentScene = 0;
bool ScrollFinished = false;
TRandom Random;

const TBGRA Sky{255, 0, 0, 255};    // blue
const TBGRA Red{0, 0, 255, 255};
const TBGRA Green{0, 200, 0, 255};
const TBGRA Black{0, 0, 0, 255};
const TBGRA Clear{0, 0, 0, 0};

// A clock that always reads the same millisecond.
TMillisecondClock FixedClock(std::uint64_t ms)
{
    return [ms] { return ms; };
}

// A clock that returns the given readings in turn (the last one from then on).
TMillisecondClock SequenceClock(const std::vector<std::uint64_t>& readings)
{
    auto next = std::make_shared<std::size_t>(0);
    return [readings, next] {
        const std::size_t i = *next < readings.size() ? (*next)++ : readings.size() - 1;
        return readings[i];
    };
}

bool SameColour(TBGRA a, TBGRA b, int tolerance = 3)
{
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
           std::abs(a.B - b.B) <= tolerance;
}

std::string Describe(TBGRA c)
{
    return "(r " + std::to_string(c.R) + ", g " + std::to_string(c.G) + ", b " + std::to_string(c.B) + ", a " +
           std::to_string(c.A) + ")";
}

// The window pixel under a point of the 1920 x 1080 virtual screen.
TBGRA VirtualPixel(const TMrvlDisplay& d, double x, double y)
{
    return ReadPixel(static_cast<int>(x * d.Width / ScreenWidth), static_cast<int>(y * d.Height / ScreenHeight));
}

struct TProbe {
    double X, Y;
    TBGRA Expected;
};

// Checks each probe point of the virtual screen for its expected colour.
void ExpectProbes(const TMrvlDisplay& d, const std::vector<TProbe>& probes)
{
    for (const TProbe& p : probes) {
        const TBGRA got = VirtualPixel(d, p.X, p.Y);
        EXPECT_TRUE(SameColour(got, p.Expected))
            << "at (" << p.X << ", " << p.Y << ") got " << Describe(got) << ", expected " << Describe(p.Expected);
    }
}

// The uniform sky under the sun, boat and water tests, so that black and
// transparent show as themselves.
TBackgroundRenderer& PlainSky()
{
    static TBackgroundRenderer* sky = new TBackgroundRenderer(0, UniformTexture(2, 2, Sky));
    return *sky;
}

// A 2 x 2 sun whose bottom row is opaque red and whose top row is transparent, so
// the shadow shows where the sun's own picture does not cover it.
TTexture HalfSun()
{
    static const TTexture texture =
        LoadFixture(BMPBytes(2, 2, 32, PixelBytes({Red, Red, Clear, Clear})), "TEX_SUN");
    return texture;
}

} // namespace

TEST(BackgroundRenderer, ShowsThePictureUprightOverTheWholeWindow)
{
    TMrvlDisplay& d = BeginFrame();
    // Each texel says where it is: blue and green carry the low bytes of x and y,
    // red their high parts.
    constexpr int W = 1920, H = 1080;
    std::vector<TBGRA> pixels(std::size_t{W} * H);
    const auto texel = [](int x, int y) {
        return TBGRA{static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255),
                     static_cast<std::uint8_t>(((x >> 8) << 4) | (y >> 8)), 255};
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pixels[std::size_t{static_cast<std::size_t>(y)} * W + x] = texel(x, y);
    TBackgroundRenderer background(0, LoadFixture(BMPBytes(W, H, 32, PixelBytes(pixels)), "TEX_BACKGROUND"));
    background.Draw();

    const int points[][2] = {{0, 0}, {1919, 1079}, {1919, 0}, {0, 1079}, {960, 540}, {37, 1040}, {1501, 3}};
    for (const auto& p : points) {
        const int wx = p[0] * d.Width / W, wy = p[1] * d.Height / H;
        // The texel whose centre is nearest the window pixel's centre (NEAREST sampling).
        const int tx = static_cast<int>((wx + 0.5) * W / d.Width), ty = static_cast<int>((wy + 0.5) * H / d.Height);
        const TBGRA got = ReadPixel(wx, wy);
        EXPECT_TRUE(SameColour(got, texel(tx, ty), 0))
            << "window (" << wx << ", " << wy << ") got " << Describe(got) << ", texel " << tx << ", " << ty;
    }
}

TEST(SunRenderer, DrawsTheShadowOffsetAndTheSunAtTheClocksPlacement)
{
    struct Case {
        const char* What;
        std::uint64_t T1, T2;
        std::vector<TProbe> Probes;
    };
    // x = 1500 runs through both quads (which span about 1240.8 to 1916.8 across);
    // the opaque lower half of the sun covers 495 + s/2 to 765 + s/2, its shadow
    // 720 - s to 990 - s.
    const std::vector<Case> cases = {
        {"s = 150: the shadow lies exactly under the sun", 0, 0,
         {{1500, 560, Sky}, {1500, 580, Red}, {1500, 830, Red}, {1500, 850, Sky}, {1230, 700, Sky},
          {1250, 700, Red}, {1910, 700, Red}}},
        {"s = 200: the shadow's bottom edge 75 below the sun's", 1571, 0,
         {{1500, 510, Sky}, {1500, 530, Black}, {1500, 585, Black}, {1500, 605, Red}, {1500, 855, Red},
          {1500, 875, Sky}}},
        {"s = 100: the shadow's top edge 75 above the sun's", 4712, 0,
         {{1500, 535, Sky}, {1500, 555, Red}, {1500, 805, Red}, {1500, 825, Black}, {1500, 880, Black},
          {1500, 900, Sky}}},
        {"rocked 10 degrees counter-clockwise about (1545, 570)", 0, 628,
         {{1845, 605, Sky}, {1845, 640, Red}, {1345, 550, Red}, {1345, 530, Sky}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TMrvlDisplay& d = BeginFrame();
        PlainSky().Draw();
        TSunRenderer sun(0, HalfSun(), SequenceClock({c.T1, c.T2}));
        sun.Draw();
        ExpectProbes(d, c.Probes);
    }
}

TEST(BoatRenderer, DrawsAtThePositionBeforeTheStep)
{
    struct Case {
        const char* What;
        double Position, Speed;
        std::uint64_t T;
        int Draws;
        double PositionAfter;
        std::vector<TProbe> Probes;
    };
    // A 640 x 480 quad. At x0 = 500 its top edge is at 480 + 3 sin(100) = 478.48. At
    // -400 tilted 5 degrees about (-80, 722.98) its bottom edge rises to the right,
    // so the bottom-left of the screen shows sky below it.
    const std::vector<Case> cases = {
        {"first frame of the demo, tilted 5 degrees", -400, 1, 0, 1, -399.75,
         {{100, 240, Green}, {100, 470, Green}, {300, 240, Sky}, {100, 520, Sky}, {230, 12, Sky}, {100, 5, Sky}}},
        {"upright at x0 = 500", 500, 1, 942, 1, 500.25,
         {{495, 240, Sky}, {505, 240, Green}, {1135, 240, Green}, {1145, 240, Sky}, {800, 473, Green},
          {800, 484, Sky}}},
        {"the second frame shows where the first one left it", 500, 400, 942, 2, 700,
         {{595, 240, Sky}, {605, 240, Green}, {1235, 240, Green}, {1245, 240, Sky}}},
        {"rocked 10 degrees about a point 240 above the top edge", 500, 1, 314, 1, 500.25,
         {{1150, 240, Green}, {510, 100, Sky}, {800, 240, Green}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TBoatRenderer boat(0, 1000000, UniformTexture(640, 480, Green), CurrentScene, FixedClock(c.T));
        boat.Position = c.Position;
        boat.Speed = c.Speed;
        TMrvlDisplay* d = nullptr;
        for (int i = 0; i < c.Draws; ++i) {
            d = &BeginFrame();
            PlainSky().Draw();
            boat.Draw();
        }
        EXPECT_DOUBLE_EQ(boat.Position, c.PositionAfter);
        ExpectProbes(*d, c.Probes);
    }
}

TEST(BoatRenderer, AtTheLimitTheFrameShowsNoBoat)
{
    CurrentScene = 0;
    TMrvlDisplay& d = BeginFrame();
    PlainSky().Draw();
    TBoatRenderer boat(0, 0, UniformTexture(640, 480, Green), CurrentScene, FixedClock(942));
    boat.Position = 500;
    boat.Draw();
    EXPECT_EQ(CurrentScene, 1);
    ExpectProbes(d, {{800, 240, Sky}, {505, 240, Sky}});
    CurrentScene = 0;
}

TEST(WaterRenderer, StretchesThePictureUpToItsTopEdge)
{
    // Rows bottom to top: two green, one transparent, one red. With the top edge at
    // y = 0.5 each row is 202.5 window rows tall (of 1080) and the edge is at 810.
    const TTexture water = LoadFixture(
        BMPBytes(2, 4, 32, PixelBytes({Green, Green, Green, Green, Clear, Clear, Red, Red})), "TEX_WATER");
    TMrvlDisplay& d = BeginFrame();
    PlainSky().Draw();
    TWaterRenderer renderer(0, -2.5, water, FixedClock(0));
    renderer.Draw();
    EXPECT_DOUBLE_EQ(renderer.Offset, -2.5);
    ExpectProbes(d, {{960, 100, Green},
                     {960, 395, Green},
                     {960, 415, Sky}, // the sky through the transparent row
                     {960, 597, Sky},
                     {960, 618, Red},
                     {960, 805, Red},
                     {960, 815, Sky}, // above the top edge
                     {10, 805, Red},
                     {1910, 100, Green}});
}

TEST(WaterRenderer, TheFirstFrameAlreadyDrawsWithTheSteppedOffset)
{
    const TTexture water = UniformTexture(2, 2, Green);
    struct Case {
        const char* What;
        std::uint64_t T;
        double OffsetAfter;
        int Row;
        TBGRA Expected;
    };
    // From Offset -2.5 the edge is at window row 810 of 1080; a step of +-0.003
    // moves it by 1.62 rows.
    const std::vector<Case> cases = {
        {"no step at clock 0: row 810 is above the edge", 0, -2.5, 810, Sky},
        {"a step up covers row 810", 3142, -2.497, 810, Green},
        {"a step down uncovers row 809", 9425, -2.503, 809, Sky},
        {"no step at clock 0: row 809 is covered", 0, -2.5, 809, Green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TMrvlDisplay& d = BeginFrame();
        PlainSky().Draw();
        TWaterRenderer renderer(0, -2.5, water, FixedClock(c.T));
        renderer.Draw();
        EXPECT_NEAR(renderer.Offset, c.OffsetAfter, 1e-9);
        const TBGRA got = ReadPixel(d.Width / 2, c.Row * d.Height / 1080);
        EXPECT_TRUE(SameColour(got, c.Expected)) << Describe(got);
    }
}

TEST(WaterRenderer, OffsetAddsOneClockTermPerDraw)
{
    BeginFrame();
    // Clock readings where the sine is 1, -1, 0 and 1 again.
    TWaterRenderer renderer(0, -1.5, UniformTexture(2, 2, Green), SequenceClock({3142, 9425, 0, 3142}));
    const double expected[] = {-1.497, -1.5, -1.5, -1.497};
    for (const double offset : expected) {
        renderer.Draw();
        EXPECT_NEAR(renderer.Offset, offset, 1e-9);
    }
}

// The picture layers bind their texture to the two-dimensional target; the text
// layers draw from the atlas's rectangle texture and leave the two-dimensional
// binding as the layer before them left it, with rectangle texturing off again.
TEST(Renderers, EachDrawLeavesTheStateTheNextOneExpects)
{
    struct Case {
        const char* What;
        std::shared_ptr<IRenderer> Renderer;
        GLuint Texture2D, TextureRectangle; // bound after the draw; 0: the one bound before it
    };
    const TTexture sky = UniformTexture(2, 2, Sky);
    const TTexture sun = UniformTexture(2, 2, Red);
    const TTexture boat = UniformTexture(4, 2, Green);
    const TTexture water = UniformTexture(2, 4, Green);
    std::vector<Case> cases = {
        {"background", std::make_shared<TBackgroundRenderer>(0, sky), sky.TextureID, 0},
        {"sun", std::make_shared<TSunRenderer>(0, sun, FixedClock(123456)), sun.TextureID, 0},
        {"boat", std::make_shared<TBoatRenderer>(0, 1000000, boat, CurrentScene, FixedClock(4321)), boat.TextureID, 0},
        {"water", std::make_shared<TWaterRenderer>(0, -1.5, water, FixedClock(12345)), water.TextureID, 0},
    };
    // The text layers, with an atlas whose every glyph is a 2 x 2 image.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    GLuint glyphs = 0;
    glGenTextures(1, &glyphs);
    glBindTexture(GL_TEXTURE_RECTANGLE, glyphs);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    TTextureAtlas atlas;
    atlas.TextureID = static_cast<std::int32_t>(glyphs);
    atlas.Width = atlas.Height = 2;
    atlas.TextureHeight = 2;
    atlas.Glyphs.SetLength(256);
    for (std::size_t k = 0; k < 256; ++k)
        atlas.Glyphs[k] = TGlyphInfo{0, 1, 0, 1, 2, 2, 0, 2, 3};
    ScrollFinished = false;
    auto digit = std::make_shared<TCharacterRenderer>(0, "5", atlas, Random);
    digit->CharIndex = 1;
    digit->Elapsed = 0.5; // half faded, so the colour is changed while drawing
    cases.push_back({"scroller", std::make_shared<TScrollerRenderer>(0, "Hi\xe4", 1, atlas, ScrollFinished), 0, glyphs});
    cases.push_back({"character", digit, 0, glyphs});
    // What the layer before left bound, for the layers that keep it.
    const TTexture before = UniformTexture(2, 2, Green);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        BeginFrame();
        glBindTexture(GL_TEXTURE_2D, before.TextureID);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        c.Renderer->Draw();

        GLint depth = 0, mode = 0, env = 0, bound2D = 0, boundRectangle = 0, modelviewDepth = 0;
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2D);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &boundRectangle);
        EXPECT_EQ(depth, 1);
        EXPECT_EQ(modelviewDepth, 1);
        EXPECT_EQ(mode, GL_PROJECTION);
        EXPECT_EQ(env, GL_MODULATE);
        EXPECT_EQ(static_cast<GLuint>(bound2D), c.Texture2D != 0 ? c.Texture2D : before.TextureID);
        EXPECT_EQ(static_cast<GLuint>(boundRectangle), c.TextureRectangle);
        ExpectFixedGLState();
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

        GLfloat colour[4] = {}, projection[16] = {}, modelview[16] = {};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(colour[i], 1.0f) << "colour channel " << i;
        for (int i = 0; i < 16; ++i) {
            const float identity = (i % 5 == 0) ? 1.0f : 0.0f;
            EXPECT_FLOAT_EQ(projection[i], identity) << "projection element " << i;
            EXPECT_FLOAT_EQ(modelview[i], identity) << "model-view element " << i;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}
