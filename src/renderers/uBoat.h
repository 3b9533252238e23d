// uBoat: the boat layer, a picture drifting right along the bottom of the virtual
// screen, bobbing with the distance travelled and rocking with the millisecond
// clock; its limit check can advance its scene's CurrentScene. Depends on uShared and uGL.
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstdint>

inline constexpr double BoatStep = 0.25;    // position step per drawn frame, times Speed
inline constexpr double BobDivisor = 5.0;   // the position is divided by it inside the bobbing sine
inline constexpr double BobAmplitude = 3.0; // height of the bobbing, virtual-screen units

// The boat quad for one frame, in virtual-screen units, before the rotation by
// Angle degrees (counter-clockwise) about the pivot.
struct TBoatPose {
    double X0;
    double X1;
    double Y0;
    double Y1;
    double PivotX;
    double PivotY;
    double Angle;
};

// The pose of a w x h quad whose left edge is at x0, at clock reading t (ms).
TBoatPose BoatMotion(double x0, double t, double w, double h);

// Draws the boat at its position, then steps the position once per Draw.
class TBoatRenderer final : public IRenderer {
public:
    // currentScene is the current scene number of the scene the boat belongs to,
    // which the limit check advances.
    TBoatRenderer(std::int32_t scene, std::int64_t limit, TTexture texture, std::int32_t& currentScene,
                  TMillisecondClock clock = MonotonicMilliseconds);
    void Draw() override;
    void Update(double dt) override;
    std::int32_t GetScene() override;

    TTexture Texture;
    double Position = -400.0;
    double Speed = 1.0;
    std::int32_t Scene;
    std::int64_t Counter = 0;
    std::int64_t CounterLimit;
    TMillisecondClock Clock;
    std::int32_t& CurrentScene;
};
