// Tests of the scroller's and the character renderer's schedules: where the text
// is drawn after N frames and when it finishes, and which character is shown when,
// where, how large and how opaque. No GL: only the per-frame logic runs.
#include "uCharacter.h"
#include "uScroller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whether the greeting of the scene these scrollers belong to has scrolled off.
bool ScrollFinished = false;

// A hand-made atlas: every code is an 8 x 10 image sitting on the baseline with
// advance 10, except the blank (no image, advance 5) and "j" (hangs 3 below the
// baseline, starts 3 left of the pen, advance 6).
TTextureAtlas FakeAtlas()
{
    TTextureAtlas atlas;
    atlas.Width = atlas.Height = 64;
    atlas.TextureID = 7;
    atlas.Glyphs.SetLength(AtlasGlyphCount);
    for (std::size_t k = 0; k < 256; ++k)
        atlas.Glyphs[k] = TGlyphInfo{0.125L, 0.25L, 0.5L, 0.75L, 8, 10, 1, 10, 10};
    atlas.Glyphs[' '] = TGlyphInfo{0.0L, 0.0L, 0.0L, 0.0L, 0, 0, 0, 0, 5};
    atlas.Glyphs['j'] = TGlyphInfo{0.5L, 0.625L, 0.0L, 0.25L, 6, 12, -3, 9, 6};
    atlas.Glyphs['z'] = TGlyphInfo{0.0L, 0.125L, 0.0L, 0.125L, 8, 10, 0, 10, 10};
    return atlas;
}

class Scroller : public testing::Test {
protected:
    void SetUp() override { ScrollFinished = false; }
    void TearDown() override { ScrollFinished = false; }
};

} // namespace

TEST_F(Scroller, StartsTwiceTheScreenHeightToTheRight)
{
    TScrollerRenderer s(3, "abc", 1, FakeAtlas(), ScrollFinished);
    EXPECT_EQ(s.Position, 2160);
    EXPECT_EQ(s.GetScene(), 3);
    EXPECT_EQ(s.Atlas.TextureID, 7);
    s.Update(10.0); // the time step plays no part
    EXPECT_EQ(s.Position, 2160);
}

TEST_F(Scroller, DrawsAtThePositionBeforeEachStep)
{
    struct Case {
        std::int64_t Speed;
        int Frames;
        double LastPen;
        std::int64_t PositionAfter;
    };
    const std::vector<Case> cases = {
        {1, 1, 2160, 2150}, {1, 2, 2150, 2140}, {1, 100, 1170, 1160},
        {3, 2, 2130, 2100}, {0, 50, 2160, 2160},
    };
    for (const Case& c : cases) {
        ScrollFinished = false;
        TScrollerRenderer s(0, "abc", c.Speed, FakeAtlas(), ScrollFinished);
        std::optional<double> pen;
        for (int i = 0; i < c.Frames; ++i)
            pen = s.NextFrame();
        ASSERT_TRUE(pen.has_value());
        EXPECT_EQ(*pen, c.LastPen) << "speed " << c.Speed << " frames " << c.Frames;
        EXPECT_EQ(s.Position, c.PositionAfter) << "speed " << c.Speed << " frames " << c.Frames;
        EXPECT_FALSE(ScrollFinished);
    }
}

