// Tests of the display: the set-up log, the fixed GL state, the window's size, the
// window manager's protocols and the GL error check. Needs an X server with GLX.
// (A frame drawn by the controller is read back in the controller's display test.)
#include "uGLX.h"
#include "support/TestGLState.h"

#include <gtest/gtest.h>

// Before Xlib's own header: Xlib defines macros (Status, Bool) that clash with
// the names of the process helper that TestX.h brings in.
#include "support/TestX.h"

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One display for the whole test program: the design never tears one down.
TMrvlDisplay& SharedDisplay(std::string* log = nullptr)
{
    static TMrvlDisplay* display = nullptr;
    static std::string createLog;
    if (!display) {
        display = new TMrvlDisplay();
        testing::internal::CaptureStdout();
        display->Create();
        createLog = testing::internal::GetCapturedStdout();
    }
    if (log)
        *log = createLog;
    return *display;
}

} // namespace

TEST(Display, CreatePrintsTheFiveSetupLinesInOrder)
{
    std::string log;
    SharedDisplay(&log);
    EXPECT_EQ(log,
              "[uGLX] INFO: created glx context\n"
              "[uGLX] INFO: made current\n"
              "[uGLX] INFO: enables done!\n"
              "[uGLX] INFO: blend func done!\n"
              "[uGLX] INFO: GL(X) setup done\n");
}

TEST(Display, FixedStateIsTexturingAndSourceAlphaBlending)
{
    SharedDisplay();
    ExpectFixedGLState();
}

TEST(Display, ShowMapsOnceAndTheWindowCoversTheScreen)
{
    TMrvlDisplay& d = SharedDisplay();
    testing::internal::CaptureStdout();
    d.Show();
    d.Show();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[uGLX] INFO: Mapped Window\n"
              "[uGLX] INFO: window visible, gl shit done, ready to go\n");
    XSync(d.XDisplay, False);
    d.RefreshSize();
    EXPECT_EQ(d.Width, DisplayWidth(d.XDisplay, d.Screen));
    EXPECT_EQ(d.Height, DisplayHeight(d.XDisplay, d.Screen));
}

TEST(Display, TheWindowTakesPartInCloseAndPingAndAsksToBypassTheCompositor)
{
    TMrvlDisplay& d = SharedDisplay();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const TXProperty protocols = ReadProperty(other, d.Window, "WM_PROTOCOLS");
    EXPECT_EQ(protocols.Type, "ATOM");
    std::set<std::string> names;
    for (const unsigned long atom : protocols.Items) {
        char* name = XGetAtomName(other, atom);
        names.insert(name ? name : "?");
        XFree(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"WM_DELETE_WINDOW", "_NET_WM_PING"}));
    const TXProperty bypass = ReadProperty(other, d.Window, "_NET_WM_BYPASS_COMPOSITOR");
    EXPECT_EQ(bypass.Type, "CARDINAL");
    EXPECT_EQ(bypass.Format, 32);
    EXPECT_EQ(bypass.Items, std::vector<unsigned long>{1});
    XCloseDisplay(other);
}

// Polls the display until it reports an event of the given type, at most a second.
TWindowEvent PollUntil(TMrvlDisplay& d, int type)
{
    TWindowEvent event;
    for (int i = 0; i < 200 && event.Type != type; ++i) {
        event = d.PollEvent();
        if (event.Type != type)
            std::this_thread::sleep_for(5ms);
    }
    return event;
}

