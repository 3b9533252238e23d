// X helpers for end-to-end tests: finding the demo's window, pressing a key in it
// as another client, and a private bare X server on a free display number.
#pragma once

#include "TestProcess.h"

#include <X11/Xlib.h>

#include <string>

// The demo's window: the last client the window manager lists, or else the
// largest mapped child of the root window.
Window FindDemoWindow(Display* dpy);

// Sends a key press with the given keycode to a window, as another client.
void SendKey(Display* dpy, Window w, unsigned keycode);

// A bare X server (Xvfb, no window manager) of our own, on a display number
// whose socket and lock are free; Ready tells whether it accepts connections.
struct TPrivateXServer {
    explicit TPrivateXServer(const std::string& screen = "800x600x24");
    std::string Name;
    TTestProcess Process;
    bool Ready = false;
};
