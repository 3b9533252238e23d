// Test helpers for pictures: small BMP files made by the tests themselves, the one
// GL context a test program shares, and a frame set up as the controller does.
// Depends on uBMP, uGLX, uResources, GoogleTest and OpenGL.
#pragma once

#include "uBMP.h"
#include "uGLX.h"
#include "uResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fixture {

// One BGRA pixel as stored in a 32-bit BMP.
struct TBGRA {
    std::uint8_t B, G, R, A;
};

// Appends a little-endian number of the given width to bytes at offset.
inline void PutLe(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bytes of a BMP file: the 14-byte file header, an information header filling
// the space up to pixelOffset (channel masks written when they fit) and the pixels.
inline std::vector<std::uint8_t> BMPBytes(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel,
                                          const std::vector<std::uint8_t>& pixels, std::uint32_t pixelOffset = 70)
{
    // Sized once for header and pixels: growing it by insert makes g++ 12 warn
    // falsely about the copy (-Warray-bounds).
    std::vector<std::uint8_t> bytes(pixelOffset + pixels.size(), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<std::uint32_t>(pixelOffset + pixels.size()), 4);
    PutLe(bytes, 10, pixelOffset, 4);
    PutLe(bytes, 14, pixelOffset - 14, 4);
    PutLe(bytes, 18, width, 4);
    PutLe(bytes, 22, height, 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, bitsPerPixel, 2);
    if (pixelOffset >= 70) {
        PutLe(bytes, 30, 3, 4);
        PutLe(bytes, 34, static_cast<std::uint32_t>(pixels.size()), 4);
        PutLe(bytes, 54, 0x00FF0000, 4);
        PutLe(bytes, 58, 0x0000FF00, 4);
        PutLe(bytes, 62, 0x000000FF, 4);
        PutLe(bytes, 66, 0xFF000000, 4);
    }
    std::copy(pixels.begin(), pixels.end(), bytes.begin() + pixelOffset);
    return bytes;
}

// Pixel bytes for a picture given bottom row first.
inline std::vector<std::uint8_t> PixelBytes(const std::vector<TBGRA>& pixels)
{
    std::vector<std::uint8_t> bytes;
    for (const TBGRA& p : pixels)
        bytes.insert(bytes.end(), {p.B, p.G, p.R, p.A});
    return bytes;
}

// Writes bytes to a new file in the test's temporary directory and returns its path.
inline std::string WriteFixture(const std::vector<std::uint8_t>& bytes)
{
    static std::atomic<int> serial{0};
    std::string path = testing::TempDir() + "morvel-bmp-fixture-" + std::to_string(::getpid()) + "-" +
                             std::to_string(serial++) + ".bmp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Loads a picture from BMP bytes through a resource of the given name; the info
// lines it prints are swallowed.
inline TTexture LoadFixture(const std::vector<std::uint8_t>& bytes, const std::string& name = "TEX_FIXTURE")
{
    const std::string path = WriteFixture(bytes);
    TResource resource = ResourceFromFile(name, path);
    testing::internal::CaptureStdout();
    TTexture texture = LoadTexture(resource, TLoadingContext(LogLine, ""));
    testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    return texture;
}

// A texture of w x h pixels, all of one colour.
inline TTexture UniformTexture(std::uint32_t w, std::uint32_t h, TBGRA colour)
{
    return LoadFixture(BMPBytes(w, h, 32, PixelBytes(std::vector<TBGRA>(std::size_t{w} * h, colour))));
}

using ::SharedDisplay;

// Starts a frame as the controller does, from the state every renderer expects.
inline TMrvlDisplay& BeginFrame()
{
    TMrvlDisplay& d = SharedDisplay();
    d.RefreshSize();
    glViewport(0, 0, d.Width, d.Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClear(0x4100);
    return d;
}

// The colour at a window pixel of the back buffer (before any swap).
inline TBGRA ReadPixel(int x, int y)
{
    std::uint8_t px[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return TBGRA{px[2], px[1], px[0], px[3]};
}

} // namespace fixture
