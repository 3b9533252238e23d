// uBMP: turns one embedded 32-bit BMP picture into an OpenGL texture, the bytes
// uploaded as stored (blue, green, red, alpha; bottom row first).
// Depends on uShared, uResources (the resource stream) and uGL (TTexture), and on OpenGL.
#pragma once

#include "uGL.h"
#include "uResources.h"

#include <cstdint>
#include <optional>
#include <string>

// The header fields the loader uses, and the pixel-data size computed from them.
struct TBitmapHeader {
    std::uint32_t PixelOffset = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t BitsPerPixel = 0;
    std::uint32_t PixelDataSize = 0;
};

// Either the checked header, or the one line that says why the picture is refused.
struct TBitmapHeaderResult {
    std::optional<TBitmapHeader> Header;
    std::string Rejection;
};

// Reads and checks the file header and the start of the information header from
// the stream's current position (the stream is left after them). Pure: needs no
// GL context; maxTextureSide is the largest side the upload may take.
TBitmapHeaderResult ReadBitmapHeader(TResourceStream& stream, std::uint32_t maxTextureSide);

// Reads the pixels that a checked header describes: the PixelDataSize bytes from
// the header's pixel offset, as a view of the file where it can be shown that way
// (the file must not shrink while the array lives: the running executable cannot),
// else read into a new array; the stream is left after them. A stream shorter than
// the header promises raises EReadError before anything is allocated. Pure: needs
// no GL context.
TUInt8DynArray ReadBitmapPixels(TResourceStream& stream, const TBitmapHeader& header);

// The smallest rectangle holding every pixel whose alpha (the fourth byte of each
// four) is above 0, of a picture of width x height pixels stored row after row;
// empty (all zero) when every pixel is fully transparent. Pure.
TTexelRect NonTransparentBounds(const std::uint8_t* pixels, std::int32_t width, std::int32_t height);

// Reads the picture's headers and pixels from the resource and uploads them as a
// new texture, which is left bound to GL_TEXTURE_2D. A malformed or unsupported
// header is refused with its line and exit code 1 (ELoadError), before any of
// the information lines; a pixel stream shorter than the header promises raises
// EReadError. The texture's Visible rectangle is found here. Needs a current GL
// context. Its lines go to the context's sink.
TTexture LoadTexture(TResource& resource, const TLoadingContext& context);
