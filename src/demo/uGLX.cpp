// uGLX: opens the X connection, creates the demo's window full screen with a GLX
// context current on the main thread, sets the GL state fixed for the run, and
// polls the window's events, answering the window manager's pings.
#include "uGLX.h"

#include "uGL.h"
#include "uPacing.h"
#include "uWindowIdentity.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/extensions/Xfixes.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// Assertions of this unit, with the line numbers their messages carry.
constexpr const char* UnitName = "uGLX";
constexpr int NoVisualLine = 86;

// The demo's window, for the error handler (the handler gets no user data).
XWindowID DemoWindow = 0;
int GLXMajorOpcode = -1;
XErrorHandler PreviousErrorHandler = nullptr;

// Another client may destroy the demo's window: the requests that still name it
// (the size query, the buffer swap) then fail until the loop reads the
// DestroyNotify event and ends the demo normally. Those errors are expected and
// dropped; every other error goes to the handler that was there before.
int DropErrorsOfTheDestroyedWindow(Display* display, XErrorEvent* error)
{
    const bool missingWindow = error->error_code == BadWindow || error->error_code == BadDrawable ||
                               error->request_code == GLXMajorOpcode;
    if (DemoWindow != 0 && error->resourceid == DemoWindow && missingWindow)
        return 0;
    return PreviousErrorHandler ? PreviousErrorHandler(display, error) : 0;
}

// The X server went away (killed, or the connection broke). Xlib would print its
// own lines and exit(1), running static destructors while the playback thread
// still runs; instead report it as an unhandled display error and end at once
// with 217. Xlib requires this handler not to return.
int EndOnLostConnection(Display* display)
{
    std::fflush(stdout);
    const char* name = DisplayString(display);
    const std::string report = UnhandledErrorReport(
        "EDisplayError", std::string("lost the connection to X display \"") + (name ? name : "") + "\"");
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::_Exit(ExitCode::Unhandled);
}

