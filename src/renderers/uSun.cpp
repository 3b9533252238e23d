// uSun: the sun's motion (a pure function of two clock readings) and its two
// textured quads in the 1920 x 1080 virtual screen. Depends on uSun.h and OpenGL.
#include "uSun.h"

#include "uLayerCut.h"

#include <GL/gl.h>

#include <cmath>
#include <utility>

namespace {

constexpr double ShadowLiftCentre = 150.0;
constexpr double ShadowLiftSwing = 50.0;
constexpr double RockDegrees = 10.0;
constexpr double QuadShift = 100.0; // the quads stand this far left of the placement's edge

// One textured quad from (left, bottom) to (right, top), upright, at z = 0.
void DrawQuad(double left, double bottom, double right, double top)
{
    const auto l = static_cast<GLfloat>(left);
    const auto b = static_cast<GLfloat>(bottom);
    const auto r = static_cast<GLfloat>(right);
    const auto t = static_cast<GLfloat>(top);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(l, b, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(r, b, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(r, t, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(l, t, 0.0f);
    glEnd();
}

} // namespace

// The sun's placement for clock readings t1 and t2 (milliseconds).
TSunPlacement SunMotion(double t1, double t2)
{
    TSunPlacement p{};
    p.Lift = ShadowLiftCentre + ShadowLiftSwing * std::sin(t1 / 1000.0);
    const double left = ScreenWidth / SunScaleX;
    const double gap = ScreenWidth - left;
    const double base = ScreenHeight / SunScaleY - p.Lift;
    p.Angle = RockDegrees * std::sin(t2 / 400.0);
    // The pivot sits a quarter of the gap right of the placement's edge, on the
    // shadow's bottom edge, so the shadow's bottom stays put while the sun's moves.
    p.PivotX = left + 0.25 * gap;
    p.PivotY = base;
    p.QuadLeft = left - QuadShift;
    p.QuadRight = ScreenWidth - QuadShift;
    p.ShadowBottom = ScreenHeight / SunScaleY - p.Lift;
    p.ShadowTop = ScreenHeight - p.Lift;
    p.SunBottom = ScreenHeight / SunScaleY - ShadowLiftCentre;
    p.SunTop = ScreenHeight - ShadowLiftCentre;
    return p;
}

// Keeps a copy of the texture record, the scene number and the animation clock.
TSunRenderer::TSunRenderer(std::int32_t scene, TTexture texture, TMillisecondClock clock)
    : Texture(std::move(texture)), Scene(scene), Clock(std::move(clock))
{
}

// Draws the black shadow and then the sun, both rocked about the same pivot.
void TSunRenderer::Draw()
{
    // The two clock readings are taken where the motion needs them: the lift
    // before the matrix is pushed, the angle after the shadow colour is set.
    const double t1 = static_cast<double>(Clock());
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, Texture.TextureID);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
    // Black with the picture's own alpha: a silhouette of its opaque parts.
    glColor3f(0.0f, 0.0f, 0.0f);
    const double t2 = static_cast<double>(Clock());
    const TSunPlacement p = SunMotion(t1, t2);
    const auto px = static_cast<GLfloat>(p.PivotX);
    const auto py = static_cast<GLfloat>(p.PivotY);
    glTranslatef(px, py, 0.0f);
    glRotatef(static_cast<GLfloat>(p.Angle), 0.0f, 0.0f, 1.0f);
    // z is scaled by 0: every vertex lies at z = 0, so nothing drawn changes.
    glScalef(static_cast<GLfloat>(SunScaleX), static_cast<GLfloat>(SunScaleY), 0.0f);
    glTranslatef(-px, -py, 0.0f);
    // Both quads only over the window pixels that can show the picture's visible texels.
    const TViewport viewport = CurrentViewport();
    const TAffine2D toWindow =
        VirtualToWindow(viewport) * AboutPivot(p.PivotX, p.PivotY, p.Angle, SunScaleX, SunScaleY);
    const TTexelRect visible = VisibleTexels(Texture);
    const auto drawCut = [&](double bottom, double top) {
        const TQuadCorners quad{p.QuadLeft, bottom, p.QuadRight, top};
        DrawInside(CutBox(toWindow, quad, visible, Texture.Width, Texture.Height, viewport),
                   [&] { DrawQuad(quad.Left, quad.Bottom, quad.Right, quad.Top); });
    };
    drawCut(p.ShadowBottom, p.ShadowTop);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_MODULATE));
    // Back to opaque white: the picture's own colours, and the state the next layer expects.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawCut(p.SunBottom, p.SunTop);
    glPopMatrix();
}

// The sun moves with the clock only: the frame step is not used.
void TSunRenderer::Update(double /*dt*/)
{
}

// The scene this layer belongs to.
std::int32_t TSunRenderer::GetScene()
{
    return Scene;
}
