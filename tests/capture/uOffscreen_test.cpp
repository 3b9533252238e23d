// Tests of the offscreen context with no X server: the context, the fixed GL
// state, and the frames coming back whole, upright (rows bottom-up) and in
// order through the two pixel buffers. Needs Mesa's EGL; DISPLAY is removed.
#include "uOffscreen.h"

#include "support/TestGLState.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Offscreen : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Nothing may reach for an X server or a compositor.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        Context = new TOffscreen(Width, Height);
    }
    static void TearDownTestSuite()
    {
        delete Context;
        Context = nullptr;
    }

    static constexpr std::int32_t Width = 64;
    static constexpr std::int32_t Height = 36;
    static inline TOffscreen* Context = nullptr;
};

// The colour of frame n's picture, and the colour of its lowest rows.
std::array<std::uint8_t, 4> FrameColour(int n)
{
    return {static_cast<std::uint8_t>(40 * n + 10), static_cast<std::uint8_t>(200 - 30 * n), 77, 255};
}
constexpr std::array<std::uint8_t, 4> BottomColour = {255, 0, 255, 255};
constexpr std::int32_t BottomRows = 5;

// Draws frame n: cleared to its colour, its lowest rows to BottomColour.
void DrawTestFrame(int n)
{
    const auto c = FrameColour(n);
    const auto unit = [](std::uint8_t v) { return static_cast<float>(v) / 255.0f; };
    glClearColor(unit(c[0]), unit(c[1]), unit(c[2]), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 64, BottomRows);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
}

TEST_F(Offscreen, ADesktopCompatibilityContextWithTheFixedStateAndNoXServer)
{
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The layers draw in immediate mode: a core profile would refuse them.
    EXPECT_EQ(version.find("Core"), std::string::npos) << version;
    EXPECT_EQ(version.find("OpenGL ES"), std::string::npos) << version;
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_EQ(mask & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_FALSE(Context->Renderer().empty());
    ExpectFixedGLState();
    // Immediate mode works and leaves no error.
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Offscreen, FramesComeBackWholeBottomUpAndInOrderOneFrameLate)
{
    glViewport(0, 0, Width, Height);
    std::vector<std::vector<std::uint8_t>> received;
    const TFrameSink sink = [&received](const std::uint8_t* pixels) {
        received.emplace_back(pixels, pixels + std::size_t{Width} * Height * 4);
    };
    constexpr int Frames = 5;
    for (int n = 0; n < Frames; ++n) {
        DrawTestFrame(n);
        Context->EndFrame(sink);
        // Frame n is handed on while frame n + 1 is drawn, not before.
        EXPECT_EQ(received.size(), static_cast<std::size_t>(n));
    }
    Context->Flush(sink);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(Frames));
    Context->Flush(sink); // nothing left to hand on
    EXPECT_EQ(received.size(), static_cast<std::size_t>(Frames));

    for (int n = 0; n < Frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<std::uint8_t>& frame = received[static_cast<std::size_t>(n)];
        const auto colour = FrameColour(n);
        for (std::int32_t row = 0; row < Height; ++row) {
            // The first rows handed on are the bottom of the picture.
            const auto& expected = row < BottomRows ? BottomColour : colour;
            for (std::int32_t x = 0; x < Width; ++x) {
                const std::uint8_t* p = &frame[(static_cast<std::size_t>(row) * Width + x) * 4];
                ASSERT_TRUE(std::memcmp(p, expected.data(), 4) == 0)
                    << "row " << row << " column " << x << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                    << "," << int(p[3]);
            }
        }
    }
}

TEST_F(Offscreen, ASinkThatFailsReleasesItsBufferAndLaterFramesStillComeBack)
{
    glViewport(0, 0, Width, Height);
    DrawTestFrame(0);
    Context->EndFrame([](const std::uint8_t*) {});
    DrawTestFrame(1);
    EXPECT_THROW(Context->EndFrame([](const std::uint8_t*) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    // Frame 1 was never queued; frames 2 and 3 use both buffers again, the one
    // the failed sink had mapped among them.
    std::vector<int> reds;
    const TFrameSink sink = [&reds](const std::uint8_t* p) { reds.push_back(p[std::size_t{BottomRows} * Width * 4]); };
    DrawTestFrame(2);
    Context->EndFrame(sink);
    DrawTestFrame(3);
    Context->EndFrame(sink);
    Context->Flush(sink);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(reds, (std::vector<int>{FrameColour(2)[0], FrameColour(3)[0]}));
}

TEST(OffscreenSize, AFrameLargerThanTheGLCanDrawIsRefusedNamingTheSize)
{
    unsetenv("DISPLAY");
    try {
        TOffscreen huge(1 << 20, 16);
        FAIL() << "no error";
    } catch (const EOffscreenError& e) {
        EXPECT_NE(std::string(e.what()).find("1048576x16"), std::string::npos) << e.what();
    }
}

} // namespace
