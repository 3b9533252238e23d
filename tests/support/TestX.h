// X helpers for end-to-end tests: finding the demo's window, pressing a key in it
// as another client, speaking the window manager's protocols to it, reading its
// properties, and a private bare X server on a free display number.
#pragma once

#include "TestProcess.h"

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The demo's window: the last client the window manager lists, or else the
// largest mapped child of the root window.
Window FindDemoWindow(Display* dpy);

// Sends a key press with the given keycode to a window, as another client.
void SendKey(Display* dpy, Window w, unsigned keycode);

// Sends a window manager's protocol message to a window, as another client: type
// WM_PROTOCOLS in 32-bit items, the protocol's atom first, then the time, then
// the window itself (as _NET_WM_PING carries it).
void SendWMProtocol(Display* dpy, Window w, const char* protocol, unsigned long time);

// Waits until the root window receives a _NET_WM_PING of the given time, or the
// time runs out. The caller selects SubstructureNotifyMask on the root window
// before it sends the ping.
std::optional<XClientMessageEvent> WaitForPingReply(Display* dpy, unsigned long time,
                                                    std::chrono::milliseconds limit);

// A window property as the server holds it: its type's name (empty when the
// window has no such property), its format, and its items (bytes of format 8,
// the 32-bit values of format 32).
struct TXProperty {
    std::string Type;
    int Format = 0;
    std::string Bytes;
    std::vector<unsigned long> Items;
};
TXProperty ReadProperty(Display* dpy, Window w, const char* name);

// A bare X server (Xvfb, no window manager) of our own, on a display number
// that is not taken (a lock left by a killed server does not count); Ready tells
// whether it accepts connections and is the one that holds the display (not
// another test's, started on the same number at the same moment). It is ended
// with SIGTERM, so that it removes its lock and socket.
struct TPrivateXServer {
    explicit TPrivateXServer(const std::string& screen = "800x600x24");
    ~TPrivateXServer();
    TPrivateXServer(const TPrivateXServer&) = delete;
    TPrivateXServer& operator=(const TPrivateXServer&) = delete;
    std::string Name;
    TTestProcess Process;
    bool Ready = false;
};
