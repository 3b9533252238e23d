// Tests of the BMP header and pixel reading on their own, without OpenGL: which
// headers it accepts with which fields, the one line that refuses each bad one,
// where it leaves the stream, and the pixels wherever the resource lies in its file.
#include "gfx/BMPFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

using namespace fixture;

namespace {

// One row of the header table. Bytes is written out as a whole file and MaxSide goes straight to
// ReadBitmapHeader, so no OpenGL context is needed to learn a limit. Expected is compared only
// when Rejection is empty, which is why the refused rows leave it as {}.
struct THeaderCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    // The limit itself is still allowed: with 16, a width of 16 is accepted and 17 is refused.
    std::uint32_t MaxSide;
    std::string Rejection; // empty: accepted
    TBitmapHeader Expected;
};

} // namespace

TEST(ReadBitmapHeader, AcceptsOrRefusesWithTheLoadersLine)
{
    // 70 header bytes and 2 * 2 * 4 = 16 pixel bytes. The cut rows are prefixes of it: 13 bytes
    // fall one short of the first read of 14, and 29 bytes leave 29 - 14 = 15 for the second read
    // of 16.
    const std::vector<std::uint8_t> twoByTwo = BMPBytes(2, 2, 32, std::vector<std::uint8_t>(16, 7));
    // In the last row 65536 * 16384 * 4 is exactly 2^32, the first size that no longer fits. Its
    // limit of 0x10000 lets the width through, so the refusal has to come from the size check.
    const std::vector<THeaderCase> cases = {
        {"2 x 2", twoByTwo, 8192, "", {70, 2, 2, 32, 16}},
        {"pixels at 138, data missing (the header alone decides)", BMPBytes(3, 1, 32, {}, 138), 8192, "",
         {138, 3, 1, 32, 12}},
        {"exactly the largest side", BMPBytes(16, 1, 32, {}), 16, "", {70, 16, 1, 32, 64}},
        {"one more than the largest side", BMPBytes(17, 1, 32, {}), 16,
         "[uBMP] LoadTexture: ERROR: picture of 17x1 exceeds the largest texture side 16", {}},
        {"13 bytes", std::vector<std::uint8_t>(twoByTwo.begin(), twoByTwo.begin() + 13), 8192,
         "LoadTexture: ERROR: BMP Header Length mismatch! expected 14 bytes, got 13", {}},
        {"signature BN", [&] { auto b = twoByTwo; b[1] = 'N'; return b; }(), 8192,
         "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!", {}},
        {"29 bytes", std::vector<std::uint8_t>(twoByTwo.begin(), twoByTwo.begin() + 29), 8192,
         "LoadTexture: ERROR: BMP Header Length mismatch! expected 16 bytes, got 15", {}},
        {"0 bits per pixel", BMPBytes(2, 2, 0, {}), 8192,
         "[uBMP] LoadTexture: ERROR: unsupported 0 bits per pixel, only 32 can be loaded", {}},
        {"height -1", BMPBytes(1, 0xFFFFFFFFu, 32, {}), 8192,
         "[uBMP] LoadTexture: ERROR: negative height -1 (rows stored top row first) is not supported", {}},
        {"size beyond 32 bits checked before the side", BMPBytes(0x10000, 0x4000, 32, {}), 0x10000,
         "[uBMP] LoadTexture: ERROR: pixel data of 65536x16384 at 32 bits per pixel does not fit in 32 bits", {}},
    };
    for (const THeaderCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = WriteFixture(c.Bytes);
        TResource resource = ResourceFromFile("TEX_CASE", path);
        const TBitmapHeaderResult result = ReadBitmapHeader(resource.Stream(), c.MaxSide);
        // Removed before the assertions, because a failing ASSERT_TRUE returns from the test at
        // once and would leave the file behind.
        std::remove(path.c_str());
        if (c.Rejection.empty()) {
            // Has to be an ASSERT: the lines below dereference the optional, which is undefined
            // when it is empty. The rejection is printed to show which check refused the picture.
            ASSERT_TRUE(result.Header.has_value()) << result.Rejection;
            EXPECT_EQ(result.Header->PixelOffset, c.Expected.PixelOffset);
            EXPECT_EQ(result.Header->Width, c.Expected.Width);
            EXPECT_EQ(result.Header->Height, c.Expected.Height);
            EXPECT_EQ(result.Header->BitsPerPixel, c.Expected.BitsPerPixel);
            EXPECT_EQ(result.Header->PixelDataSize, c.Expected.PixelDataSize);
            // Only the 30 header bytes are consumed; the loader seeks to the pixels itself.
            EXPECT_EQ(resource.Stream().Position(), 30u);
        } else {
            EXPECT_FALSE(result.Header.has_value());
            EXPECT_EQ(result.Rejection, c.Rejection);
        }
    }
}

