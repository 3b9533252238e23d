// uGLX: the demo's X11 window with its GLX context current on the main thread,
// the fixed GL state set on it, and the window's events in the loop's own words.
// Depends on Xlib, XFixes, GLX, on uGL (the fixed GL state), uWindowIdentity (what
// the window says it is), uPacing (the loop's events), and on GLU when it is
// installed (opened at run time, for error texts only).
#pragma once

#include "uShared.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Xlib's and GLX's types, declared here without their headers: those headers
// define macros (None, Bool, Status, ...) that would leak into every unit that
// only needs TTexture.
struct _XDisplay;       // NOLINT(bugprone-reserved-identifier): Xlib's own name for Display
struct __GLXcontextRec; // NOLINT(bugprone-reserved-identifier): GLX's own name behind GLXContext
using XDisplayHandle = _XDisplay*;          // Xlib's Display*
using XWindowID = unsigned long;            // Xlib's Window (an XID)
using GLXContextHandle = __GLXcontextRec*;  // GLX's GLXContext

// GLU's gluErrorString, looked up by name in a library opened at run time; null
// when the library or the function is missing. GLU is not installed everywhere,
// and it serves only the error texts, so the program must start without it.
struct TGluErrorString {
    using TFunction = const unsigned char* (*)(unsigned int code);
    TFunction Function = nullptr;
};
// Opens the library (kept open for the rest of the run) and looks the function up.
TGluErrorString LoadGluErrorString(const char* library);
// The one of the system's libGLU.so.1, loaded on first use.
const TGluErrorString& SystemGluErrorString();

// The text of the error line: GLU's text when GLU is there and knows the code,
// otherwise the enumerator's name.
std::string GLErrorText(unsigned int code, const TGluErrorString& glu);

// The window-manager protocols the window takes part in, as far as the loop
// tells them apart.
enum class TWMMessage { NoMessage, DeleteWindow, Ping, Other };

// The atoms that name those protocols on the running server (0 when unknown).
struct TWMProtocolAtoms {
    unsigned long Protocols = 0;    // WM_PROTOCOLS, the type of every such message
    unsigned long DeleteWindow = 0; // WM_DELETE_WINDOW
    unsigned long Ping = 0;         // _NET_WM_PING
};

// Which protocol a client message speaks: of type WM_PROTOCOLS in 32-bit items,
// the first item names it; any other client message is Other.
TWMMessage ClassifyClientMessage(unsigned long messageType, int format, unsigned long firstItem,
                                 const TWMProtocolAtoms& atoms);

// What one poll of the window's events found, in X's numbers.
struct TWindowEvent {
    int Type = 0;                          // the X event type; 0 when there was none
    unsigned Keycode = 0;                  // of a key press
    TWMMessage Message = TWMMessage::NoMessage; // of a client message
};

// The loop's own name for an event (uPacing), declared here without its header.
enum class TLoopEvent : std::uint8_t;
// What the event means to the loop: a key press of keycode 9 (Escape on a PC
// keyboard map), the window's destruction (DestroyNotify), the window manager's
// request to close it (a WM_DELETE_WINDOW client message), some other event, or
// none.
TLoopEvent LoopEventOf(const TWindowEvent& event);

// The demo's window and GL context. Created once; nothing is ever released.
class TMrvlDisplay {
public:
    TMrvlDisplay();
    // Opens the connection, creates the window and the context, makes it current
    // and sets the fixed GL state; ends the program on failure.
    void Create();
    // Gives the window its icons (the items of _NET_WM_ICON); none when empty.
    void SetIcon(const std::vector<unsigned long>& items);
    // Maps the window once; a second call does nothing.
    void Show();
    // Reads the window's size from the X server into Width and Height.
    void RefreshSize();
    // Takes the next event of the queue without waiting and tells what it is
    // when it is the window's key press, structure notification or client
    // message (any other is dropped); answers a window manager's ping at once.
    TWindowEvent PollEvent();
    // Waits until the connection has an event for PollEvent or the given
    // nanoseconds have passed, whichever comes first; at once when Xlib holds
    // events already. True when an event is there (or arrived), false when the
    // time ran out (or a signal cut the wait short).
    bool WaitForEvent(std::int64_t nanoseconds);
    // Ends the program with exit code 200 if the GL error flag holds an error.
    static void CheckGLError(std::string_view tag);
    // The same, with the error texts of the given gluErrorString (or none).
    static void CheckGLError(std::string_view tag, const TGluErrorString& glu);

    bool Visible = false;
    XDisplayHandle XDisplay = nullptr;
    XWindowID RootWindow = 0;
    std::int32_t Screen = 0;
    void* VisualInfo = nullptr; // Xlib's XVisualInfo*, an anonymous struct that cannot be declared here
    XWindowID Window = 0;
    GLXContextHandle GLContext = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The window-manager protocols the window takes part in, as atoms.
    TWMProtocolAtoms ProtocolAtoms;

private:
    // Names the protocols the window takes part in: WM_DELETE_WINDOW, _NET_WM_PING.
    void TakePartInWMProtocols();
    // Says what the window is: its name, class, hints, process and machine.
    void DescribeWindow();
};