TEST(Display, PollEventTellsTheWindowManagersMessagesApartAndAnswersAPingOnTheRoot)
{
    TMrvlDisplay& d = SharedDisplay();
    Display* wm = XOpenDisplay(nullptr);
    ASSERT_NE(wm, nullptr);
    const Window root = DefaultRootWindow(wm);
    XSelectInput(wm, root, SubstructureNotifyMask);
    XSync(wm, False);

    struct TCase {
        const char* Protocol;
        TWMMessage Message;
        bool Answered;
    };
    const TCase cases[] = {
        {"_NET_WM_PING", TWMMessage::Ping, true},
        {"WM_DELETE_WINDOW", TWMMessage::DeleteWindow, false},
        {"WM_TAKE_FOCUS", TWMMessage::Other, false},
    };
    unsigned long time = 4711;
    for (const TCase& c : cases) {
        ++time;
        SendWMProtocol(wm, d.Window, c.Protocol, time);
        const TWindowEvent event = PollUntil(d, ClientMessage);
        ASSERT_EQ(event.Type, ClientMessage) << c.Protocol << " never arrived";
        EXPECT_EQ(event.Message, c.Message) << c.Protocol;
        const auto reply = WaitForPingReply(wm, time, c.Answered ? 1000ms : 200ms);
        ASSERT_EQ(reply.has_value(), c.Answered) << c.Protocol;
        if (reply) {
            // Sent back as the window manager expects it: to the root, naming the
            // root, still carrying the client's window.
            EXPECT_EQ(reply->window, root);
            EXPECT_EQ(static_cast<Window>(reply->data.l[2]), d.Window);
        }
    }

    // Key presses still come first through the same poll.
    SendKey(wm, d.Window, 9);
    const TWindowEvent key = PollUntil(d, KeyPress);
    EXPECT_EQ(key.Type, KeyPress);
    EXPECT_EQ(key.Keycode, 9u);
    XCloseDisplay(wm);
}

// Takes every event the display holds or has been sent so far.
void DrainEvents(TMrvlDisplay& d)
{
    XSync(d.XDisplay, False);
    while (XPending(d.XDisplay) > 0)
        d.PollEvent();
}

// A key press in the given window, as the server would deliver it.
XEvent KeyPressIn(TMrvlDisplay& d, Window w, unsigned keycode)
{
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d.XDisplay;
    e.xkey.window = w;
    e.xkey.root = d.RootWindow;
    e.xkey.keycode = keycode;
    e.xkey.same_screen = True;
    return e;
}

TEST(Display, PollEventTakesOneEventATurnAndDropsThoseThatAreNotTheWindows)
{
    TMrvlDisplay& d = SharedDisplay();
    DrainEvents(d);
    // Put back in front of the queue, so it reads: a keyboard-mapping notice (every
    // client gets one, whatever it selected), a key press in another window, a key
    // press in the demo's window.
    XEvent mapping{};
    mapping.xmapping.type = MappingNotify;
    mapping.xmapping.display = d.XDisplay;
    mapping.xmapping.request = MappingKeyboard;
    XEvent ours = KeyPressIn(d, d.Window, 38);
    XEvent foreign = KeyPressIn(d, d.Window + 1, 9);
    XPutBackEvent(d.XDisplay, &ours);
    XPutBackEvent(d.XDisplay, &foreign);
    XPutBackEvent(d.XDisplay, &mapping);
    ASSERT_EQ(XEventsQueued(d.XDisplay, QueuedAlready), 3);

    struct TTurn {
        int Type;
        unsigned Keycode;
        int LeftQueued;
    };
    const TTurn turns[] = {{0, 0, 2}, {0, 0, 1}, {KeyPress, 38, 0}, {0, 0, 0}};
    for (const TTurn& t : turns) {
        const TWindowEvent event = d.PollEvent();
        EXPECT_EQ(event.Type, t.Type);
        EXPECT_EQ(event.Keycode, t.Keycode);
        EXPECT_EQ(XEventsQueued(d.XDisplay, QueuedAlready), t.LeftQueued);
    }
}

TEST(Display, WaitForEventRestsTheTimeOutWhenNothingComes)
{
    TMrvlDisplay& d = SharedDisplay();
    DrainEvents(d);
    for (const auto rest : {1ms, 30ms}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(d.WaitForEvent(std::chrono::nanoseconds(rest).count()));
        EXPECT_GE(std::chrono::steady_clock::now() - start, rest);
    }
}

