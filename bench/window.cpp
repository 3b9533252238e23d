// bench-window: the floor of the start-up. The least a program does to reach the
// demo's "Mapped Window" line: open the display, create the same GL context and a
// screen-sized window, make the context current and map the window, then print
// the same line. With --renderer it only prints the GL renderer it got (for the
// benchmark table) and ends. Depends on uBareWindow (Xlib and GLX only).
#include "uBareWindow.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool renderer = argc > 1 && std::strcmp(argv[1], "--renderer") == 0;
    TBareWindow bare;
    if (!OpenBareWindow("bench-window", bare))
        return 1;
    Display* display = bare.XDisplay;
    const Window window = bare.XWindow;
    if (renderer) {
        std::printf("BENCHINFO renderer %s; OpenGL %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        return 0;
    }
    XMapWindow(display, window);
    std::printf("[uGLX] INFO: Mapped Window\n");
    std::fflush(stdout);
    // Stay until the watcher ends it, as the demo does.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
