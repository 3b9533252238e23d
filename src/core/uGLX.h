// uGLX: the X11 window, the GLX context and the fixed GL state of the demo, and
// TTexture, the record of one uploaded picture. Depends on Xlib, XFixes, GLX, GLU.
#pragma once

#include "uShared.h"

#include <cstdint>
#include <string>
#include <string_view>

// Xlib's and GLX's types, declared here without their headers: those headers
// define macros (None, Bool, Status, ...) that would leak into every unit that
// only needs TTexture.
struct _XDisplay;       // NOLINT(bugprone-reserved-identifier): Xlib's own name for Display
struct __GLXcontextRec; // NOLINT(bugprone-reserved-identifier): GLX's own name behind GLXContext
using XDisplayHandle = _XDisplay*;          // Xlib's Display*
using XWindowID = unsigned long;            // Xlib's Window (an XID)
using GLXContextHandle = __GLXcontextRec*;  // GLX's GLXContext

// One uploaded picture. Copies share the pixel bytes.
struct TTexture {
    std::string Name;        // resource name, e.g. "TEX_BOAT"
    TUInt8DynArray Pixels;   // the pixel bytes as stored in the BMP file
    std::uint32_t TextureID = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// The demo's window and GL context. Created once; nothing is ever released.
class TMrvlDisplay {
public:
    TMrvlDisplay();
    // Opens the connection, creates the window and the context, makes it current
    // and sets the fixed GL state; ends the program on failure.
    void Create();
    // Maps the window once; a second call does nothing.
    void Show();
    // Reads the window's size from the X server into Width and Height.
    void RefreshSize();
    // Ends the program with exit code 200 if the GL error flag holds an error.
    static void CheckGLError(std::string_view tag);

    bool Visible = false;
    XDisplayHandle XDisplay = nullptr;
    XWindowID RootWindow = 0;
    std::int32_t Screen = 0;
    void* VisualInfo = nullptr; // Xlib's XVisualInfo*, an anonymous struct that cannot be declared here
    XWindowID Window = 0;
    GLXContextHandle GLContext = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};
