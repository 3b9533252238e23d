// uLayerCut: the 2D maps of the layers' matrix calls, the scissor box around a
// picture's visible texels, and the GL calls that set it. Depends on OpenGL.
#include "uLayerCut.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;

} // namespace

TAffine2D operator*(const TAffine2D& m, const TAffine2D& n)
{
    return {m.A * n.A + m.B * n.C, m.A * n.B + m.B * n.D, m.C * n.A + m.D * n.C,
            m.C * n.B + m.D * n.D, m.A * n.E + m.B * n.F + m.E, m.C * n.E + m.D * n.F + m.F};
}

TPoint2D Apply(const TAffine2D& m, TPoint2D p)
{
    return {m.A * p.X + m.B * p.Y + m.E, m.C * p.X + m.D * p.Y + m.F};
}

TAffine2D DeviceToWindow(const TViewport& v)
{
    const double hw = v.Width * 0.5, hh = v.Height * 0.5;
    return {hw, 0, 0, hh, v.X + hw, v.Y + hh};
}

TAffine2D VirtualToDevice()
{
    return {2.0 / ScreenWidth, 0, 0, 2.0 / ScreenHeight, -1.0, -1.0};
}

TAffine2D VirtualToWindow(const TViewport& v)
{
    return DeviceToWindow(v) * VirtualToDevice();
}

TAffine2D AboutPivot(double px, double py, double angle, double sx, double sy)
{
    const double c = std::cos(angle * DegreesToRadians), s = std::sin(angle * DegreesToRadians);
    const TAffine2D to{1, 0, 0, 1, px, py}, back{1, 0, 0, 1, -px, -py};
    const TAffine2D rotate{c, -s, s, c, 0, 0}, scale{sx, 0, 0, sy, 0, 0};
    return to * rotate * scale * back;
}

TScissorBox CutBox(const TAffine2D& toWindow, const TQuadCorners& quad, const TTexelRect& visible,
                   std::int32_t width, std::int32_t height, const TViewport& viewport)
{
    if (visible.Empty() || width <= 0 || height <= 0)
        return {};
    // One texel more on every side, within the picture.
    const double x0 = std::max(visible.X0 - 1, 0), x1 = std::min(visible.X1 + 1, width);
    const double y0 = std::max(visible.Y0 - 1, 0), y1 = std::min(visible.Y1 + 1, height);
    const auto at = [&](double tx, double ty) {
        return Apply(toWindow, {quad.Left + (quad.Right - quad.Left) * tx / width,
                                quad.Bottom + (quad.Top - quad.Bottom) * ty / height});
    };
    const TPoint2D corners[] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
    for (const TPoint2D& p : corners)
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) // no box can be trusted: cut nothing
            return {viewport.X, viewport.Y, viewport.Width, viewport.Height};
    double minX = corners[0].X, maxX = minX, minY = corners[0].Y, maxY = minY;
    for (const TPoint2D& p : corners) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    // Whole pixels, one more on every side, clipped to the viewport. The clamps
    // come before the conversion so that a far-off quad cannot overflow it.
    const double vx0 = viewport.X, vy0 = viewport.Y;
    const double vx1 = vx0 + viewport.Width, vy1 = vy0 + viewport.Height;
    const double bx0 = std::clamp(std::floor(minX) - 1.0, vx0, vx1), bx1 = std::clamp(std::ceil(maxX) + 1.0, vx0, vx1);
    const double by0 = std::clamp(std::floor(minY) - 1.0, vy0, vy1), by1 = std::clamp(std::ceil(maxY) + 1.0, vy0, vy1);
    if (!(bx1 > bx0 && by1 > by0))
        return {};
    return {static_cast<std::int32_t>(bx0), static_cast<std::int32_t>(by0), static_cast<std::int32_t>(bx1 - bx0),
            static_cast<std::int32_t>(by1 - by0)};
}

TViewport CurrentViewport()
{
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

void BeginScissor(const TScissorBox& box)
{
    glScissor(box.X, box.Y, box.Width, box.Height);
    glEnable(GL_SCISSOR_TEST);
}

void EndScissor()
{
    glDisable(GL_SCISSOR_TEST);
}
