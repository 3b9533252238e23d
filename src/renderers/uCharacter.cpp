// uCharacter: the fading characters. Update steps through the text on a timer
// fed by the frame steps; Draw scales and fades the current character's glyph.
#include "uCharacter.h"

#include <GL/gl.h>

TCharacterRenderer::TCharacterRenderer(std::int32_t scene, std::string text, TTextureAtlas atlas, TRandom& random)
    : Atlas(std::move(atlas)), Scene(scene), Text(std::move(text)), Generator(random)
{
    PickPosition();
}

void TCharacterRenderer::PickPosition()
{
    PosX = Generator.Random(CharacterRangeX) + CharacterOffsetX;
    PosY = Generator.Random(CharacterRangeY) + CharacterOffsetY;
}

void TCharacterRenderer::Update(double dt)
{
    Elapsed += dt;
    // Both waits are strict, and the time beyond them is dropped on purpose.
    if (CharIndex == 0) {
        if (Elapsed > CharacterFirstDelay) {
            CharIndex = 1;
            Elapsed = 0.0;
        }
    } else if (Elapsed > CharacterStep) {
        ++CharIndex;
        Elapsed = 0.0;
        PickPosition();
    }
}

std::optional<TCharacterPose> TCharacterRenderer::Pose() const
{
    if (CharIndex <= 0 || CharIndex > static_cast<std::int64_t>(Text.size()))
        return std::nullopt;
    const unsigned char byte = static_cast<unsigned char>(Text[static_cast<std::size_t>(CharIndex - 1)]);
    const TGlyphInfo& glyph = Atlas.Glyphs.At(byte);
    TCharacterPose pose{};
    pose.X = static_cast<double>(PosX + glyph.BearingX);
    pose.Y = static_cast<double>(PosY - (static_cast<std::int64_t>(glyph.Height) - glyph.BearingY));
    pose.W = glyph.Width;
    pose.H = glyph.Height;
    pose.Scale = Elapsed + CharacterInitialScale;
    // Negative after the first second; GL clamps it to 0, so the character is gone.
    pose.Alpha = static_cast<float>(1.0 - Elapsed);
    pose.Glyph = &glyph;
    return pose;
}

void TCharacterRenderer::Draw()
{
    const std::optional<TCharacterPose> pose = Pose();
    if (!pose)
        return;
    const TCharacterPose& p = *pose;
    const TGlyphInfo& g = *p.Glyph;
    glPushMatrix();
    glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
    EnableAtlasTexture(Atlas);
    glColor4f(1.0f, 1.0f, 1.0f, p.Alpha);
    // Scale about the centre of the image.
    const double cx = p.X + p.W * 0.5;
    const double cy = p.Y + p.H * 0.5;
    glTranslated(cx, cy, 0.0);
    glScaled(p.Scale, p.Scale, 0.0);
    glTranslated(-cx, -cy, 0.0);
    const float x0 = static_cast<float>(p.X), y0 = static_cast<float>(p.Y);
    const float x1 = static_cast<float>(p.X + p.W), y1 = static_cast<float>(p.Y + p.H);
    glBegin(GL_QUADS);
    const TGlyphTexCoords tex = GlyphTexCoords(Atlas, g);
    glTexCoord2f(tex.Left, tex.Bottom);
    glVertex2f(x0, y0);
    glTexCoord2f(tex.Right, tex.Bottom);
    glVertex2f(x1, y0);
    glTexCoord2f(tex.Right, tex.Top);
    glVertex2f(x1, y1);
    glTexCoord2f(tex.Left, tex.Top);
    glVertex2f(x0, y1);
    glEnd();
    DisableAtlasTexture(Atlas);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPopMatrix();
}

std::int32_t TCharacterRenderer::GetScene()
{
    return Scene;
}
