// uBMP: the BMP texture loader. Reads the 14-byte file header and the first 16
// bytes of the information header, checks them, reads the pixels in one bulk read
// and uploads them with GL_BGRA as the source format. Depends on uShared,
// uResources, uGLX and OpenGL.
#include "uBMP.h"

#include <GL/gl.h>

#include <cstdint>
#include <limits>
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

// Little-endian 16-bit number at p.
std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Little-endian unsigned 32-bit number at p.
std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads a header block of the given size or ends the program with the length-mismatch line.
void ReadHeaderOrHalt(TResourceStream& stream, std::uint8_t* buffer, std::size_t size)
{
    const std::size_t got = stream.Read(buffer, size);
    if (got != size) {
        LogLine(LengthMismatchLine + std::to_string(size) + " bytes, got " +
                std::to_string(static_cast<std::int64_t>(got)));
        Halt(ExitCode::BadBitmap);
    }
}

// Ends the program with exit code 1 after one "[uBMP] LoadTexture: ERROR: " line.
[[noreturn]] void RejectPicture(const std::string& reason)
{
    LogLine(ErrorPrefix + reason);
    Halt(ExitCode::BadBitmap);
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
// fewer bytes than it reads or a picture upside down. Returns the pixel-data size.
std::uint32_t CheckedPixelDataSize(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel)
{
    const std::string dims = std::to_string(width) + "x" + std::to_string(height);
    if (bitsPerPixel != SupportedBitsPerPixel)
        RejectPicture("unsupported " + std::to_string(bitsPerPixel) + " bits per pixel, only 32 can be loaded");
    if (static_cast<std::int32_t>(height) < 0)
        RejectPicture("negative height " + std::to_string(static_cast<std::int32_t>(height)) +
                      " (rows stored top row first) is not supported");
    const std::uint64_t size = std::uint64_t{bitsPerPixel / 8u} * width * height;
    if (size > std::numeric_limits<std::uint32_t>::max())
        RejectPicture("pixel data of " + dims + " at 32 bits per pixel does not fit in 32 bits");
    const std::uint32_t maxSide = MaxTextureSide();
    if (width > maxSide || height > maxSide)
        RejectPicture("picture of " + dims + " exceeds the largest texture side " + std::to_string(maxSide));
    return static_cast<std::uint32_t>(size);
}

} // namespace

// Loads one BMP resource into a new texture; see the header for the failures.
TTexture LoadTexture(TResource& resource)
{
    TTexture texture;
    texture.Name = ShortString(resource.Name());
    TResourceStream& stream = resource.Stream();

    std::uint8_t fileHeader[FileHeaderSize];
    ReadHeaderOrHalt(stream, fileHeader, FileHeaderSize);
    if (Le16(fileHeader) != BMPSignature) {
        LogLine(SignatureLine);
        Halt(ExitCode::BadBitmap);
    }
    std::uint8_t infoHeader[InfoHeaderReadSize];
    ReadHeaderOrHalt(stream, infoHeader, InfoHeaderReadSize);

    const std::uint32_t pixelOffset = Le32(fileHeader + 10);
    const std::uint32_t width = Le32(infoHeader + 4);
    const std::uint32_t height = Le32(infoHeader + 8);
    const std::uint16_t bitsPerPixel = Le16(infoHeader + 14);
    const std::uint32_t size = CheckedPixelDataSize(width, height, bitsPerPixel);

    TUInt8DynArray pixels(size);
    LogLine(std::string(InfoPrefix) + "IMG dimensions " + std::to_string(width) + "x" + std::to_string(height));
    LogLine(std::string(InfoPrefix) + "Pixel Data starts at " + std::to_string(pixelOffset));
    LogLine(std::string(InfoPrefix) + "Pixel Data size is " + std::to_string(size) + " bytes");
    LogLine(std::string(InfoPrefix) + "Bits per Pixel " + std::to_string(bitsPerPixel));

    // One bulk read straight into the array that OpenGL reads; a short stream
    // raises EReadError and nothing is uploaded.
    stream.Seek(pixelOffset);
    stream.ReadBuffer(pixels.Data(), size);

    texture.Pixels = pixels;
    texture.Width = static_cast<std::int32_t>(width);
    texture.Height = static_cast<std::int32_t>(height);

    GLuint id = 0;
    glGenTextures(1, &id);
    texture.TextureID = id;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.Width, texture.Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.Pixels.Data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return texture;
}
