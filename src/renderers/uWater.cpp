// uWater: the drift of the horizon's top edge (one clock-driven term per drawn
// frame) and its normalized-device quad (the sky's, with the top edge moved).
// Depends on uWater.h, uBackground.h and OpenGL.
#include "uWater.h"

#include "uBackground.h"
#include "uLayerCut.h"

#include <GL/gl.h>

#include <cmath>
#include <utility>

namespace {

constexpr double TopEdgeBase = 3.0; // the top edge lies at 3 + Offset

} // namespace

// One frame's change of the offset at clock reading t (ms).
double WaterOffsetStep(double t)
{
    return std::sin(t / 2000.0) * 1.5 / 500.0;
}

// Keeps a copy of the texture record, the starting offset, the scene and the clock.
TWaterRenderer::TWaterRenderer(std::int32_t scene, double offset, TTexture texture, TMillisecondClock clock)
    : Texture(std::move(texture)), Offset(offset), Scene(scene), Clock(std::move(clock))
{
}

// Steps the offset, then draws the picture up to its new top edge.
void TWaterRenderer::Draw()
{
    glBindTexture(GL_TEXTURE_2D, Texture.TextureID);
    Offset += WaterOffsetStep(static_cast<double>(Clock()));
    const auto top = static_cast<GLfloat>(TopEdgeBase + Offset);
    // Only the window rows that can show the tree line: the rest of the picture is
    // fully transparent.
    const TViewport viewport = CurrentViewport();
    DrawInside(CutBox(DeviceToWindow(viewport), {-1.0, -1.0, 1.0, top}, VisibleTexels(Texture), Texture.Width,
                      Texture.Height, viewport),
               [top] { DrawFullWidthQuad(top); });
}

// The horizon steps per drawn frame: the frame step is not used.
void TWaterRenderer::Update(double /*dt*/)
{
}

// The scene this layer belongs to.
std::int32_t TWaterRenderer::GetScene()
{
    return Scene;
}
