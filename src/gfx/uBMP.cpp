// uBMP: the BMP texture loader. Reads the 14-byte file header and the first 16
// bytes of the information header, checks them, reads the pixels in one bulk read
// and uploads them with GL_BGRA as the source format. Depends on uShared,
// uResources, uGL and OpenGL.
#include "uBMP.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderReadSize = 16; // through the bits-per-pixel field
constexpr std::uint16_t BMPSignature = 0x4D42;  // "BM"
constexpr std::uint16_t SupportedBitsPerPixel = 32;

// The loader's lines, listed once. The length-mismatch line carries no unit tag.
constexpr const char* LengthMismatchLine = "LoadTexture: ERROR: BMP Header Length mismatch! expected ";
constexpr const char* SignatureLine = "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!";
constexpr const char* ErrorPrefix = "[uBMP] LoadTexture: ERROR: ";
constexpr const char* InfoPrefix = "[uBMP] LoadTexture: ";

// Reads a header block of the given size; on a short read, the length-mismatch line.
std::optional<std::string> ReadHeaderBlock(TResourceStream& stream, std::uint8_t* buffer, std::size_t size)
{
    const std::size_t got = stream.Read(buffer, size);
    if (got != size)
        return LengthMismatchLine + std::to_string(size) + " bytes, got " +
               std::to_string(static_cast<std::int64_t>(got));
    return std::nullopt;
}

// The largest side OpenGL accepts for a texture (needs a current context).
std::uint32_t MaxTextureSide()
{
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? static_cast<std::uint32_t>(side) : 0;
}

// Rejects pictures the upload cannot take as they are: the upload always reads
// four bytes per pixel, bottom row first, so anything else would hand OpenGL
// fewer bytes than it reads or a picture upside down. Returns the reason, if any.
std::optional<std::string> UnsupportedPicture(const TBitmapHeader& h, std::uint64_t size, std::uint32_t maxSide)
{
    const std::string dims = std::to_string(h.Width) + "x" + std::to_string(h.Height);
    if (h.BitsPerPixel != SupportedBitsPerPixel)
        return "unsupported " + std::to_string(h.BitsPerPixel) + " bits per pixel, only 32 can be loaded";
    if (static_cast<std::int32_t>(h.Height) < 0)
        return "negative height " + std::to_string(static_cast<std::int32_t>(h.Height)) +
               " (rows stored top row first) is not supported";
    if (size > std::numeric_limits<std::uint32_t>::max())
        return "pixel data of " + dims + " at 32 bits per pixel does not fit in 32 bits";
    if (h.Width > maxSide || h.Height > maxSide)
        return "picture of " + dims + " exceeds the largest texture side " + std::to_string(maxSide);
    return std::nullopt;
}

} // namespace

TBitmapHeaderResult ReadBitmapHeader(TResourceStream& stream, std::uint32_t maxTextureSide)
{
    TBitmapHeaderResult result;
    std::uint8_t fileHeader[FileHeaderSize];
    if (auto line = ReadHeaderBlock(stream, fileHeader, FileHeaderSize)) {
        result.Rejection = std::move(*line);
        return result;
    }
    if (LittleEndian16(fileHeader) != BMPSignature) {
        result.Rejection = SignatureLine;
        return result;
    }
    std::uint8_t infoHeader[InfoHeaderReadSize];
    if (auto line = ReadHeaderBlock(stream, infoHeader, InfoHeaderReadSize)) {
        result.Rejection = std::move(*line);
        return result;
    }

    TBitmapHeader h;
    h.PixelOffset = LittleEndian32(fileHeader + 10);
    h.Width = LittleEndian32(infoHeader + 4);
    h.Height = LittleEndian32(infoHeader + 8);
    h.BitsPerPixel = LittleEndian16(infoHeader + 14);
    const std::uint64_t size = std::uint64_t{h.BitsPerPixel / 8u} * h.Width * h.Height;
    if (auto reason = UnsupportedPicture(h, size, maxTextureSide)) {
        result.Rejection = ErrorPrefix + *reason;
        return result;
    }
    h.PixelDataSize = static_cast<std::uint32_t>(size);
    result.Header = h;
    return result;
}

