// Tests of the renderers' motion without a window: the sun's placement, the
// boat's pose and the water's per-frame step as tables of hand-worked values, and
// the boat's limit check, which returns before any drawing.
#include "uBackground.h"
#include "uBoat.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The current scene of the scene these layers belong to.
std::int32_t CurrentScene = 0;

// The tables give irrational results to twelve decimals, so this tolerance leaves room for their
// rounding.
constexpr double Eps = 1e-9;
// Clock readings written as multiples of Pi put the sines at their zeros and extremes, where the
// expected values are round numbers.
constexpr double Pi = 3.14159265358979323846;

// T1 decides the lift and T2 the angle. In each row PivotY and ShadowBottom are 720 - Lift, and
// ShadowTop lies 360 above them: a lift of 200 gives 520 and 880.
struct SunCase {
    const char* What;
    double T1, T2;
    double Lift, Angle, PivotY, ShadowBottom, ShadowTop;
};

// In each row X1 is X0 + W, Y1 is Y0 + H, and the pivot lies at X0 + W / 2 and Y0 + 1.5 * H. For
// the 640 x 480 boat at X0 = 0 and Y0 = 0 that is (320, 720).
struct BoatCase {
    const char* What;
    double X0, T, W, H;
    double X1, Y0, Y1, PivotX, PivotY, Angle;
};

struct WaterCase {
    const char* What;
    double T;
    double Step;
};

} // namespace

TEST(SunMotion, PlacesTheShadowAndTheRockFromTheTwoReadings)
{
    // The second row takes both sines to 1: 500 * Pi / 1000 and 200 * Pi / 400 are each a quarter
    // turn, giving a lift of 150 + 50 and an angle of 10.
    const SunCase cases[] = {
        {"first frame at clock 0", 0, 0, 150, 0, 570, 570, 930},
        {"highest lift, largest counter-clockwise tilt", 500 * Pi, 200 * Pi, 200, 10, 520, 520, 880},
        {"lowest lift, clockwise tilt", 1500 * Pi, 600 * Pi, 100, -10, 620, 620, 980},
        {"half a period on: both sines back to zero", 1000 * Pi, 400 * Pi, 150, 0, 570, 570, 930},
        {"an arbitrary instant", 123456, 98765, 109.803131571359, 9.560791351320, 610.196868428641,
         610.196868428641, 970.196868428641},
    };
    for (const SunCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TSunPlacement p = SunMotion(c.T1, c.T2);
        EXPECT_NEAR(p.Lift, c.Lift, Eps);
        EXPECT_NEAR(p.Angle, c.Angle, Eps);
        EXPECT_NEAR(p.PivotY, c.PivotY, Eps);
        EXPECT_NEAR(p.ShadowBottom, c.ShadowBottom, Eps);
        EXPECT_NEAR(p.ShadowTop, c.ShadowTop, Eps);
        // What does not move with the clock.
        EXPECT_DOUBLE_EQ(p.PivotX, 1545);
        // The quad is 500 wide with its middle at 1570, so the pivot at 1545 sits 25 to the left
        // of it.
        EXPECT_DOUBLE_EQ(p.QuadLeft, 1320);
        EXPECT_DOUBLE_EQ(p.QuadRight, 1820);
        EXPECT_DOUBLE_EQ(p.SunBottom, 570);
        EXPECT_DOUBLE_EQ(p.SunTop, 930);
    }
}

TEST(SunMotion, ScaleConstantsSpreadTheQuadsOverTheUpperRight)
{
    EXPECT_DOUBLE_EQ(SunScaleX, 1920.0 / 1420.0);
    EXPECT_DOUBLE_EQ(SunScaleY, 1.5);
    EXPECT_DOUBLE_EQ(ScreenWidth / SunScaleX, 1420.0);
}

TEST(BoatMotion, PlacesTheQuadAndTiltsItNeverClockwise)
{
    // The angles follow 5 * (sin(T / 200) + 1), which stays between 0 and 10: T = 100 * Pi gives
    // 10 and T = 300 * Pi gives 0.
    const BoatCase cases[] = {
        {"first frame of the demo", -400, 0, 640, 480, 240, 2.981665961770, 482.981665961770, -80,
         722.981665961770, 5},
        {"second frame: the position the first one left", -399.75, 1000, 640, 480, 240.25, 2.961388467493,
         482.961388467493, -79.75, 722.961388467493, 0.205378626684},
        {"bob sine at zero, largest tilt", 0, 100 * Pi, 640, 480, 640, 0, 480, 320, 720, 10},
        {"bob below the screen edge, smallest tilt", 500, 300 * Pi, 640, 480, 1140, -1.519096923329,
         478.480903076671, 820, 718.480903076671, 0},
        {"a picture of another size keeps the top edge near 480", 123.25, 4321, 100, 50, 223.25,
         428.607373319587, 478.607373319587, 173.25, 503.607373319587, 6.883116932095},
    };
    for (const BoatCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TBoatPose p = BoatMotion(c.X0, c.T, c.W, c.H);
        // X0 must come back unchanged, so it is held to a tighter comparison than the computed
        // values.
        EXPECT_DOUBLE_EQ(p.X0, c.X0);
        EXPECT_NEAR(p.X1, c.X1, Eps);
        EXPECT_NEAR(p.Y0, c.Y0, Eps);
        EXPECT_NEAR(p.Y1, c.Y1, Eps);
        EXPECT_NEAR(p.PivotX, c.PivotX, Eps);
        EXPECT_NEAR(p.PivotY, c.PivotY, Eps);
        EXPECT_NEAR(p.Angle, c.Angle, Eps);
    }
}

