// uSun: the sun layer, a picture and its black shadow in the upper right of the
// virtual screen, bobbing and rocking with the millisecond clock.
// Depends on uShared (IRenderer, clock, screen size) and uGL (TTexture).
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstdint>

// Horizontal and vertical scale of both quads; the screen size divided by them places the quads.
inline constexpr double SunScaleX = 1.352112676056338; // 1920 / 1420
inline constexpr double SunScaleY = 1.5;

// Where the two quads go for one frame, in virtual-screen units (before the
// rotation by Angle degrees about the pivot and the scale about it).
struct TSunPlacement {
    double Lift;         // the shadow's vertical offset s, 100 to 200
    double Angle;        // degrees, counter-clockwise, -10 to 10
    double PivotX;
    double PivotY;
    double QuadLeft;     // both quads share their sides
    double QuadRight;
    double ShadowBottom;
    double ShadowTop;
    double SunBottom;
    double SunTop;
};

// The placement for the clock readings t1 (drives the shadow's rise and sink)
// and t2 (drives the rocking), both in milliseconds.
TSunPlacement SunMotion(double t1, double t2);

// Draws the shadow, then the picture over it, both placed by SunMotion from two
// readings of the injected clock.
class TSunRenderer final : public IRenderer {
public:
    TSunRenderer(std::int32_t scene, TTexture texture, TMillisecondClock clock = MonotonicMilliseconds);
    void Draw() override;
    void Update(double dt) override;
    std::int32_t GetScene() override;

    TTexture Texture;
    std::int32_t Scene;
    TMillisecondClock Clock;
};