TUInt8DynArray ReadBitmapPixels(TResourceStream& stream, const TBitmapHeader& header)
{
    // The stream's size is checked first, so a header that promises more than the
    // resource holds allocates nothing.
    const std::uint32_t size = header.PixelDataSize;
    if (size != 0 && std::uint64_t{header.PixelOffset} + size > stream.Size())
        throw EReadError("Stream read error");
    // The pixels as they lie in the file: the pages of the running executable are
    // in memory already (it was just read to start it), so showing them costs no
    // fresh memory and no copy, where reading them would fill fresh pages with the
    // same bytes.
    TUInt8DynArray pixels =
        TUInt8DynArray::ViewOfFile(stream.FileDescriptor(), stream.FileOffset() + header.PixelOffset, size);
    if (size != 0 && pixels.Length() == size) {
        stream.Seek(std::uint64_t{header.PixelOffset} + size);
        return pixels;
    }
    // A file that cannot be shown that way is read, in one bulk read.
    pixels = TUInt8DynArray(size);
    // Written whole by the read: backed in one call, not fault by fault.
    pixels.PrepareForWriting(0, size);
    stream.Seek(header.PixelOffset);
    stream.ReadBuffer(pixels.Data(), size);
    return pixels;
}

TTexelRect NonTransparentBounds(const std::uint8_t* pixels, std::int32_t width, std::int32_t height)
{
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::int32_t h = std::max(height, 0);
    const auto alpha = [&](std::int32_t x, std::int32_t y) {
        return pixels[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 + 3];
    };
    const auto rowHasAny = [&](std::int32_t y) {
        for (std::int32_t x = 0; x < width; ++x)
            if (alpha(x, y) != 0)
                return true;
        return false;
    };
    TTexelRect r;
    std::int32_t bottom = 0;
    while (bottom < h && !rowHasAny(bottom))
        ++bottom;
    if (bottom == h)
        return r;
    std::int32_t top = h - 1;
    while (!rowHasAny(top))
        --top;
    // Each row only needs looking at outside the columns already known: an opaque
    // picture costs a few texels per row, not the whole row.
    std::int32_t left = width, right = -1;
    for (std::int32_t y = bottom; y <= top; ++y) {
        for (std::int32_t x = 0; x < left; ++x)
            if (alpha(x, y) != 0) {
                left = x;
                break;
            }
        for (std::int32_t x = width - 1; x > right; --x)
            if (alpha(x, y) != 0) {
                right = x;
                break;
            }
    }
    r = {left, bottom, right + 1, top + 1};
    return r;
}

// Loads one BMP resource into a new texture; see the header for the failures.
TTexture LoadTexture(TResource& resource, const TLoadingContext& context)
{
    const TLogSink& log = context.Log;
    TTexture texture;
    texture.Name = ShortString(resource.Name());
    TResourceStream& stream = resource.Stream();

    const TBitmapHeaderResult read = ReadBitmapHeader(stream, MaxTextureSide());
    if (!read.Header)
        throw ELoadError(read.Rejection, ExitCode::BadBitmap);
    const TBitmapHeader& h = *read.Header;
    const std::uint32_t size = h.PixelDataSize;

    log(std::string(InfoPrefix) + "IMG dimensions " + std::to_string(h.Width) + "x" + std::to_string(h.Height));
    log(std::string(InfoPrefix) + "Pixel Data starts at " + std::to_string(h.PixelOffset));
    log(std::string(InfoPrefix) + "Pixel Data size is " + std::to_string(size) + " bytes");
    log(std::string(InfoPrefix) + "Bits per Pixel " + std::to_string(h.BitsPerPixel));

    // A short stream raises EReadError and nothing is uploaded.
    texture.Pixels = ReadBitmapPixels(stream, h);
    texture.Width = static_cast<std::int32_t>(h.Width);
    texture.Height = static_cast<std::int32_t>(h.Height);
    texture.Visible = NonTransparentBounds(texture.Pixels.Data(), texture.Width, texture.Height);

    GLuint id = 0;
    glGenTextures(1, &id);
    texture.TextureID = id;
    glBindTexture(GL_TEXTURE_2D, id);
    PrepareTextureStorage(texture.Width, texture.Height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.Width, texture.Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.Pixels.Data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return texture;
}
