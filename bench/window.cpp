// bench-window: the floor of the start-up. The least a program does to reach the
// demo's "Mapped Window" line: open the display, create the same GL context and a
// screen-sized window, make the context current and map the window, then print
// the same line. With --renderer it only prints the GL renderer it got (for the
// benchmark table) and ends. Depends on Xlib and GLX only.
#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool renderer = argc > 1 && std::strcmp(argv[1], "--renderer") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench-window: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
    if (!visual) {
        std::fprintf(stderr, "bench-window: no double-buffered RGBA visual\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(DisplayWidth(display, screen)),
                                              static_cast<unsigned>(DisplayHeight(display, screen)), 0, 0, 0);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (!context || !glXMakeCurrent(display, window, context)) {
        std::fprintf(stderr, "bench-window: no GL context\n");
        return 1;
    }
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
