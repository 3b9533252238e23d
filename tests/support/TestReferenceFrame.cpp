// The plain reference frame: whole uploads, whole quads, in the layers' order.
#include "TestReferenceFrame.h"

#include "uBoat.h"
#include "uScroller.h"
#include "uSun.h"

#include <GL/gl.h>

namespace {

// One texture uploaded as a whole, nearest sampling, as the loaders upload theirs.
GLuint UploadWhole(const TUInt8DynArray& pixels, std::int32_t width, std::int32_t height, GLenum format, bool clamp)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels.Data());
    // The default minifying filter expects mipmaps; as none are uploaded, the texture would be
    // incomplete and not be sampled without these settings.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return id;
}

// One textured quad, texture (s0, t0) at (x0, y0) to (s1, t1) at (x1, y1).
void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    // Corners run anticlockwise from (x0, y0), each with its own pair of texture coordinates.
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

} // namespace

TReferenceFrame::TReferenceFrame(TScene& scene, std::string text) : Scene(scene), Text(std::move(text))
{
    const auto whole = [this](const char* name) {
        const TTexture t = Scene.GetTexture(name);
        return UploadWhole(t.Pixels, t.Width, t.Height, GL_BGRA, false);
    };
    Sky = whole("background");
    Sun = whole("sun");
    Boat = whole("boat");
    Water = whole("water");
    // The boat's motion depends on the picture's size, so Draw needs it later.
    const TTexture boat = Scene.GetTexture("boat");
    BoatWidth = boat.Width;
    BoatHeight = boat.Height;
    const TTextureAtlas& atlas = Scene.Atlas;
    // The atlas is handed over as RGBA, the pictures as BGRA, and it alone is clamped at its
    // edges.
    Atlas = UploadWhole(atlas.Pixels, atlas.Width, atlas.Height, GL_RGBA, true);
}

// Every layer blends over those before it, so the order of the quads is part of the result.
// Blending and texturing must already be on, and the current colour opaque white, as the sky is
// drawn without setting it.
void TReferenceFrame::Draw(const TReferenceState& state, std::int32_t width, std::int32_t height) const
{
    const auto t = static_cast<double>(state.Clock);
    glViewport(0, 0, width, height);
    // All transforms go on the projection stack. Its identity base lets sky and water use -1 to 1
    // for the viewport's edges, while the other layers push a screen-unit projection and pop it
    // again.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindTexture(GL_TEXTURE_2D, Sky);
    Quad(-1, -1, 1, 1, 0, 0, 1, 1);

    const TSunPlacement sp = SunMotion(t, t);
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, Sun);
    // With the usual modulating texture mode, black keeps only the picture's alpha and so gives
    // the shadow; the white set afterwards serves the sun and the layers up to the digit.
    glColor3f(0, 0, 0);
    const auto spx = static_cast<float>(sp.PivotX), spy = static_cast<float>(sp.PivotY);
    // GL applies the last call first: the pivot moves to the origin, the quad is scaled and turned
    // there, then moved back. The z scale of 0 changes nothing, as the vertices have z 0.
    glTranslatef(spx, spy, 0);
    glRotatef(static_cast<float>(sp.Angle), 0, 0, 1);
    glScalef(static_cast<float>(SunScaleX), static_cast<float>(SunScaleY), 0);
    glTranslatef(-spx, -spy, 0);
    const auto left = static_cast<float>(sp.QuadLeft), right = static_cast<float>(sp.QuadRight);
    Quad(left, static_cast<float>(sp.ShadowBottom), right, static_cast<float>(sp.ShadowTop), 0, 0, 1, 1);
    glColor4f(1, 1, 1, 1);
    Quad(left, static_cast<float>(sp.SunBottom), right, static_cast<float>(sp.SunTop), 0, 0, 1, 1);
    glPopMatrix();

    const TBoatPose bp = BoatMotion(state.BoatPosition, t, BoatWidth, BoatHeight);
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, Boat);
    const auto bpx = static_cast<float>(bp.PivotX), bpy = static_cast<float>(bp.PivotY);
    glTranslatef(bpx, bpy, 0);
    glRotatef(static_cast<float>(bp.Angle), 0, 0, 1);
    glScalef(1, 1, 0);
    glTranslatef(-bpx, -bpy, 0);
    Quad(static_cast<float>(bp.X0), static_cast<float>(bp.Y0), static_cast<float>(bp.X1), static_cast<float>(bp.Y1), 0,
         0, 1, 1);
    glPopMatrix();

    glBindTexture(GL_TEXTURE_2D, Water);
    // The top edge moves with the offset: at -1.5 it lies at 1.5, above the viewport's edge at 1,
    // so the lower 80 per cent of the picture shows.
    Quad(-1, -1, 1, static_cast<float>(3.0 + state.WaterOffset), 0, 0, 1, 1);

    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    glBindTexture(GL_TEXTURE_2D, Atlas);
    auto pen = static_cast<double>(state.ScrollPen);
    // Every glyph of the text, with the texture coordinates of its record in the
    // whole atlas, the baseline 100 units up.
    for (const char byte : Text) {
        // Without the cast, bytes from 128 up would give negative indices where char is signed.
        const TGlyphInfo& g = Scene.Atlas.Glyphs[static_cast<unsigned char>(byte)];
        // The part of the glyph below its bearing hangs under the baseline: height 40 with a
        // vertical bearing of 30 starts 10 units lower.
        const double x = pen + g.BearingX, y = ScrollerBaseline - (g.Height - g.BearingY);
        Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + g.Width),
             static_cast<float>(y + g.Height), static_cast<float>(g.TexLeft), static_cast<float>(g.TexBottom),
             static_cast<float>(g.TexRight), static_cast<float>(g.TexTop));
        pen += g.Advance;
    }
    glPopMatrix();

    // The digit binds no texture of its own: it relies on the atlas still being bound from the
    // greeting.
    if (state.Digit) {
        const TCharacterPose& pose = *state.Digit;
        const TGlyphInfo& g = *pose.Glyph;
        glPushMatrix();
        glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
        glColor4f(1, 1, 1, pose.Alpha);
        // Scaling goes about the middle of the digit: with X 1000, W 80 and scale 0.5 the centre
        // is 1040 and the edges fall at 1020 and 1060.
        const double cx = pose.X + pose.W * 0.5, cy = pose.Y + pose.H * 0.5;
        glTranslated(cx, cy, 0);
        glScaled(pose.Scale, pose.Scale, 0);
        glTranslated(-cx, -cy, 0);
        Quad(static_cast<float>(pose.X), static_cast<float>(pose.Y), static_cast<float>(pose.X + pose.W),
             static_cast<float>(pose.Y + pose.H), static_cast<float>(g.TexLeft), static_cast<float>(g.TexBottom),
             static_cast<float>(g.TexRight), static_cast<float>(g.TexTop));
        // Puts back opaque white, or the next frame's sky would be blended with the digit's alpha.
        glColor4f(1, 1, 1, 1);
        glPopMatrix();
    }
}

std::vector<std::uint8_t> ReadBackRGBA(std::int32_t width, std::int32_t height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glFinish();
    // The vector has no room for row padding: an alignment of 8 left by other code would pad a row
    // of 3 pixels from 12 bytes to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