TEST_F(Scroller, FinishesInTheFrameTheLastImageStartsLeftOfTheScreen)
{
    struct Case {
        std::string Text;
        std::int64_t Speed;
        int FinishingFrame;
        double PenThen;
    };
    // pen in frame n = 2160 - speed x 10 x (n - 1); the last image starts at the
    // pen + the earlier advances + its bearing, and must be below 0, not at 0.
    const std::vector<Case> cases = {
        {"a", 1, 218, -10},  // -10 + 1 < 0; at pen 0 it starts at 1
        {"z", 1, 218, -10},  // starts exactly at 0 in frame 217: not yet
        {"j", 1, 217, 0},    // bearing -3: already left of 0 at pen 0
        {"aa", 1, 219, -20}, // -20 + 10 + 1 < 0
        {"a ", 1, 219, -20}, // a blank last: only the advance before it counts
        {"ja", 3, 74, -30},  // -30 + 6 + 1 < 0; the frame before, pen 0
    };
    for (const Case& c : cases) {
        ScrollFinished = false;
        TScrollerRenderer s(0, c.Text, c.Speed, FakeAtlas(), ScrollFinished);
        int frame = 0;
        std::optional<double> pen;
        while (!ScrollFinished && frame < 1000) {
            pen = s.NextFrame();
            ++frame;
        }
        EXPECT_EQ(frame, c.FinishingFrame) << "text \"" << c.Text << "\"";
        ASSERT_TRUE(pen.has_value()) << "the finishing frame is still drawn";
        EXPECT_EQ(*pen, c.PenThen) << "text \"" << c.Text << "\"";
        // From the next frame on nothing is drawn and the text stays where it is.
        const std::int64_t position = s.Position;
        EXPECT_FALSE(s.NextFrame().has_value());
        s.Draw();
        EXPECT_EQ(s.Position, position);
    }
}

TEST_F(Scroller, AnEmptyTextNeverFinishesAndKeepsFalling)
{
    TScrollerRenderer s(0, "", 1, FakeAtlas(), ScrollFinished);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(s.NextFrame().has_value());
    EXPECT_FALSE(ScrollFinished);
    EXPECT_EQ(s.Position, 2160 - 10000);
}

TEST_F(Scroller, TheFinishedFlagIsSharedByAllScrollers)
{
    TScrollerRenderer first(0, "j", 1, FakeAtlas(), ScrollFinished);
    first.Position = 0;
    ASSERT_TRUE(first.NextFrame().has_value());
    ASSERT_TRUE(ScrollFinished);
    TScrollerRenderer second(0, "abc", 1, FakeAtlas(), ScrollFinished);
    EXPECT_FALSE(second.NextFrame().has_value());
    second.Draw(); // nothing to draw: no GL call is made
    EXPECT_EQ(second.Position, 2160);
}

TEST(GlyphQuad, ImageSitsOnTheBaselineShiftedByTheBearings)
{
    const TTextureAtlas atlas = FakeAtlas();
    struct Case {
        char Code;
        double PenX;
        TGlyphQuad Quad;
    };
    const std::vector<Case> cases = {
        // Texture corners in texels of the 64 x 64 atlas.
        {'a', 100, {101, 100, 8, 10, 8, 16, 32, 48}},
        {'j', 100, {97, 97, 6, 12, 32, 40, 0, 16}}, // 3 rows below the baseline
        {' ', -50, {-50, 100, 0, 0, 0, 0, 0, 0}},               // no area
    };
    for (const Case& c : cases) {
        const TGlyphQuad q = GlyphQuadAt(atlas, atlas.Glyphs[static_cast<unsigned char>(c.Code)], c.PenX, ScrollerBaseline);
        EXPECT_EQ(q.X, c.Quad.X) << c.Code;
        EXPECT_EQ(q.Y, c.Quad.Y) << c.Code;
        EXPECT_EQ(q.W, c.Quad.W) << c.Code;
        EXPECT_EQ(q.H, c.Quad.H) << c.Code;
        EXPECT_EQ(q.TexLeft, c.Quad.TexLeft) << c.Code;
        EXPECT_EQ(q.TexRight, c.Quad.TexRight) << c.Code;
        EXPECT_EQ(q.TexTop, c.Quad.TexTop) << c.Code;
        EXPECT_EQ(q.TexBottom, c.Quad.TexBottom) << c.Code;
    }
}

