// X helpers for end-to-end tests.
#include "TestX.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Whether display number is taken: its lock file names a server that runs, or
// there is a socket without a lock. A lock whose holder is gone (a server that was
// killed) does not keep the number: the X server replaces such a lock and its
// socket when it starts.
bool DisplayTaken(const std::string& number)
{
    std::ifstream lock("/tmp/.X" + number + "-lock");
    if (!lock)
        return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
    long holder = 0;
    if (!(lock >> holder) || holder <= 0)
        return true;
    return kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH;
}

// ":N" for the first N from 400 to 499 that is not taken, starting the search at
// a place of this process's own: test programs running at the same time rarely
// pick the same number.
std::string FreeDisplayName()
{
    const int first = static_cast<int>(getpid() % 100);
    for (int i = 0; i < 100; ++i) {
        const std::string number = std::to_string(400 + (first + i) % 100);
        if (!DisplayTaken(number))
            return ":" + number;
    }
    return ":499";
}

// True when the X server holding the display's lock file is the given process:
// a server that another test started on the same number at the same moment
// would answer too, but is not ours to use.
bool HoldsTheLock(const std::string& name, int pid)
{
    std::ifstream lock("/tmp/.X" + name.substr(1) + "-lock");
    long holder = 0;
    return static_cast<bool>(lock >> holder) && holder == pid;
}

} // namespace

Window FindDemoWindow(Display* dpy)
{
    const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clientList, 0, 64, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            const Window w = count > 0 ? reinterpret_cast<Window*>(data)[count - 1] : 0;
            XFree(data);
            if (w)
                return w;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window best = 0;
    long bestArea = -1;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
            static_cast<long>(a.width) * a.height > bestArea) {
            best = children[i];
            bestArea = static_cast<long>(a.width) * a.height;
        }
    }
    if (children)
        XFree(children);
    return best;
}

void SendKey(Display* dpy, Window w, unsigned keycode)
{
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = dpy;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(dpy);
    e.xkey.keycode = keycode;
    e.xkey.same_screen = True;
    XSendEvent(dpy, w, True, KeyPressMask, &e);
    XFlush(dpy);
}

void SendWMProtocol(Display* dpy, Window w, const char* protocol, unsigned long time)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, protocol, False));
    e.xclient.data.l[1] = static_cast<long>(time);
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
}

std::optional<XClientMessageEvent> WaitForPingReply(Display* dpy, unsigned long time,
                                                    std::chrono::milliseconds limit)
{
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(dpy);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        XEvent e{};
        while (XCheckTypedWindowEvent(dpy, root, ClientMessage, &e)) {
            const XClientMessageEvent& m = e.xclient;
            if (m.message_type == protocols && m.format == 32 && static_cast<Atom>(m.data.l[0]) == ping &&
                static_cast<unsigned long>(m.data.l[1]) == time)
                return m;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

TXProperty ReadProperty(Display* dpy, Window w, const char* name)
{
    TXProperty property;
    Atom type = None;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(dpy, name, False);
    if (XGetWindowProperty(dpy, w, atom, 0, 1 << 20, False, AnyPropertyType, &type, &property.Format, &count,
                           &after, &data) != Success)
        return property;
    if (type != None) {
        char* typeName = XGetAtomName(dpy, type);
        property.Type = typeName ? typeName : "";
        if (typeName)
            XFree(typeName);
    }
    if (data && property.Format == 8)
        property.Bytes.assign(reinterpret_cast<const char*>(data), count);
    // Xlib hands 32-bit items out as longs, sign-extended: keep their 32 bits.
    for (unsigned long i = 0; data && property.Format == 32 && i < count; ++i)
        property.Items.push_back(reinterpret_cast<const unsigned long*>(data)[i] & 0xFFFFFFFFul);
    if (data)
        XFree(data);
    return property;
}

// -noreset: without it the server resets when the readiness probe, its last
// client, disconnects, and refuses the test's own connection for that moment.
TPrivateXServer::TPrivateXServer(const std::string& screen)
    : Name(FreeDisplayName()), Process("/usr/bin/Xvfb", {"Xvfb", Name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"})
{
    for (int i = 0; i < 200 && !Ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (Display* d = XOpenDisplay(Name.c_str())) {
            XCloseDisplay(d);
            Ready = HoldsTheLock(Name, Process.Pid());
            if (!Ready)
                break;
        }
    }
}

// Ended as a terminal ends it, the server removes its lock file and socket; a
// killed one leaves them behind, and every test run would take another number
// for good. One that does not end in time is killed all the same.
TPrivateXServer::~TPrivateXServer()
{
    // Only a server that still runs: an ended one's process id may be another's now.
    if (Process.Pid() <= 0 || Process.Wait(std::chrono::milliseconds(0)))
        return;
    if (kill(Process.Pid(), SIGTERM) == 0)
        Process.Wait(std::chrono::seconds(5));
}
