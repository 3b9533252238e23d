// uBareWindow: the window of the bare floor programs: the display, a window the
// size of the screen and a GL context like the demo's (double-buffered RGBA, no
// other attributes), current on it. Depends on Xlib and GLX only, so the floors
// carry none of the demo's code.
#pragma once

#include <X11/Xlib.h>

struct TBareWindow {
    Display* XDisplay = nullptr;
    Window XWindow = 0;
};

// Opens the display, creates the window (unmapped) and makes the context current.
// On failure says why on standard error, naming the program, and returns false.
bool OpenBareWindow(const char* program, TBareWindow& bare);
