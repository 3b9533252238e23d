// Tests of the BMP loader: every header check with its line and exit code, the
// information lines, pixel data found through the offset field, and bytes that
// reach OpenGL unchanged. Needs an X server with GLX.
#include "gfx/BMPFixture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace fixture;

namespace {

// What one call of LoadTexture printed, and the line and exit code of its
// refusal, if it refused the picture.
struct TOutcome {
    std::string Stdout;
    // Empty when the picture loaded, which is how the tests tell a success from a refusal.
    std::optional<int> ExitCode;
    std::string Refusal;
};

// Runs one load and gathers all it showed; the texture itself is dropped. Callers must have called
// SharedDisplay first, since the load talks to OpenGL. Only ELoadError is turned into an outcome;
// an exception of another type passes on to the caller, before the capture is ended and the file
// removed.
TOutcome LoadAndCatchRefusal(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = WriteFixture(bytes);
    TResource resource = ResourceFromFile("TEX_CASE", path);
    TOutcome outcome;
    // Starts after the resource is made, so that Stdout holds only what LoadTexture prints.
    testing::internal::CaptureStdout();
    try {
        LoadTexture(resource, TLoadingContext(LogLine, ""));
    } catch (const ELoadError& refusal) {
        outcome.ExitCode = refusal.ExitCode();
        outcome.Refusal = refusal.what();
    }
    // Reached after a success and after a refusal alike. GoogleTest allows one stdout capture at a
    // time, so it must be ended before the next case starts its own.
    outcome.Stdout = testing::internal::GetCapturedStdout();
    std::remove(path.c_str());
    return outcome;
}

// A valid 2 x 2 picture's bytes with one header byte range replaced.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value, int width)
{
    // The vector was taken by value, so the caller's good picture stays intact for the following
    // rows.
    PutLe(bytes, offset, value, width);
    return bytes;
}

// All sixteen bytes differ, so a swapped channel, pixel or row shows up in a comparison. The
// alphas cover opaque, fully transparent and two values between, which would show any blending or
// rounding on the way.
const std::vector<TBGRA> TwoByTwo = {
    {0x10, 0x20, 0x30, 0xFF}, {0x40, 0x50, 0x60, 0x00}, // bottom row: the second pixel fully transparent
    {0x70, 0x80, 0x90, 0x7F}, {0xA0, 0xB0, 0xC0, 0x01}, // top row
};

// Needs a current context. The side stays 0 if the query sets nothing, which the caller checks
// for.
GLint MaxTextureSize()
{
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

} // namespace

TEST(LoadTexture, RejectsBadHeadersWithOneLineAndExitCode1)
{
    SharedDisplay();
    const std::vector<std::uint8_t> good = BMPBytes(2, 2, 32, PixelBytes(TwoByTwo));
    const auto maxSide = static_cast<std::uint32_t>(MaxTextureSize());
    // With a side of 0 the two rows built from maxSide + 1 would be ordinary 1 x 1 pictures and
    // would test nothing about the limit.
    ASSERT_GT(maxSide, 0u);

    struct Case {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        std::string Line;
    };
    // Each row breaks one thing and expects the line of that check. Writing 0x424D little-endian
    // stores 4D 42, which is "MB". The 24-bit row carries its full 2 * 2 * 3 = 12 bytes, so only
    // the depth is wrong. 65536 * 16384 * 4 is 2^32, and its row expects the size line even where
    // 65536 also exceeds the texture side. Rows without pixels work because the header is refused
    // before any pixel is read.
    const std::vector<Case> cases = {
        {"empty resource", {}, "LoadTexture: ERROR: BMP Header Length mismatch! expected 14 bytes, got 0"},
        {"shorter than the file header", std::vector<std::uint8_t>(good.begin(), good.begin() + 9),
         "LoadTexture: ERROR: BMP Header Length mismatch! expected 14 bytes, got 9"},
        {"wrong signature on an otherwise valid picture", Patched(good, 0, 'X', 1),
         "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!"},
        {"signature bytes swapped", Patched(good, 0, 0x424D, 2),
         "[uBMP] LoadTexture: ERROR: BMP Header does not contain a valid header-field!"},
        {"only the file header", std::vector<std::uint8_t>(good.begin(), good.begin() + 14),
         "LoadTexture: ERROR: BMP Header Length mismatch! expected 16 bytes, got 0"},
        {"information header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 29),
         "LoadTexture: ERROR: BMP Header Length mismatch! expected 16 bytes, got 15"},
        {"24 bits per pixel", BMPBytes(2, 2, 24, std::vector<std::uint8_t>(12, 0x55)),
         "[uBMP] LoadTexture: ERROR: unsupported 24 bits per pixel, only 32 can be loaded"},
        {"64 bits per pixel", BMPBytes(1, 1, 64, std::vector<std::uint8_t>(8, 0x55)),
         "[uBMP] LoadTexture: ERROR: unsupported 64 bits per pixel, only 32 can be loaded"},
        {"negative height (top row first)", BMPBytes(2, static_cast<std::uint32_t>(-2), 32, PixelBytes(TwoByTwo)),
         "[uBMP] LoadTexture: ERROR: negative height -2 (rows stored top row first) is not supported"},
        {"pixel size beyond 32 bits", BMPBytes(65536, 16384, 32, {}),
         "[uBMP] LoadTexture: ERROR: pixel data of 65536x16384 at 32 bits per pixel does not fit in 32 bits"},
        {"wider than the largest texture", BMPBytes(maxSide + 1, 1, 32, {}),
         "[uBMP] LoadTexture: ERROR: picture of " + std::to_string(maxSide + 1) +
             "x1 exceeds the largest texture side " + std::to_string(maxSide)},
        {"taller than the largest texture", BMPBytes(1, maxSide + 1, 32, {}),
         "[uBMP] LoadTexture: ERROR: picture of 1x" + std::to_string(maxSide + 1) +
             " exceeds the largest texture side " + std::to_string(maxSide)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TOutcome outcome = LoadAndCatchRefusal(c.Bytes);
        // The refusal's one line, and no information lines: the checks come
        // before them.
        EXPECT_EQ(outcome.Refusal, c.Line);
        // The exception carries the exit code, so the test can check it without the process
        // ending.
        EXPECT_EQ(outcome.ExitCode, std::optional<int>(1));
        EXPECT_EQ(outcome.Stdout, "");
    }
}

TEST(LoadTexture, AGoodPicturePrintsItsFourInformationLines)
{
    SharedDisplay();
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        std::string Lines;
    };
    // The sizes follow from the sides at 4 bytes per pixel: 2 * 2 * 4 = 16 and 640 * 480 * 4 =
    // 1228800. The start is the offset field as stored, 70 or 138.
    const std::vector<Case> cases = {
        {"2 x 2 at offset 70", BMPBytes(2, 2, 32, PixelBytes(TwoByTwo)),
         "[uBMP] LoadTexture: IMG dimensions 2x2\n"
         "[uBMP] LoadTexture: Pixel Data starts at 70\n"
         "[uBMP] LoadTexture: Pixel Data size is 16 bytes\n"
         "[uBMP] LoadTexture: Bits per Pixel 32\n"},
        {"1 x 1 at offset 138", BMPBytes(1, 1, 32, {1, 2, 3, 4}, 138),
         "[uBMP] LoadTexture: IMG dimensions 1x1\n"
         "[uBMP] LoadTexture: Pixel Data starts at 138\n"
         "[uBMP] LoadTexture: Pixel Data size is 4 bytes\n"
         "[uBMP] LoadTexture: Bits per Pixel 32\n"},
        {"640 x 480 like the boat",
         BMPBytes(640, 480, 32, std::vector<std::uint8_t>(std::size_t{640} * 480 * 4, 0x33)),
         "[uBMP] LoadTexture: IMG dimensions 640x480\n"
         "[uBMP] LoadTexture: Pixel Data starts at 70\n"
         "[uBMP] LoadTexture: Pixel Data size is 1228800 bytes\n"
         "[uBMP] LoadTexture: Bits per Pixel 32\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TOutcome outcome = LoadAndCatchRefusal(c.Bytes);
        // The whole text is compared, so a missing, extra or reordered line fails too.
        EXPECT_EQ(outcome.Stdout, c.Lines);
        EXPECT_FALSE(outcome.ExitCode.has_value());
    }
}

TEST(LoadTexture, TheBytesReachOpenGLUnchanged)
{
    SharedDisplay();
    const std::vector<std::uint8_t> stored = PixelBytes(TwoByTwo);
    // Longer than the 255 characters a texture name keeps, so the cut can be seen below.
    const std::string longName(300, 'N');
    const TTexture texture = LoadFixture(BMPBytes(2, 2, 32, stored), longName);

    EXPECT_EQ(texture.Name, std::string(255, 'N'));
    EXPECT_EQ(texture.Width, 2);
    EXPECT_EQ(texture.Height, 2);
    // Must stop the test on a mismatch, because the next line reads stored.size() bytes from the
    // texture's buffer.
    ASSERT_EQ(texture.Pixels.Length(), stored.size());
    EXPECT_EQ(std::vector<std::uint8_t>(texture.Pixels.Data(), texture.Pixels.Data() + stored.size()), stored);
    // 0 is OpenGL's default texture, never a name it generates.
    ASSERT_NE(texture.TextureID, 0u);
    // Every corner but one has alpha: the visible rectangle is the whole picture.
    EXPECT_EQ(texture.Visible, (TTexelRect{0, 0, 2, 2}));

    // The load leaves its texture bound, and the size, filter and image queries below all ask
    // about the bound texture.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture.TextureID);
    GLint w = 0, h = 0, mag = 0, min = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Neither filter is OpenGL's default: magnifying starts as GL_LINEAR, and minifying starts as
    // a mipmap filter, which would leave a texture with only level 0 incomplete.
    EXPECT_EQ(mag, GL_NEAREST);
    EXPECT_EQ(min, GL_NEAREST);

    // Read back in the stored order: the first stored pixel is the bottom-left
    // texel, and alpha 0 stays 0.
    std::vector<std::uint8_t> back(16, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Asking for GL_BGRA gives the byte order of the file, so the result compares with the stored
    // bytes directly. The buffer was filled with 0xEE, a value the picture does not contain, so a
    // byte left unwritten would show.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, stored);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(LoadTexture, OnlyTheOffsetFieldDecidesWhereThePixelsBegin)
{
    SharedDisplay();
    const std::vector<std::uint8_t> stored = PixelBytes(TwoByTwo);
    // 54 is the file header's 14 bytes plus a 40-byte information header, with the pixels right
    // behind it.
    for (const std::uint32_t offset : {54u, 70u, 138u}) {
        SCOPED_TRACE(offset);
        // The fixture puts the pixels at the same offset it writes into the field. The loop below
        // overwrites everything from byte 30 up to them, compression and masks included, while the
        // 30 bytes the loader reads as header stay valid.
        std::vector<std::uint8_t> bytes = BMPBytes(2, 2, 32, stored, offset);
        // Whatever lies between the header fields and the pixels must not be read as pixels.
        for (std::size_t i = 30; i < offset; ++i)
            bytes[i] = 0xEE;
        const TTexture texture = LoadFixture(bytes);
        std::vector<std::uint8_t> back(16, 0);
        // Bound explicitly, so the read-back is sure to come from this round's texture.
        glBindTexture(GL_TEXTURE_2D, texture.TextureID);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, stored);
    }
}

// The bytes are taken as BGRA whatever the header says about them, so changing those fields must
// not change the result.
TEST(LoadTexture, ChannelMasksAndCompressionAreNotRead)
{
    SharedDisplay();
    const std::vector<std::uint8_t> stored = PixelBytes(TwoByTwo);
    std::vector<std::uint8_t> bytes = BMPBytes(2, 2, 32, stored);
    PutLe(bytes, 30, 0, 4);          // "no compression"
    // The fixture writes 0x00FF0000 here and 0x000000FF at 62; exchanging them names red and blue
    // the other way round. A loader that obeyed the masks would swap the two channels.
    PutLe(bytes, 54, 0x000000FF, 4); // masks naming another channel order
    PutLe(bytes, 62, 0x00FF0000, 4);
    const TTexture texture = LoadFixture(bytes);
    std::vector<std::uint8_t> back(16, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads from the texture the load left bound; no bind is needed in between.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, stored);
    EXPECT_EQ(texture.Pixels.Length(), 16u);
}

TEST(LoadTexture, AShortPixelStreamIsAReadError)
{
    SharedDisplay();
    std::vector<std::uint8_t> bytes = BMPBytes(2, 2, 32, PixelBytes(TwoByTwo));
    // The header still promises 2 * 2 * 4 = 16 bytes, but only 15 follow. The header checks do not
    // compare the two, so the shortage first shows when the pixels are read.
    bytes.pop_back();
    const std::string path = WriteFixture(bytes);
    TResource resource = ResourceFromFile("TEX_SHORT", path);
    testing::internal::CaptureStdout();
    try {
        LoadTexture(resource, TLoadingContext(LogLine, ""));
        // Records the failure without returning, so the capture is still ended and the file
        // removed below.
        ADD_FAILURE() << "a short pixel stream was accepted";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // This failure is reported by the exception alone; no ERROR line may be printed on the way.
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    std::remove(path.c_str());

    // An offset past the end of the resource fails the same way.
    bytes = BMPBytes(1, 1, 32, {1, 2, 3, 4});
    // Bytes 10 to 13 hold the pixel offset. The file has 70 + 4 = 74 bytes, so 5000 lies far
    // beyond its end.
    PutLe(bytes, 10, 5000, 4);
    const std::string farPath = WriteFixture(bytes);
    TResource far = ResourceFromFile("TEX_FAR", farPath);
    testing::internal::CaptureStdout();
    EXPECT_THROW(LoadTexture(far, TLoadingContext(LogLine, "")), EReadError);
    testing::internal::GetCapturedStdout();
    std::remove(farPath.c_str());
}

// A picture with no pixels is harmless: it loads as an empty texture.
TEST(LoadTexture, AZeroSidedPictureLoadsEmpty)
{
    SharedDisplay();
    // Both sides zero, then each side alone, since one zero side already makes the pixel size 0.
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {3, 0}, {0, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const TOutcome outcome = LoadAndCatchRefusal(BMPBytes(w, h, 32, {}));
        EXPECT_FALSE(outcome.ExitCode.has_value());
        EXPECT_NE(outcome.Stdout.find("Pixel Data size is 0 bytes\n"), std::string::npos) << outcome.Stdout;
        // Loaded a second time because the helper above returns only the outcome, while the checks
        // below need the texture.
        const TTexture texture = LoadFixture(BMPBytes(w, h, 32, {}));
        EXPECT_EQ(texture.Pixels.Length(), 0u);
        EXPECT_EQ(texture.Width, static_cast<std::int32_t>(w));
        EXPECT_EQ(texture.Height, static_cast<std::int32_t>(h));
        // Uploading an image with a zero side is legal in OpenGL and must leave no error behind
        // for later tests.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // No pixels cannot be too few pixels, wherever the offset points.
    const TOutcome farOffset = LoadAndCatchRefusal(Patched(BMPBytes(0, 0, 32, {}), 10, 4096, 4));
    // The file has only 70 bytes, so 4096 points past its end just as 5000 does in the
    // short-stream test. Here no bytes are wanted, so the load goes through and still prints the
    // offset as stored.
    EXPECT_FALSE(farOffset.ExitCode.has_value());
    EXPECT_NE(farOffset.Stdout.find("Pixel Data starts at 4096\n"), std::string::npos) << farOffset.Stdout;
}

TEST(LoadTexture, FindsTheRectangleOfTexelsWithAlpha)
{
    SharedDisplay();
    // Same colour, different alpha: only the alpha can set them apart, and the lowest non-zero
    // value already counts as visible.
    const TBGRA clear{9, 9, 9, 0}, seen{9, 9, 9, 1};
    // Bottom row first: one texel with alpha, in the middle of the top row.
    const TTexture texture = LoadFixture(BMPBytes(3, 2, 32, PixelBytes({clear, clear, clear, clear, seen, clear})));
    EXPECT_EQ(texture.Visible, (TTexelRect{1, 1, 2, 2}));
}