TEST(Character, TheConstructorDrawsXThenYFromTheGivenGenerator)
{
    TRandom generator(42);
    TRandom reference(42);
    TCharacterRenderer c(5, "12", FakeAtlas(), generator);
    EXPECT_EQ(c.PosX, reference.Random(1400) + 200);
    EXPECT_EQ(c.PosY, reference.Random(300) + 600);
    EXPECT_EQ(c.CharIndex, 0);
    EXPECT_EQ(c.Elapsed, 0.0);
    EXPECT_EQ(c.GetScene(), 5);
}

// dt = 0.125 s adds up exactly, so the strict thresholds can be hit on the dot.
TEST(Character, StepsThroughTheTextOnItsTimer)
{
    struct Case {
        int Updates;
        std::int64_t CharIndex;
        double Elapsed;
        bool Shown;
    };
    const std::vector<Case> cases = {
        {1, 0, 0.125, false},
        {200, 0, 25.0, false},  // exactly 25 s is not yet past the delay
        {201, 1, 0.0, true},    // the first character, with the surplus dropped
        {205, 1, 0.5, true},
        {221, 1, 2.5, true},    // exactly 2.5 s: still the first
        {222, 2, 0.0, true},
        {600, 20, 0.0, true},   // 201 + 19 x 21: the last of 20
        {620, 20, 2.5, true},
        {621, 21, 0.0, false},  // past the end: nothing more is shown
        {642, 22, 0.0, false},  // ... but the index keeps counting
    };
    TRandom generator;
    TCharacterRenderer c(0, "515888220   50664668", FakeAtlas(), generator);
    int done = 0;
    for (const Case& k : cases) {
        for (; done < k.Updates; ++done)
            c.Update(0.125);
        EXPECT_EQ(c.CharIndex, k.CharIndex) << "after " << k.Updates << " updates";
        EXPECT_EQ(c.Elapsed, k.Elapsed) << "after " << k.Updates << " updates";
        EXPECT_EQ(c.Pose().has_value(), k.Shown) << "after " << k.Updates << " updates";
    }
}

TEST(Character, KeepsItsPositionWithinAStepAndDrawsANewOneAtEachChange)
{
    TRandom generator(7);
    TRandom reference(7);
    TCharacterRenderer c(0, "0123456789", FakeAtlas(), generator);
    std::int64_t x = reference.Random(1400) + 200;
    std::int64_t y = reference.Random(300) + 600;
    for (int i = 0; i < 201; ++i)
        c.Update(0.125);
    ASSERT_EQ(c.CharIndex, 1);
    EXPECT_EQ(c.PosX, x) << "the first character is shown where the constructor put it";
    EXPECT_EQ(c.PosY, y);
    for (int step = 2; step <= 10; ++step) {
        for (int i = 0; i < 20; ++i) {
            c.Update(0.125);
            ASSERT_EQ(c.PosX, x);
            ASSERT_EQ(c.PosY, y);
        }
        c.Update(0.125);
        ASSERT_EQ(c.CharIndex, step);
        x = reference.Random(1400) + 200;
        y = reference.Random(300) + 600;
        EXPECT_EQ(c.PosX, x) << "step " << step;
        EXPECT_EQ(c.PosY, y) << "step " << step;
    }
}

TEST(Character, TwoDefaultGeneratorsGiveTheSamePositionsWithinTheirRanges)
{
    TRandom first;
    TRandom second;
    TCharacterRenderer a(0, "515888220   50664668", FakeAtlas(), first);
    TCharacterRenderer b(0, "515888220   50664668", FakeAtlas(), second);
    for (int i = 0; i < 3000; ++i) {
        a.Update(0.05);
        b.Update(0.05);
        ASSERT_EQ(a.PosX, b.PosX);
        ASSERT_EQ(a.PosY, b.PosY);
        ASSERT_GE(a.PosX, 200);
        ASSERT_LE(a.PosX, 1599);
        ASSERT_GE(a.PosY, 600);
        ASSERT_LE(a.PosY, 899);
    }
    EXPECT_GT(a.CharIndex, 20);
}

