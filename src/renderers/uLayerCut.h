// uLayerCut: how a picture layer draws only the part of its quad that can show
// anything. The quad is drawn whole, with the same vertices, through a scissor box
// around the window image of the picture's visible texels: every pixel drawn is
// computed exactly as before, and every pixel left out would have blended a fully
// transparent texel, which changes nothing. The 2D maps mirror the layers' matrix
// calls, so the box can be worked out on the CPU. Depends on uGL (TTexelRect) and OpenGL.
#pragma once

#include "uGL.h"

#include <cstdint>

// A 2D affine map: x' = A x + B y + E, y' = C x + D y + F.
struct TAffine2D {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

struct TPoint2D {
    double X, Y;
};

// The map that applies n first, then m (as GL multiplies a matrix call onto the current one).
TAffine2D operator*(const TAffine2D& m, const TAffine2D& n);
TPoint2D Apply(const TAffine2D& m, TPoint2D p);

// The viewport: lower-left corner and size in window pixels.
struct TViewport {
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// Normalized device coordinates (-1 to 1 both ways) to window pixels.
TAffine2D DeviceToWindow(const TViewport& viewport);
// The virtual screen (0 to ScreenWidth across, 0 to ScreenHeight up) to normalized
// device coordinates, as glOrtho(0, ScreenWidth, 0, ScreenHeight, -1, 1) maps it
// under an identity projection; and on to window pixels.
TAffine2D VirtualToDevice();
TAffine2D VirtualToWindow(const TViewport& viewport);
// Translate to the pivot, rotate by angle degrees (counter-clockwise), scale by
// (sx, sy), translate back: the layers' rocking about a pivot.
TAffine2D AboutPivot(double px, double py, double angle, double sx, double sy);

// A quad's corners in its own coordinates: texture (0, 0) at (Left, Bottom),
// (1, 1) at (Right, Top).
struct TQuadCorners {
    double Left, Bottom, Right, Top;
};

// A scissor box in window pixels.
struct TScissorBox {
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
    bool operator==(const TScissorBox&) const = default;
};

// The window pixels that may show the visible texels of a width x height picture
// drawn on quad under toWindow: the bounding box of their image, widened by one
// texel and one pixel on every side (so that nearest sampling at the edges and
// the GL's single-precision arithmetic stay inside it), clipped to the viewport.
// Empty when nothing visible falls into the viewport.
TScissorBox CutBox(const TAffine2D& toWindow, const TQuadCorners& quad, const TTexelRect& visible,
                   std::int32_t width, std::int32_t height, const TViewport& viewport);

// The current GL viewport.
TViewport CurrentViewport();

// The scissor test on, limited to box; and off again.
void BeginScissor(const TScissorBox& box);
void EndScissor();

// Runs draw with the scissor test on and limited to box, then turns the test off
// again; runs nothing when the box is empty.
template <typename F>
void DrawInside(const TScissorBox& box, F&& draw)
{
    if (box.Empty())
        return;
    BeginScissor(box);
    draw();
    EndScissor();
}
