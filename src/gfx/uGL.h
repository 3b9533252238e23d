// uGL: what the scene needs of OpenGL besides drawing, with no window: TTexture,
// the record of one uploaded picture, and its visible texels; readying memory
// for a texture's storage; the GL state fixed for the whole run; the names of GL
// error codes. Depends on uShared, uMemory and OpenGL; nothing of X11 or GLX.
#pragma once

#include "uShared.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A rectangle of texels: columns X0 to X1 - 1, rows Y0 to Y1 - 1, rows counted
// from the first stored row (texture coordinate t = 0). Empty when X0 >= X1 or Y0 >= Y1.
struct TTexelRect {
    std::int32_t X0 = 0;
    std::int32_t Y0 = 0;
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
    bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
    bool operator==(const TTexelRect&) const = default;
};

// One uploaded picture. Copies share the pixel bytes.
struct TTexture {
    std::string Name;        // resource name, e.g. "TEX_BOAT"
    TUInt8DynArray Pixels;   // the pixel bytes as stored in the BMP file
    std::uint32_t TextureID = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The smallest rectangle holding every texel whose alpha is above 0, found
    // once at load; the layers draw only over it. Unset (a record made by hand):
    // the whole picture.
    std::optional<TTexelRect> Visible;
};

// The texture's visible rectangle, or the whole picture when it was never found.
TTexelRect VisibleTexels(const TTexture& texture);

// Readies heap memory for the storage of an RGBA texture of the given size, to be
// created next on this thread, where the program has switched the heap to keeping
// big blocks (KeepBigBlocksInHeap in uMemory; the demo does, the capture does not).
// A software GL (Mesa's llvmpipe) allocates that storage with malloc and writes all
// of it at once; memory made ready beforehand spares it a page fault every 4 KiB,
// the bulk of an upload's time on machines where faults are dear. With a GL that
// keeps textures elsewhere the memory simply stays free in the heap for the next one.
void PrepareTextureStorage(std::int64_t width, std::int64_t height);

// One step of the GL state that stays fixed for the whole run: the tag its error
// check carries and the line that says it is done.
struct TFixedGLStep {
    const char* Tag;
    const char* DoneLine;
};
// Sets, on the current context, the state every layer relies on: texturing and
// blending on, blending by source alpha. After each step it calls afterStep
// (when given), which checks the error flag and logs as its caller wants. The
// demo's display and the capture's offscreen context both set the state here.
void SetFixedGLState(const std::function<void(const TFixedGLStep&)>& afterStep = {});

// The name of a GL error code as its enumerator ("GL_INVALID_ENUM"), or
// "unknown error N" for a code GL does not define.
std::string GLErrorName(unsigned int code);