TEST(Display, WaitForEventNeverSitsOutItsTimeWithAnEventAtHand)
{
    // Each way an Escape can be at hand when the loop goes to rest: in Xlib's queue
    // already, read along with a reply (no longer on the connection's descriptor),
    // or sent by another client while the loop rests. The rest asked for is far
    // longer than any of them may take.
    TMrvlDisplay& d = SharedDisplay();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    struct TCase {
        const char* Name;
        std::function<void()> Before; // run before the rest begins
        bool SendDuringRest;
    };
    const TCase cases[] = {
        {"queued", [&] { XEvent e = KeyPressIn(d, d.Window, 9); XPutBackEvent(d.XDisplay, &e); }, false},
        {"read with a reply",
         [&] {
             SendKey(other, d.Window, 9);
             XSync(other, False);
             d.RefreshSize(); // a round trip: the key press comes in before the reply
             ASSERT_GT(XEventsQueued(d.XDisplay, QueuedAlready), 0);
         },
         false},
        {"sent meanwhile", [] {}, true},
    };
    const auto longRest = std::chrono::nanoseconds(60s).count();
    for (const TCase& c : cases) {
        DrainEvents(d);
        c.Before();
        std::thread sender;
        if (c.SendDuringRest) {
            sender = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                SendKey(other, d.Window, 9);
            });
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(d.WaitForEvent(longRest)) << c.Name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.Name;
        if (sender.joinable())
            sender.join();
        const TWindowEvent key = PollUntil(d, KeyPress);
        EXPECT_EQ(key.Type, KeyPress) << c.Name;
        EXPECT_EQ(key.Keycode, 9u) << c.Name;
    }
    XCloseDisplay(other);
}

TEST(Display, CheckGLErrorEndsWithCode200AndNamesTheTagAndTheError)
{
    SharedDisplay();
    struct TCase {
        const char* Glu;
        TGluErrorString Functions;
        const char* Line;
    };
    const TCase cases[] = {
        {"the system's GLU", SystemGluErrorString(), "blend-func: GL ERROR: invalid enumerant\n"},
        {"no GLU", LoadGluErrorString("libGLU-not-installed.so.1"), "blend-func: GL ERROR: GL_INVALID_ENUM\n"},
    };
    ASSERT_NE(cases[0].Functions.Function, nullptr) << "the tests need libGLU.so.1 (libglu1-mesa)";
    ASSERT_EQ(cases[1].Functions.Function, nullptr);
    for (const TCase& c : cases) {
        glEnable(0xFFFF); // an invalid capability sets GL_INVALID_ENUM
        testing::internal::CaptureStdout();
        try {
            TMrvlDisplay::CheckGLError("blend-func", c.Functions);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no halt with " << c.Glu;
        } catch (const THalt& h) {
            EXPECT_EQ(h.ExitCode, 200) << c.Glu;
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Line) << c.Glu;
        }
    }
    EXPECT_NO_THROW(TMrvlDisplay::CheckGLError("gl-enables"));
}

// A gluErrorString that knows only GL_INVALID_VALUE.
const unsigned char* FakeGluErrorString(unsigned int code)
{
    return code == 0x0501 ? reinterpret_cast<const unsigned char*>("invalid value") : nullptr;
}

TEST(GLErrorText, GluTextWhenKnownElseTheEnumeratorName)
{
    const TGluErrorString fake{FakeGluErrorString};
    const TGluErrorString none{};
    struct TCase {
        unsigned int Code;
        const TGluErrorString& Glu;
        std::string Text;
    };
    const TCase cases[] = {
        {0x0501, fake, "invalid value"},
        {0x0500, fake, "GL_INVALID_ENUM"},
        {0x0500, none, "GL_INVALID_ENUM"},
        {0x0501, none, "GL_INVALID_VALUE"},
        {0x0502, none, "GL_INVALID_OPERATION"},
        {0x0503, none, "GL_STACK_OVERFLOW"},
        {0x0504, none, "GL_STACK_UNDERFLOW"},
        {0x0505, none, "GL_OUT_OF_MEMORY"},
        {0x0506, none, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {0x0507, none, "GL_CONTEXT_LOST"},
        {0x8031, none, "GL_TABLE_TOO_LARGE"},
        {0x0508, none, "unknown error 1288"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GLErrorText(c.Code, c.Glu), c.Text) << c.Code;
}
