// uGL: the texture record's visible texels, texture storage made ready, the
// fixed GL state and the names of GL error codes.
#include "uGL.h"

#include "uMemory.h"

#include <GL/gl.h>

void PrepareTextureStorage(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return;
    // The driver asks for a little more than the texels (alignment, bookkeeping).
    constexpr std::int64_t Slack = std::int64_t{1} << 20;
    PrepareHeapFor(static_cast<std::size_t>(width * height * 4 + Slack));
}

void SetFixedGLState(const std::function<void(const TFixedGLStep&)>& afterStep)
{
    static constexpr TFixedGLStep Enables{"gl-enables", "[uGLX] INFO: enables done!"};
    static constexpr TFixedGLStep BlendFunc{"blend-func", "[uGLX] INFO: blend func done!"};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    if (afterStep)
        afterStep(Enables);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (afterStep)
        afterStep(BlendFunc);
}

std::string GLErrorName(unsigned int code)
{
    struct TName {
        unsigned int Code;
        const char* Name;
    };
    static constexpr TName Names[] = {
        {0x0500, "GL_INVALID_ENUM"},     {0x0501, "GL_INVALID_VALUE"},  {0x0502, "GL_INVALID_OPERATION"},
        {0x0503, "GL_STACK_OVERFLOW"},   {0x0504, "GL_STACK_UNDERFLOW"}, {0x0505, "GL_OUT_OF_MEMORY"},
        {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"}, {0x0507, "GL_CONTEXT_LOST"},
        {0x8031, "GL_TABLE_TOO_LARGE"},
    };
    for (const TName& n : Names)
        if (n.Code == code)
            return n.Name;
    return "unknown error " + std::to_string(code);
}

TTexelRect VisibleTexels(const TTexture& texture)
{
    return texture.Visible.value_or(TTexelRect{0, 0, texture.Width, texture.Height});
}
