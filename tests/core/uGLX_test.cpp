// Tests of the display: the set-up log, the fixed GL state, the window's size and
// a frame read back from the framebuffer. Needs an X server with GLX.
#include "uGLX.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// One display for the whole test program: the design never tears one down.
TMrvlDisplay& SharedDisplay(std::string* log = nullptr)
{
    static TMrvlDisplay* display = nullptr;
    static std::string createLog;
    if (!display) {
        display = new TMrvlDisplay();
        testing::internal::CaptureStdout();
        display->Create();
        createLog = testing::internal::GetCapturedStdout();
    }
    if (log)
        *log = createLog;
    return *display;
}

} // namespace

TEST(Display, CreatePrintsTheFiveSetupLinesInOrder)
{
    std::string log;
    SharedDisplay(&log);
    EXPECT_EQ(log,
              "[uGLX] INFO: created glx context\n"
              "[uGLX] INFO: made current\n"
              "[uGLX] INFO: enables done!\n"
              "[uGLX] INFO: blend func done!\n"
              "[uGLX] INFO: GL(X) setup done\n");
}

TEST(Display, FixedStateIsTexturingAndSourceAlphaBlending)
{
    SharedDisplay();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

TEST(Display, ShowMapsOnceAndTheWindowCoversTheScreen)
{
    TMrvlDisplay& d = SharedDisplay();
    testing::internal::CaptureStdout();
    d.Show();
    d.Show();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[uGLX] INFO: Mapped Window\n"
              "[uGLX] INFO: window visible, gl shit done, ready to go\n");
    XSync(d.XDisplay, False);
    d.RefreshSize();
    EXPECT_EQ(d.Width, DisplayWidth(d.XDisplay, d.Screen));
    EXPECT_EQ(d.Height, DisplayHeight(d.XDisplay, d.Screen));
}

TEST(Display, AClearedFrameReadsBack)
{
    TMrvlDisplay& d = SharedDisplay();
    d.RefreshSize();
    glViewport(0, 0, d.Width, d.Height);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    unsigned char px[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(d.Width / 2, d.Height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
}

TEST(Display, CheckGLErrorEndsWithCode200AndNamesTheTag)
{
    SharedDisplay();
    glEnable(0xFFFF); // an invalid capability sets GL_INVALID_ENUM
    testing::internal::CaptureStdout();
    try {
        TMrvlDisplay::CheckGLError("blend-func");
        testing::internal::GetCapturedStdout();
        FAIL() << "no halt";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 200);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "blend-func: GL ERROR: invalid enumerant\n");
    }
    EXPECT_NO_THROW(TMrvlDisplay::CheckGLError("gl-enables"));
}
