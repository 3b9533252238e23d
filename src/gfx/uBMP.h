// uBMP: turns one embedded 32-bit BMP picture into an OpenGL texture, the bytes
// uploaded as stored (blue, green, red, alpha; bottom row first).
// Depends on uShared, uResources (the resource stream) and uGLX (TTexture), and on OpenGL.
#pragma once

#include "uGLX.h"
#include "uResources.h"

#include <cstdint>

// Reads the picture's headers and pixels from the resource and uploads them as a
// new texture, which is left bound to GL_TEXTURE_2D. A malformed or unsupported
// header prints its line and ends the program with exit code 1; a pixel stream
// shorter than the header promises raises EReadError. Needs a current GL context.
TTexture LoadTexture(TResource& resource);