// The rectangle is half-open: first column, first row, then the column and row just past the last
// texel, with row 0 at the bottom. In the 4 x 3 row with two texels, index 5 is column 1 of row 1
// and index 10 is column 2 of row 2, which gives {1, 1, 3, 3}.
TEST(NonTransparentBounds, IsTheSmallestRectangleHoldingEveryTexelWithAlpha)
{
    struct Case {
        const char* What;
        std::int32_t Width, Height;
        // Holds Width * Height values, since the bounds are computed from a buffer of that many
        // texels.
        std::vector<std::uint8_t> Alpha; // bottom row first
        TTexelRect Expected;
    };
    // Alpha values only; the colour bytes are set to 255 so that they cannot be taken for alpha.
    const std::vector<Case> cases = {
        {"every texel transparent: empty", 3, 2, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
        {"a 0 x 0 picture: empty", 0, 0, {}, {0, 0, 0, 0}},
        {"all opaque: the whole picture", 2, 2, {255, 9, 1, 255}, {0, 0, 2, 2}},
        {"one texel in the middle", 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 2, 2}},
        {"the bottom-right corner", 3, 2, {0, 0, 7, 0, 0, 0}, {2, 0, 3, 1}},
        {"the top-left corner", 3, 2, {0, 0, 0, 7, 0, 0}, {0, 1, 1, 2}},
        {"two texels set the opposite corners", 4, 3, {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 9, 0}, {1, 1, 3, 3}},
        {"left edge found on a later row than the right edge", 4, 3, {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},
         {0, 0, 4, 3}},
        {"transparent rows below and above", 2, 4, {0, 0, 3, 0, 0, 3, 0, 0}, {0, 1, 2, 3}},
        {"a single row", 5, 1, {0, 1, 0, 1, 0}, {1, 0, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::uint8_t> pixels;
        for (const std::uint8_t a : c.Alpha)
            pixels.insert(pixels.end(), {255, 255, 255, a});
        // For the 0 x 0 picture data() may be null, so the sides alone must keep the function from
        // reading a texel.
        EXPECT_EQ(NonTransparentBounds(pixels.data(), c.Width, c.Height), c.Expected);
    }
}

// The pixels come from the resource's place in its file (the demo's resources lie
// deep inside the executable, rarely on a page boundary), shown from the file's
// own pages, and the stream is left after them.
TEST(ReadBitmapPixels, ThePixelsWhereverTheResourceLiesInItsFile)
{
    // 18000 bytes, more than four pages of 4096, so the pixels cross page boundaries wherever they
    // start.
    std::vector<std::uint8_t> stored(std::size_t{4} * 1500 * 3);
    // 13 is odd, so the pattern repeats only after 256 bytes: pixels taken from a place up to 255
    // bytes off differ in every byte.
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // At 54 the fixture has no room for the channel masks and leaves them out; at 70 they just
    // fit, and at 138 a gap follows them.
    for (const std::uint32_t pixelOffset : {54u, 70u, 138u}) {
        const std::vector<std::uint8_t> bmp = BMPBytes(1500, 3, 32, stored, pixelOffset);
        // 333 is off any page boundary. The last place is 8122, so with pixels at 70 the resource
        // starts inside a page while its pixels start exactly at 8192.
        for (const std::size_t place : {std::size_t{0}, std::size_t{333}, std::size_t{4096 + 4096 - 70}}) {
            SCOPED_TRACE(testing::Message() << "pixels at " << pixelOffset << ", resource at " << place);
            // Filler before and after the resource gives wrong bytes if a position is counted from
            // the start of the file, or if the read runs past the resource's end.
            std::vector<std::uint8_t> file(place, 0xEE);
            file.insert(file.end(), bmp.begin(), bmp.end());
            file.insert(file.end(), 100, 0xDD);
            const std::string path = WriteFixture(file);
            // The shared pointer owns only the number, not the open file, hence the explicit close
            // at the end of the loop.
            auto fd = std::make_shared<const int>(open(path.c_str(), O_RDONLY));
            // Removing the name does not disturb the open descriptor; the file's contents last
            // until it is no longer in use.
            std::remove(path.c_str());
            ASSERT_GE(*fd, 0);
            TResourceStream stream(fd, place, bmp.size());
            const TBitmapHeaderResult read = ReadBitmapHeader(stream, 8192);
            ASSERT_TRUE(read.Header.has_value()) << read.Rejection;
            const TUInt8DynArray pixels = ReadBitmapPixels(stream, *read.Header);
            ASSERT_EQ(pixels.Length(), stored.size());
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), pixels.Data()));
            EXPECT_TRUE(pixels.ViewsFile());
            // Positions count from the start of the resource, so place does not appear in the sum.
            EXPECT_EQ(stream.Position(), pixelOffset + stored.size());
            close(*fd);
        }
    }
}