// The places of the first five digits as every run of the demo shows them: a
// change of the generator's sequence (seed, mixing or range mapping) fails here.
TEST(Character, TheDefaultGeneratorPutsTheFirstDigitsAtPinnedPlaces)
{
    const std::vector<std::pair<std::int64_t, std::int64_t>> pinned = {
        {1230, 703}, {908, 676}, {261, 705}, {1454, 652}, {375, 769},
    };
    TRandom generator;
    TCharacterRenderer c(0, "515888220   50664668", FakeAtlas(), generator);
    for (int i = 0; i < 201; ++i)
        c.Update(0.125);
    for (std::size_t digit = 0; digit < pinned.size(); ++digit) {
        ASSERT_EQ(c.CharIndex, static_cast<std::int64_t>(digit + 1));
        EXPECT_EQ(c.PosX, pinned[digit].first) << "digit " << digit + 1;
        EXPECT_EQ(c.PosY, pinned[digit].second) << "digit " << digit + 1;
        for (int i = 0; i < 21; ++i)
            c.Update(0.125);
    }
}

TEST(Character, GrowsFromEightTenthsAndFadesOutWithinTheFirstSecond)
{
    struct Case {
        double Elapsed;
        double Scale;
        float Alpha;
    };
    const std::vector<Case> cases = {
        {0.0, 0.8, 1.0f}, {0.5, 1.3, 0.5f}, {1.0, 1.8, 0.0f}, {1.5, 2.3, -0.5f}, {2.5, 3.3, -1.5f},
    };
    TRandom generator;
    TCharacterRenderer c(0, "aj ", FakeAtlas(), generator);
    c.CharIndex = 1;
    for (const Case& k : cases) {
        c.Elapsed = k.Elapsed;
        const std::optional<TCharacterPose> pose = c.Pose();
        ASSERT_TRUE(pose.has_value());
        EXPECT_DOUBLE_EQ(pose->Scale, k.Scale) << "at " << k.Elapsed;
        EXPECT_FLOAT_EQ(pose->Alpha, k.Alpha) << "at " << k.Elapsed;
    }
}

TEST(Character, TheImageIsPlacedByTheBearingsAroundThePen)
{
    struct Case {
        std::int64_t CharIndex;
        double X, Y, W, H;
    };
    const std::vector<Case> cases = {
        {1, 501, 700, 8, 10}, // "a" on the baseline
        {2, 497, 697, 6, 12}, // "j" hangs below it
        {3, 500, 700, 0, 0},  // a blank: nothing visible
    };
    TRandom generator;
    TCharacterRenderer c(0, "aj ", FakeAtlas(), generator);
    c.PosX = 500;
    c.PosY = 700;
    for (const Case& k : cases) {
        c.CharIndex = k.CharIndex;
        const std::optional<TCharacterPose> pose = c.Pose();
        ASSERT_TRUE(pose.has_value());
        EXPECT_EQ(pose->X, k.X) << "character " << k.CharIndex;
        EXPECT_EQ(pose->Y, k.Y) << "character " << k.CharIndex;
        EXPECT_EQ(pose->W, k.W) << "character " << k.CharIndex;
        EXPECT_EQ(pose->H, k.H) << "character " << k.CharIndex;
        EXPECT_EQ(pose->Glyph, &c.Atlas.Glyphs[static_cast<unsigned char>(c.Text[k.CharIndex - 1])]);
    }
}

TEST(Character, AnEmptyTextNeverShowsAnything)
{
    TRandom generator;
    TCharacterRenderer c(0, "", FakeAtlas(), generator);
    for (int i = 0; i < 400; ++i) {
        c.Update(0.125);
        ASSERT_FALSE(c.Pose().has_value());
        c.Draw(); // nothing to draw: no GL call is made
    }
    EXPECT_GT(c.CharIndex, 0);
}