TEST(WaterOffsetStep, IsOneSineSampleOfAtMostThreeThousandths)
{
    // The steps follow 0.003 * sin(T / 2000), so T = 1000 * Pi is a quarter turn and gives the
    // full 0.003.
    const WaterCase cases[] = {
        {"clock 0: no change", 0, 0},
        {"sine at 1", 1000 * Pi, 0.003},
        {"sine at -1: the edge sinks", 3000 * Pi, -0.003},
        {"sine back at 0 after a half period", 2000 * Pi, 0},
        {"an arbitrary instant", 12345, -0.000331378320766545},
    };
    for (const WaterCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Far tighter than Eps because the steps are so small, yet not exact: the sine of a
        // rounded Pi is about 1e-16, not 0.
        EXPECT_NEAR(WaterOffsetStep(c.T), c.Step, 1e-15);
    }
}

TEST(BoatRenderer, StartsAtMinus400WithSpeed1AndCounter0)
{
    TBoatRenderer boat(7, 1000000, TTexture{}, CurrentScene);
    EXPECT_DOUBLE_EQ(boat.Position, -400.0);
    EXPECT_DOUBLE_EQ(boat.Speed, 1.0);
    EXPECT_EQ(boat.Scene, 7);
    EXPECT_EQ(boat.GetScene(), 7);
    EXPECT_EQ(boat.Counter, 0);
    EXPECT_EQ(boat.CounterLimit, 1000000);
}

TEST(BoatRenderer, AtTheLimitStepsAdvancesTheSceneAndDrawsNothing)
{
    // The clock is read only once drawing has begun, so a clock that is never read
    // shows that Draw returned before any drawing.
    int clockReads = 0;
    const TMillisecondClock clock = [&clockReads] {
        ++clockReads;
        return std::uint64_t{0};
    };
    // The variable is shared by the tests of this file and the boat changes it through its
    // constructor argument, so the test sets it before use and puts it back to 0 at the end.
    CurrentScene = 0;
    // With a limit of 0 the starting counter of 0 has already reached it, so the very first Draw
    // takes the early return.
    TBoatRenderer boat(0, 0, TTexture{}, CurrentScene, clock);
    boat.Draw();
    EXPECT_EQ(CurrentScene, 1);
    // One step is 0.25 * Speed, so -400 becomes -399.75; at speed 4 below, the next step is a
    // whole unit, to -398.75.
    EXPECT_DOUBLE_EQ(boat.Position, -399.75);
    EXPECT_EQ(clockReads, 0);

    // The step follows Speed; the check fires again on every Draw that reaches it.
    boat.Speed = 4.0;
    boat.Draw();
    EXPECT_EQ(CurrentScene, 2);
    EXPECT_DOUBLE_EQ(boat.Position, -398.75);
    EXPECT_EQ(clockReads, 0);
    CurrentScene = 0;
}

TEST(Renderers, UpdateChangesNothingWhateverTheStep)
{
    int clockReads = 0;
    const TMillisecondClock clock = [&clockReads] {
        ++clockReads;
        return std::uint64_t{5000};
    };
    // The four scene numbers differ, so a renderer that returned the wrong one would show in the
    // checks at the end.
    TBackgroundRenderer background(3, TTexture{});
    TSunRenderer sun(4, TTexture{}, clock);
    TBoatRenderer boat(5, 10, TTexture{}, CurrentScene, clock);
    TWaterRenderer water(6, -1.5, TTexture{}, clock);
    // Zero, negative and huge steps are included because Update must ignore its argument
    // altogether.
    for (const double dt : {0.016, 0.0, -1.0, 1e9}) {
        background.Update(dt);
        sun.Update(dt);
        boat.Update(dt);
        water.Update(dt);
    }
    EXPECT_DOUBLE_EQ(boat.Position, -400.0);
    EXPECT_EQ(boat.Counter, 0);
    EXPECT_DOUBLE_EQ(water.Offset, -1.5);
    // Update must not read the clock either; the three layers that take one share this counter.
    EXPECT_EQ(clockReads, 0);
    EXPECT_EQ(background.GetScene(), 3);
    EXPECT_EQ(sun.GetScene(), 4);
    EXPECT_EQ(boat.GetScene(), 5);
    EXPECT_EQ(water.GetScene(), 6);
}

TEST(Renderers, KeepACopyOfTheTextureThatSharesItsPixels)
{
    TTexture texture;
    texture.Name = "TEX_SUN";
    // Two by two pixels of four bytes each.
    texture.Pixels = TUInt8DynArray(16);
    texture.TextureID = 42;
    texture.Width = 2;
    texture.Height = 2;
    TSunRenderer sun(0, texture);
    TWaterRenderer water(0, -1.5, texture);
    EXPECT_EQ(sun.Texture.TextureID, 42u);
    // The renderer holds its own TTexture, but the pixel array inside must be the same storage,
    // not a second copy of it.
    EXPECT_TRUE(sun.Texture.Pixels.SharesWith(texture.Pixels));
    EXPECT_TRUE(water.Texture.Pixels.SharesWith(texture.Pixels));
}
