// uBackground: the sky quad from (-1, -1) to (1, 1), texture upright, drawn with
// the current colour. Depends on uBackground.h and OpenGL.
#include "uBackground.h"

#include <GL/gl.h>

#include <utility>

void DrawFullWidthQuad(float top)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, top, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, top, 0.0f);
    glEnd();
}

// Keeps a copy of the texture record (sharing its pixels) and the scene number.
TBackgroundRenderer::TBackgroundRenderer(std::int32_t scene, TTexture texture)
    : Texture(std::move(texture)), Scene(scene)
{
}

// Draws the picture over the whole viewport. The sky is the first layer over the
// cleared buffer, transparent black, where source-alpha blending gives colour x
// alpha (and alpha x alpha): the texture stage works that out and the quad writes
// it without reading the buffer back, which is what blending a whole window costs.
void TBackgroundRenderer::Draw()
{
    glBindTexture(GL_TEXTURE_2D, Texture.TextureID);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    DrawFullWidthQuad(1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
}

// The sky does not move: the frame step is not used.
void TBackgroundRenderer::Update(double /*dt*/)
{
}

// The scene this layer belongs to.
std::int32_t TBackgroundRenderer::GetScene()
{
    return Scene;
}
