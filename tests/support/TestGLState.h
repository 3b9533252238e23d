// The GL state the display fixes for the whole run, checked where tests need it:
// after the display's set-up and after each layer's Draw. Depends on GoogleTest
// and OpenGL.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

// Two-dimensional texturing and source-alpha blending on, no depth test, no
// rectangle texturing (the text layers switch it on only while they draw).
inline void ExpectFixedGLState()
{
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
}
