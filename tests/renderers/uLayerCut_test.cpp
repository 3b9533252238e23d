// Tests of the layers' 2D maps and of the scissor box around a picture's visible
// texels, without a window: the maps against the GL's own definitions of the
// calls they mirror, the box against hand-worked cases.
#include "uLayerCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void ExpectPoint(TPoint2D got, double x, double y)
{
    EXPECT_NEAR(got.X, x, 1e-9);
    EXPECT_NEAR(got.Y, y, 1e-9);
}

} // namespace

TEST(LayerMaps, MirrorTheLayersMatrixCalls)
{
    const TViewport hd{0, 0, 1920, 1080};
    // Device corners land on the viewport's corners, wherever it lies.
    ExpectPoint(Apply(DeviceToWindow(hd), {-1, -1}), 0, 0);
    ExpectPoint(Apply(DeviceToWindow(hd), {1, 1}), 1920, 1080);
    ExpectPoint(Apply(DeviceToWindow({10, 20, 100, 50}), {0, 0}), 60, 45);
    // The virtual screen fills the viewport whatever its size.
    ExpectPoint(Apply(VirtualToWindow({0, 0, 1280, 720}), {1920, 1080}), 1280, 720);
    ExpectPoint(Apply(VirtualToWindow({0, 0, 1280, 720}), {960, 270}), 640, 180);
    // A quarter turn about (10, 0): (20, 0) goes to (10, 10); the pivot stays put.
    ExpectPoint(Apply(AboutPivot(10, 0, 90, 1, 1), {20, 0}), 10, 10);
    ExpectPoint(Apply(AboutPivot(10, 5, 33, 2, 3), {10, 5}), 10, 5);
    // Scale first, then rotate, as glRotate then glScale multiply onto the matrix:
    // (1, 0) from the pivot (0, 0) is scaled to (2, 0), then turned to (0, 2).
    ExpectPoint(Apply(AboutPivot(0, 0, 90, 2, 3), {1, 0}), 0, 2);
    ExpectPoint(Apply(AboutPivot(0, 0, 90, 2, 3), {0, 1}), -3, 0);
    // Composition applies the right-hand map first.
    const TAffine2D shift{1, 0, 0, 1, 5, 0}, twice{2, 0, 0, 2, 0, 0};
    ExpectPoint(Apply(twice * shift, {1, 1}), 12, 2);
    ExpectPoint(Apply(shift * twice, {1, 1}), 7, 2);
}

TEST(CutBox, CoversTheImageOfTheVisibleTexelsWithAMargin)
{
    struct Case {
        const char* What;
        TAffine2D ToWindow;
        TQuadCorners Quad;
        TTexelRect Visible;
        std::int32_t Width, Height;
        TViewport Viewport;
        TScissorBox Expected;
    };
    const TAffine2D identity;
    const TViewport vp{0, 0, 100, 100};
    const std::vector<Case> cases = {
        // Texels 4..5 of 10 across a 100-pixel quad: pixels 40..60, one texel (10
        // pixels) and one pixel more on each side.
        {"one texel per ten pixels", identity, {0, 0, 100, 100}, {4, 4, 6, 6}, 10, 10, vp, {29, 29, 42, 42}},
        {"the texel margin stops at the picture's edge", identity, {0, 0, 100, 100}, {0, 0, 10, 10}, 10, 10, vp,
         {0, 0, 100, 100}},
        {"fractional corners round outwards", identity, {0.5, 0.25, 10.5, 10.25}, {1, 1, 9, 9}, 10, 10, vp,
         {0, 0, 12, 12}},
        {"nothing visible", identity, {0, 0, 100, 100}, {0, 0, 0, 0}, 10, 10, vp, {}},
        {"wholly outside the viewport", identity, {200, 200, 300, 300}, {0, 0, 10, 10}, 10, 10, vp, {}},
        {"clipped to the viewport", identity, {-50, 50, 50, 150}, {0, 0, 10, 10}, 10, 10, vp, {0, 49, 51, 51}},
        {"a viewport away from the origin clips there", identity, {0, 0, 100, 100}, {4, 4, 6, 6}, 10, 10,
         {35, 0, 10, 100}, {35, 29, 10, 42}},
        {"a half turn about the quad's centre maps the texels to the other side",
         AboutPivot(50, 50, 180, 1, 1), {0, 0, 100, 100}, {0, 0, 2, 2}, 10, 10, vp, {69, 69, 31, 31}},
        // Texels 1..3 across (with the margin) span x 10.5 to 40.5, which the turn
        // takes to y; the full height becomes x -100.5 to -0.5, clipped at -100.
        {"a quarter turn: the bounding box of the turned rectangle", AboutPivot(0, 0, 90, 1, 1),
         {0.5, 0.5, 100.5, 100.5}, {2, 0, 3, 10}, 10, 10, {-100, -100, 200, 200}, {-100, 9, 101, 33}},
        {"a picture of no size", identity, {0, 0, 100, 100}, {0, 0, 1, 1}, 0, 0, vp, {}},
        {"a map that is not finite cuts nothing", TAffine2D{NAN, 0, 0, 1, 0, 0}, {0, 0, 100, 100}, {4, 4, 6, 6},
         10, 10, vp, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TScissorBox box = CutBox(c.ToWindow, c.Quad, c.Visible, c.Width, c.Height, c.Viewport);
        EXPECT_EQ(box, c.Expected) << box.X << ", " << box.Y << ", " << box.Width << " x " << box.Height;
    }
}
