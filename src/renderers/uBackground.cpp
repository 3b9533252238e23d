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

// Draws the picture over the whole viewport.
void TBackgroundRenderer::Draw()
{
    glBindTexture(GL_TEXTURE_2D, Texture.TextureID);
    DrawFullWidthQuad(1.0f);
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
