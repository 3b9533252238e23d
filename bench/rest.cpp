// bench-rest: the floor of the demo's processor use between frames. A bare loop
// that draws one window-sized textured quad, blended over a cleared buffer, swaps,
// and sleeps until 16 ms after the frame began; a "%4d fps" report each second.
// What it costs is what drawing and showing a frame cost, with no time spent
// waiting for the next one. It reads no events and plays nothing; it runs until it
// is killed. Depends on uBareWindow (Xlib and GLX only).
#include "uBareWindow.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr std::int64_t FrameNs = 16'000'000;
constexpr std::int64_t SecondNs = 1'000'000'000;
constexpr int TextureSide = 512;

std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * SecondNs + ts.tv_nsec;
}

// A texture with something in every texel, alpha included, so blending does work.
void UploadTexture()
{
    std::vector<unsigned char> texels(static_cast<std::size_t>(TextureSide) * TextureSide * 4);
    for (int y = 0; y < TextureSide; ++y) {
        for (int x = 0; x < TextureSide; ++x) {
            unsigned char* t = &texels[(static_cast<std::size_t>(y) * TextureSide + x) * 4];
            t[0] = static_cast<unsigned char>(x);
            t[1] = static_cast<unsigned char>(y);
            t[2] = static_cast<unsigned char>(x ^ y);
            t[3] = static_cast<unsigned char>(128 + (x + y) % 128);
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, TextureSide, TextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

} // namespace

int main()
{
    TBareWindow bare;
    if (!OpenBareWindow("bench-rest", bare))
        return 1;
    Display* display = bare.XDisplay;
    const Window window = bare.XWindow;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    UploadTexture();
    XMapWindow(display, window);
    std::printf("[uGLX] INFO: Mapped Window\n");
    std::fflush(stdout);

    std::int64_t lastFrame = MonotonicNs();
    std::int64_t lastReport = lastFrame;
    int frames = 0;
    for (;;) {
        const timespec due{static_cast<time_t>((lastFrame + FrameNs) / SecondNs),
                           static_cast<long>((lastFrame + FrameNs) % SecondNs)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        lastFrame = MonotonicNs();
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        glViewport(0, 0, a.width, a.height);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glXSwapBuffers(display, window);
        ++frames;
        if (lastFrame - lastReport >= SecondNs) {
            std::printf("%4d fps\r", frames);
            std::fflush(stdout);
            frames = 0;
            lastReport = lastFrame;
        }
    }
}
