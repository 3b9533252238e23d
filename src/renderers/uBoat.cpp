// uBoat: the boat's motion (a pure function of position, clock and picture size)
// and its one textured quad in the 1920 x 1080 virtual screen. Depends on uBoat.h
// and OpenGL.
#include "uBoat.h"

#include "uLayerCut.h"

#include <GL/gl.h>

#include <cmath>
#include <utility>

namespace {

constexpr double WaterlineDrop = 600.0; // the quad's top edge bobs about ScreenHeight - 600
constexpr double RockHalfDegrees = 5.0;

} // namespace

// The boat quad and its tilt for left edge x0, clock reading t (ms) and picture size w x h.
TBoatPose BoatMotion(double x0, double t, double w, double h)
{
    TBoatPose p{};
    const double top = BobAmplitude * std::sin(x0 / BobDivisor) + ScreenHeight - WaterlineDrop;
    p.X0 = x0;
    p.X1 = x0 + w;
    p.Y0 = top - h;
    p.Y1 = p.Y0 + h;
    // Tilts between 0 and 10 degrees, never clockwise.
    p.Angle = RockHalfDegrees * (std::sin(t / 200.0) + 1.0);
    // Half a quad height above the top edge, so the boat swings like a hanging tray.
    p.PivotX = x0 + w * 0.5;
    p.PivotY = p.Y1 + h * 0.5;
    return p;
}

// Keeps a copy of the texture record, the scene, the limit and the animation clock.
TBoatRenderer::TBoatRenderer(std::int32_t scene, std::int64_t limit, TTexture texture, std::int32_t& currentScene,
                             TMillisecondClock clock)
    : Texture(std::move(texture)), Scene(scene), CounterLimit(limit), Clock(std::move(clock)),
      CurrentScene(currentScene)
{
}

// Draws the boat where the previous frame left it and steps it; at the limit it
// advances CurrentScene instead of drawing.
void TBoatRenderer::Draw()
{
    const double x0 = Position;
    Position += BoatStep * Speed;
    if (Counter == CounterLimit) {
        ++CurrentScene;
        return;
    }
    const double t = static_cast<double>(Clock());
    const TBoatPose p = BoatMotion(x0, t, static_cast<double>(Texture.Width), static_cast<double>(Texture.Height));
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, Texture.TextureID);
    const auto px = static_cast<GLfloat>(p.PivotX);
    const auto py = static_cast<GLfloat>(p.PivotY);
    glTranslatef(px, py, 0.0f);
    glRotatef(static_cast<GLfloat>(p.Angle), 0.0f, 0.0f, 1.0f);
    // z is scaled by 0: the quad lies at z = 0, so nothing drawn changes.
    glScalef(1.0f, 1.0f, 0.0f);
    glTranslatef(-px, -py, 0.0f);
    // Only over the window pixels that can show the picture's visible texels.
    const TViewport viewport = CurrentViewport();
    const TAffine2D toWindow = VirtualToWindow(viewport) * AboutPivot(p.PivotX, p.PivotY, p.Angle, 1.0, 1.0);
    const TScissorBox box = CutBox(toWindow, {p.X0, p.Y0, p.X1, p.Y1}, VisibleTexels(Texture), Texture.Width,
                                   Texture.Height, viewport);
    DrawInside(box, [&] {
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(static_cast<GLfloat>(p.X0), static_cast<GLfloat>(p.Y0));
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(static_cast<GLfloat>(p.X1), static_cast<GLfloat>(p.Y0));
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(static_cast<GLfloat>(p.X1), static_cast<GLfloat>(p.Y1));
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(static_cast<GLfloat>(p.X0), static_cast<GLfloat>(p.Y1));
        glEnd();
    });
    glPopMatrix();
}

// The boat steps per drawn frame: the frame step is not used.
void TBoatRenderer::Update(double /*dt*/)
{
}

// The scene this layer belongs to.
std::int32_t TBoatRenderer::GetScene()
{
    return Scene;
}