// An atom by name, made on the server if no client has named it yet; None only
// when the server refuses.
Atom NamedAtom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// Replaces a window property of 32-bit items, which Xlib takes as longs. A
// property or type without an atom is not sent: None would make the server end
// the connection.
void ReplaceProperty32(Display* display, XWindowID window, Atom property, Atom type,
                       const std::vector<unsigned long>& items)
{
    if (property == None || type == None)
        return;
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// Replaces a window property of bytes (text); not sent without atoms, as above.
void ReplaceProperty8(Display* display, XWindowID window, Atom property, Atom type, std::string_view bytes)
{
    if (property == None || type == None)
        return;
    XChangeProperty(display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The predicate of the one look at the queue: the first event, whatever it is.
Bool TakeAnyEvent(Display* /*display*/, XEvent* /*event*/, XPointer /*argument*/)
{
    return True;
}

// An event of the kinds the window selected, or a client message, for the window.
// Each of them names it in the window field that all events share: a key press
// the window it happened in, a structure notification the window that selected
// it, a client message the window it was sent to.
bool IsWindowEvent(const XEvent& event, XWindowID window)
{
    switch (event.type) {
    case KeyPress:
    case ClientMessage:
    case CirculateNotify:
    case ConfigureNotify:
    case DestroyNotify:
    case GravityNotify:
    case MapNotify:
    case ReparentNotify:
    case UnmapNotify:
        return event.xany.window == window;
    default:
        return false;
    }
}

} // namespace

TWMMessage ClassifyClientMessage(unsigned long messageType, int format, unsigned long firstItem,
                                 const TWMProtocolAtoms& atoms)
{
    if (atoms.Protocols == 0 || messageType != atoms.Protocols || format != 32 || firstItem == 0)
        return TWMMessage::Other;
    if (firstItem == atoms.DeleteWindow)
        return TWMMessage::DeleteWindow;
    if (firstItem == atoms.Ping)
        return TWMMessage::Ping;
    return TWMMessage::Other;
}

TLoopEvent LoopEventOf(const TWindowEvent& event)
{
    constexpr unsigned EscapeKeycode = 9;
    switch (event.Type) {
    case 0:
        return TLoopEvent::Nothing;
    case KeyPress:
        return event.Keycode == EscapeKeycode ? TLoopEvent::Escape : TLoopEvent::Other;
    case DestroyNotify:
        return TLoopEvent::WindowDestroyed;
    case ClientMessage:
        // A close is only a close when it came as a client message.
        return event.Message == TWMMessage::DeleteWindow ? TLoopEvent::CloseRequested : TLoopEvent::Other;
    default:
        return TLoopEvent::Other;
    }
}

TMrvlDisplay::TMrvlDisplay() = default;

void TMrvlDisplay::Create()
{
    XDisplay = XOpenDisplay(nullptr);
    if (!XDisplay) {
        // Without a server there is nothing to show; say which display was tried.
        const char* name = std::getenv("DISPLAY");
        throw EDisplayError(std::string("cannot open X display \"") + (name ? name : "") + "\"");
    }
    RootWindow = DefaultRootWindow(XDisplay);
    Screen = DefaultScreen(XDisplay);

    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(XDisplay, Screen, attributes);
    VisualInfo = visual;
    Assert(visual != nullptr, "glx window setup, xvis_info is nil", UnitName, NoVisualLine);

    // The window starts at the size of the screen, so it covers the screen even
    // where no window manager honours the full-screen request below.
    const unsigned width = static_cast<unsigned>(DisplayWidth(XDisplay, Screen));
    const unsigned height = static_cast<unsigned>(DisplayHeight(XDisplay, Screen));
    Window = XCreateSimpleWindow(XDisplay, RootWindow, 0, 0, width, height, 0, 0, 0);
    XSelectInput(XDisplay, Window, KeyPressMask | StructureNotifyMask);
    DemoWindow = Window;
    int glxEvent = 0, glxError = 0;
    if (!XQueryExtension(XDisplay, "GLX", &GLXMajorOpcode, &glxEvent, &glxError))
        GLXMajorOpcode = -1;
    PreviousErrorHandler = XSetErrorHandler(DropErrorsOfTheDestroyedWindow);
    XSetIOErrorHandler(EndOnLostConnection);
    XFixesHideCursor(XDisplay, RootWindow);

    const Atom fullscreen = XInternAtom(XDisplay, "_NET_WM_STATE_FULLSCREEN", True);
    const Atom wmState = XInternAtom(XDisplay, "_NET_WM_STATE", True);
    if (fullscreen != None && wmState != None) {
        XChangeProperty(XDisplay, Window, wmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    } else {
        // Sending None as an atom would make the server kill the connection.
        LogLine(std::string("[uGLX] WARNING: the X server has no ") +
                (wmState == None ? "_NET_WM_STATE" : "_NET_WM_STATE_FULLSCREEN") +
                " atom, the window is not asked to be shown full screen");
    }
    DescribeWindow();
    TakePartInWMProtocols();
    // A full-screen window that is redrawn every frame gains nothing from a
    // compositor's copy: ask compositing window managers to leave it alone.
    ReplaceProperty32(XDisplay, Window, NamedAtom(XDisplay, "_NET_WM_BYPASS_COMPOSITOR"), XA_CARDINAL, {1});
    Visible = false;

    GLContext = glXCreateContext(XDisplay, visual, nullptr, True);
    if (!GLContext) {
        LogLine("[uGLX] ERROR: glXCreateContext returned no context");
        Halt(ExitCode::GLSetup);
    }
    CheckGLError("glx-create-context");
    LogLine("[uGLX] INFO: created glx context");

    if (!glXMakeCurrent(XDisplay, Window, GLContext)) {
        LogLine("[uGLX] ERROR: glXMakeCurrent failed");
        Halt(ExitCode::GLSetup);
    }
    CheckGLError("glx-make-current");
    LogLine("[uGLX] INFO: made current");

    SetFixedGLState([](const TFixedGLStep& step) {
        CheckGLError(step.Tag);
        LogLine(step.DoneLine);
    });
    LogLine("[uGLX] INFO: GL(X) setup done");
}

void TMrvlDisplay::Show()
{
    if (Visible)
        return;
    XMapWindow(XDisplay, Window);
    LogLine("[uGLX] INFO: Mapped Window");
    LogLine("[uGLX] INFO: window visible, gl shit done, ready to go");
    Visible = true;
}

void TMrvlDisplay::TakePartInWMProtocols()
{
    // Without WM_DELETE_WINDOW a window manager closes the window by killing the
    // connection; with _NET_WM_PING it can tell a running demo from a hung one.
    ProtocolAtoms.Protocols = NamedAtom(XDisplay, "WM_PROTOCOLS");
    ProtocolAtoms.DeleteWindow = NamedAtom(XDisplay, "WM_DELETE_WINDOW");
    ProtocolAtoms.Ping = NamedAtom(XDisplay, "_NET_WM_PING");
    std::vector<unsigned long> protocols;
    for (const Atom protocol : {ProtocolAtoms.DeleteWindow, ProtocolAtoms.Ping})
        if (protocol != None)
            protocols.push_back(protocol);
    ReplaceProperty32(XDisplay, Window, ProtocolAtoms.Protocols, XA_ATOM, protocols);
}

void TMrvlDisplay::DescribeWindow()
{
    // Task switchers and docks show the name; the class ties the window to its
    // menu entry.
    const std::string latin1Title = Latin1FromUtf8(ProductionTitle);
    const Atom utf8 = NamedAtom(XDisplay, "UTF8_STRING");
    ReplaceProperty8(XDisplay, Window, XA_WM_NAME, XA_STRING, latin1Title);
    ReplaceProperty8(XDisplay, Window, XA_WM_ICON_NAME, XA_STRING, latin1Title);
    ReplaceProperty8(XDisplay, Window, NamedAtom(XDisplay, "_NET_WM_NAME"), utf8, ProductionTitle);
    ReplaceProperty8(XDisplay, Window, NamedAtom(XDisplay, "_NET_WM_ICON_NAME"), utf8, ProductionTitle);
    ReplaceProperty8(XDisplay, Window, XA_WM_CLASS, XA_STRING, WMClassBytes(program_invocation_name));

    // Without the input hint some window managers never give the window the
    // keyboard focus, and Escape reaches it only under the pointer.
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(XDisplay, Window, &hints);

    // With the process and its machine a desktop can offer to end a hung demo.
    ReplaceProperty32(XDisplay, Window, NamedAtom(XDisplay, "_NET_WM_PID"), XA_CARDINAL,
                      {static_cast<unsigned long>(getpid())});
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        ReplaceProperty8(XDisplay, Window, XA_WM_CLIENT_MACHINE, XA_STRING, host);
}

void TMrvlDisplay::SetIcon(const std::vector<unsigned long>& items)
{
    if (!items.empty())
        ReplaceProperty32(XDisplay, Window, NamedAtom(XDisplay, "_NET_WM_ICON"), XA_CARDINAL, items);
}

TWindowEvent TMrvlDisplay::PollEvent()
{
    TWindowEvent seen;
    XEvent event{};
    // One look at the queue: Xlib reads what the connection holds and hands over
    // the first event. Every event is taken, not only the kinds the window
    // selected: one that nothing took (a keyboard-mapping notice, which every
    // client gets) would stay queued for good, and the loop, which does not rest
    // while events are queued, would never rest again.
    if (!XCheckIfEvent(XDisplay, &event, TakeAnyEvent, nullptr))
        return seen;
    if (!IsWindowEvent(event, Window))
        return seen; // dropped
    seen.Type = event.type;
    if (event.type == KeyPress)
        seen.Keycode = event.xkey.keycode;
    if (event.type != ClientMessage)
        return seen;
    const XClientMessageEvent& message = event.xclient;
    seen.Message = ClassifyClientMessage(message.message_type, message.format,
                                         static_cast<unsigned long>(message.data.l[0]), ProtocolAtoms);
    if (seen.Message == TWMMessage::Ping) {
        // The answer is the ping itself, sent back to the root window, where the
        // window manager listens.
        XEvent reply = event;
        reply.xclient.window = RootWindow;
        XSendEvent(XDisplay, RootWindow, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        XFlush(XDisplay);
    }
    return seen;
}

bool TMrvlDisplay::WaitForEvent(std::int64_t nanoseconds)
{
    // Events Xlib has already read (while it waited for a reply, say) are no
    // longer on the descriptor: waiting on it would sit out the whole time with an
    // Escape in the queue. XPending sends what Xlib holds for the server, reads
    // what has come and counts the queue.
    if (XPending(XDisplay) > 0)
        return true;
    if (nanoseconds <= 0)
        return false;
    pollfd connection{ConnectionNumber(XDisplay), POLLIN, 0};
    const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
    // An interruption by a signal is only an early end of the rest. A connection
    // that broke reports itself at once, and the next look at the queue ends the
    // program through the I/O-error handler.
    return ppoll(&connection, 1, &timeout, nullptr) > 0;
}

void TMrvlDisplay::RefreshSize()
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(XDisplay, Window, &attributes);
    Width = attributes.width;
    Height = attributes.height;
}

TGluErrorString LoadGluErrorString(const char* library)
{
    TGluErrorString glu;
    // Never closed: the function is used until the process ends.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr)
        glu.Function = reinterpret_cast<TGluErrorString::TFunction>(dlsym(handle, "gluErrorString"));
    return glu;
}

const TGluErrorString& SystemGluErrorString()
{
    static const TGluErrorString glu = LoadGluErrorString("libGLU.so.1");
    return glu;
}

std::string GLErrorText(unsigned int code, const TGluErrorString& glu)
{
    // GLU knows no text for some codes (GL_CONTEXT_LOST, for one).
    const unsigned char* text = glu.Function ? glu.Function(code) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : GLErrorName(code);
}

void TMrvlDisplay::CheckGLError(std::string_view tag)
{
    CheckGLError(tag, SystemGluErrorString());
}

void TMrvlDisplay::CheckGLError(std::string_view tag, const TGluErrorString& glu)
{
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return;
    std::string line(tag);
    line += ": GL ERROR: ";
    line += GLErrorText(code, glu);
    LogLine(line);
    Halt(ExitCode::GLSetup);
}
