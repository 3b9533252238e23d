// uWater: the horizon layer, the tree-line picture stretched from the bottom of
// the window up past its top, the top edge drifting with the millisecond clock.
// Depends on uShared (IRenderer, clock) and uGL (TTexture).
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstdint>

// The change of Offset in one drawn frame at clock reading t (ms): at most 0.003 either way.
double WaterOffsetStep(double t);

// Draws its texture in normalized device coordinates from y = -1 up to
// y = 3 + Offset, stepping Offset once per Draw.
class TWaterRenderer final : public IRenderer {
public:
    TWaterRenderer(std::int32_t scene, double offset, TTexture texture,
                   TMillisecondClock clock = MonotonicMilliseconds);
    void Draw() override;
    void Update(double dt) override;
    std::int32_t GetScene() override;

    TTexture Texture;
    double Offset;
    std::int32_t Scene;
    TMillisecondClock Clock;
};
