// uGLX: the X11 window, the GLX context and the fixed GL state of the demo, and
// TTexture, the record of one uploaded picture. Depends on Xlib, XFixes, GLX, on
// uWindowIdentity (what the window says it is), and on GLU when it is installed
// (opened at run time, for error texts only).
#pragma once

#include "uPacing.h"
#include "uShared.h"

#include <cstdint>
#include <functional>
#include <optional>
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

// A rectangle of texels: columns X0 to X1 - 1, rows Y0 to Y1 - 1, rows counted
// from the first stored row (texture coordinate t = 0). Empty when X0 >= X1 or Y0 >= Y1.
struct TTexelRect {
    std::int32_t X0 = 0;
    std::int32_t Y0 = 0;
    std::int32_t X1 = 0;
    std::int32_t Y1 = 0;
    bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
    bool operator==(const TTexelRect&) const = default;
};

// One uploaded picture. Copies share the pixel bytes.
struct TTexture {
    std::string Name;        // resource name, e.g. "TEX_BOAT"
    TUInt8DynArray Pixels;   // the pixel bytes as stored in the BMP file
    std::uint32_t TextureID = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The smallest rectangle holding every texel whose alpha is above 0, found
    // once at load; the layers draw only over it. Unset (a record made by hand):
    // the whole picture.
    std::optional<TTexelRect> Visible;
};

// The texture's visible rectangle, or the whole picture when it was never found.
TTexelRect VisibleTexels(const TTexture& texture);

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

// The name of a GL error code as its enumerator ("GL_INVALID_ENUM"), or
// "unknown error N" for a code GL does not define.
std::string GLErrorName(unsigned int code);
// The text of the error line: GLU's text when GLU is there and knows the code,
// otherwise the enumerator's name.
std::string GLErrorText(unsigned int code, const TGluErrorString& glu);

// Readies heap memory for the storage of an RGBA texture of the given size, to be
// created next on this thread. A software GL (Mesa's llvmpipe) allocates that
// storage with malloc and writes all of it at once; memory made ready beforehand
// spares it a page fault every 4 KiB, the bulk of an upload's time on machines
// where faults are dear. With a GL that keeps textures elsewhere the memory simply
// stays free in the heap for the next one.
void PrepareTextureStorage(std::int64_t width, std::int64_t height);

// One step of the GL state that stays fixed for the whole run: the tag its error
// check carries and the line that says it is done.
struct TFixedGLStep {
    const char* Tag;
    const char* DoneLine;
};
// Sets, on the current context, the state every layer relies on: texturing and
// blending on, blending by source alpha. After each step it calls afterStep
// (when given), which checks the error flag and logs as its caller wants. The
// display's set-up and the offscreen capture both set the state here.
void SetFixedGLState(const std::function<void(const TFixedGLStep&)>& afterStep = {});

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
