// uBareWindow: the floor programs' window and GL context.
#include "uBareWindow.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>

// Each step needs the one before it: display, visual, window, context. The results go into bare
// only after the last step succeeds, so a false return leaves the caller's struct as it was.
bool OpenBareWindow(const char* program, TBareWindow& bare)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", program);
        return false;
    }
    const int screen = DefaultScreen(display);
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags that take no value here; None ends the list.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
    if (!visual) {
        std::fprintf(stderr, "%s: no double-buffered RGBA visual\n", program);
        return false;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(DisplayWidth(display, screen)),
                                              static_cast<unsigned>(DisplayHeight(display, screen)), 0, 0, 0);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    // The context handle isn't handed back: callers draw through it because it stays current on
    // this thread.
    if (!context || !glXMakeCurrent(display, window, context)) {
        std::fprintf(stderr, "%s: no GL context\n", program);
        return false;
    }
    bare.XDisplay = display;
    bare.XWindow = window;
    return true;
}
