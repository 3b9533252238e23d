// uScroller: the greeting scroller. The motion is one fixed step per drawn frame;
// every character is drawn as its own textured quad from the font atlas.
#include "uScroller.h"

#include <GL/gl.h>

#include <cmath>

TGlyphQuad GlyphQuadAt(const TTextureAtlas& atlas, const TGlyphInfo& glyph, double penX, double baseline)
{
    TGlyphQuad quad{};
    quad.X = penX + glyph.BearingX;
    quad.Y = baseline - (glyph.Height - glyph.BearingY);
    quad.W = glyph.Width;
    quad.H = glyph.Height;
    const TGlyphTexCoords tex = GlyphTexCoords(atlas, glyph);
    quad.TexLeft = tex.Left;
    quad.TexRight = tex.Right;
    quad.TexTop = tex.Top;
    quad.TexBottom = tex.Bottom;
    return quad;
}

TScrollerRenderer::TScrollerRenderer(std::int32_t scene, std::string text, std::int64_t speed, TTextureAtlas atlas,
                                     bool& scrollFinished)
    : Atlas(std::move(atlas)),
      // Twice the screen's height: the text starts 240 units beyond the right edge.
      Position(std::llround(ScreenHeight * 2)),
      Scene(scene),
      Text(std::move(text)),
      Speed(speed),
      ScrollFinished(scrollFinished)
{
}

std::optional<double> TScrollerRenderer::NextFrame()
{
    if (ScrollFinished)
        return std::nullopt;
    const double penX = static_cast<double>(Position);
    Position -= Speed * ScrollStep;
    if (!Text.empty()) {
        // The last character's left edge, found the way Draw moves the pen.
        double lastPen = penX;
        for (std::size_t i = 0; i + 1 < Text.size(); ++i)
            lastPen += Atlas.Glyphs.At(static_cast<unsigned char>(Text[i])).Advance;
        const TGlyphInfo& last = Atlas.Glyphs.At(static_cast<unsigned char>(Text.back()));
        if (GlyphQuadAt(Atlas, last, lastPen, ScrollerBaseline).X < 0)
            ScrollFinished = true;
    }
    return penX;
}

void TScrollerRenderer::Draw()
{
    const std::optional<double> start = NextFrame();
    if (!start)
        return;
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    EnableAtlasTexture(Atlas);
    double penX = *start;
    for (const char byte : Text) {
        const TGlyphInfo& glyph = Atlas.Glyphs.At(static_cast<unsigned char>(byte));
        const TGlyphQuad q = GlyphQuadAt(Atlas, glyph, penX, ScrollerBaseline);
        penX += glyph.Advance;
        // A glyph wholly left or right of the screen covers no pixel: it is not sent.
        if (q.X + q.W <= 0.0 || q.X >= ScreenWidth)
            continue;
        const float x0 = static_cast<float>(q.X), y0 = static_cast<float>(q.Y);
        const float x1 = static_cast<float>(q.X + q.W), y1 = static_cast<float>(q.Y + q.H);
        glBegin(GL_QUADS);
        glTexCoord2f(q.TexLeft, q.TexBottom);
        glVertex2f(x0, y0);
        glTexCoord2f(q.TexRight, q.TexBottom);
        glVertex2f(x1, y0);
        glTexCoord2f(q.TexRight, q.TexTop);
        glVertex2f(x1, y1);
        glTexCoord2f(q.TexLeft, q.TexTop);
        glVertex2f(x0, y1);
        glEnd();
    }
    DisableAtlasTexture(Atlas);
    glPopMatrix();
}

void TScrollerRenderer::Update(double)
{
}

std::int32_t TScrollerRenderer::GetScene()
{
    return Scene;
}
