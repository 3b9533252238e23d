// The real demo under the headless harness: its start-up log, its window, the
// frame-rate reports and the ways it ends. Each test starts the executable.
#include "TestMonitorRecorder.h"
#include "TestProcess.h"
#include "TestSoundServer.h"
#include "uEntry.h"
#include "uShared.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include "TestX.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/inotify.h>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string DemoPath = MORVEL_DEMO_PATH;

// Seconds are generous: the first start-up on software GL rasterises an 8192²
// atlas and uploads five pictures.
constexpr auto StartLimit = 60s;

// Starts the demo and waits until it has mapped its window and drawn a while.
struct TRunningDemo {
    explicit TRunningDemo(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& env = {})
        : Process(DemoPath, Args(extraArgs), env)
    {
    }
    static std::vector<std::string> Args(const std::vector<std::string>& extra)
    {
        std::vector<std::string> a = {DemoPath, "--device", "pulse"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    TTestProcess Process;
};

// "%4d fps" for a count below 10000: blanks, then at least one digit, in four
// characters, and " fps".
bool IsFpsReport(const std::string& text)
{
    if (text.size() != 8 || text.substr(4) != " fps")
        return false;
    std::size_t i = 0;
    while (i < 3 && text[i] == ' ')
        ++i;
    for (; i < 4; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

class DemoUnderHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dpy = XOpenDisplay(nullptr);
        ASSERT_NE(Dpy, nullptr) << "run under scripts/harness.sh";
    }
    void TearDown() override
    {
        if (Dpy)
            XCloseDisplay(Dpy);
    }
    // Waits until the demo has mapped its window and the window manager has taken
    // it on; the window, or 0 (a failure) when there is none. Until the window
    // manager lists the window, the largest window found is its frame, which
    // passes no key on: only the window that carries the demo's name counts.
    Window WaitForTheWindow(TRunningDemo& demo)
    {
        if (!demo.Process.WaitForLine("[uGLX] INFO: window visible", StartLimit)) {
            ADD_FAILURE() << "no window:\n" << demo.Process.Stdout() << demo.Process.Stderr();
            return 0;
        }
        std::this_thread::sleep_for(500ms);
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            const Window w = FindDemoWindow(Dpy);
            if (w != 0 && ReadProperty(Dpy, w, "_NET_WM_NAME").Bytes == ProductionTitle)
                return w;
            demo.Process.ReadFor(50ms);
        }
        ADD_FAILURE() << "the window manager never listed the demo's window";
        return 0;
    }
    Display* Dpy = nullptr;
};

} // namespace

TEST_F(DemoUnderHarness, StartsWithBannerAndSetupLinesThenEndsOnEscape)
{
    TRunningDemo demo;
    ASSERT_TRUE(demo.Process.WaitForLine("[uGLX] INFO: window visible", StartLimit)) << demo.Process.Stdout();
    std::this_thread::sleep_for(1500ms);

    const std::string& out = demo.Process.Stdout();
    std::string expectedStart;
    for (const auto& line : BannerLines())
        expectedStart += line + "\n";
    expectedStart += "[uGLX] INFO: created glx context\n"
                     "[uGLX] INFO: made current\n"
                     "[uGLX] INFO: enables done!\n"
                     "[uGLX] INFO: blend func done!\n"
                     "[uGLX] INFO: GL(X) setup done\n";
    EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart);

    // The seven resources in catalogue order, the five textures, then the window.
    std::size_t at = expectedStart.size();
    for (const char* name : {"FONT", "SONG", "TEX_BACKGROUND", "TEX_BOAT", "TEX_BOOT", "TEX_SUN", "TEX_WATER"}) {
        const auto found = out.find(std::string("[uMorvel] INFO: found resource \"") + name + "\"\n", at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << out;
        at = found;
    }
    at = 0;
    for (const char* key : {"background", "boat", "boot", "sun", "water"}) {
        const auto found = out.find(std::string("[uMorvel] registered texture: ") + key + "\n", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_NE(out.find("[uGLX] INFO: Mapped Window\n[uGLX] INFO: window visible, gl shit done, ready to go\n"),
              std::string::npos);
    EXPECT_EQ(out.find("[uGLX] WARNING"), std::string::npos);

    // Under openbox the window covers the whole screen.
    const Window w = FindDemoWindow(Dpy);
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    XGetWindowAttributes(Dpy, w, &a);
    EXPECT_EQ(a.width, DisplayWidth(Dpy, DefaultScreen(Dpy)));
    EXPECT_EQ(a.height, DisplayHeight(Dpy, DefaultScreen(Dpy)));
    // ... because it asked to be shown full screen, and the window manager agreed.
    const Atom state = XInternAtom(Dpy, "_NET_WM_STATE", True);
    const Atom fullscreen = XInternAtom(Dpy, "_NET_WM_STATE_FULLSCREEN", True);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(Dpy, w, state, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data),
              Success);
    bool isFullscreen = false;
    for (unsigned long i = 0; data && i < count; ++i)
        isFullscreen = isFullscreen || reinterpret_cast<Atom*>(data)[i] == fullscreen;
    if (data)
        XFree(data);
    EXPECT_TRUE(isFullscreen);

    // Another key changes nothing; Escape ends the demo with 0 within a second.
    SendKey(Dpy, w, 38);
    EXPECT_FALSE(demo.Process.Wait(500ms)) << "a key other than Escape ended the demo";
    SendKey(Dpy, w, 9);
    const auto status = demo.Process.Wait(1s);
    ASSERT_TRUE(status) << "Escape did not end the demo within a second";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(demo.Process.Stderr(), "");
}

TEST_F(DemoUnderHarness, ReportsTheFrameRateAboutOnceASecond)
{
    TRunningDemo demo;
    ASSERT_TRUE(demo.Process.WaitForLine("[uGLX] INFO: window visible", StartLimit));
    const auto mapped = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3500ms);
    const Window w = FindDemoWindow(Dpy);
    SendKey(Dpy, w, 9);
    ASSERT_TRUE(demo.Process.Wait(2s));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mapped).count();

    // Everything after the last line feed is the reports, each ending in "\r".
    const std::string& out = demo.Process.Stdout();
    std::string reports = out.substr(out.rfind('\n') + 1);
    int count = 0;
    std::size_t start = 0;
    for (std::size_t cr; (cr = reports.find('\r', start)) != std::string::npos; start = cr + 1) {
        const std::string one = reports.substr(start, cr - start);
        EXPECT_TRUE(IsFpsReport(one)) << "[" << one << "]";
        const int fps = std::atoi(one.c_str());
        EXPECT_GT(fps, 0);
        EXPECT_LE(fps, 63);
        ++count;
    }
    EXPECT_EQ(start, reports.size()) << "text after the last report";
    EXPECT_GE(count, static_cast<int>(seconds) - 1);
    EXPECT_LE(count, static_cast<int>(seconds) + 1);
}

TEST_F(DemoUnderHarness, EndsWithZeroWhenAnotherClientDestroysTheWindow)
{
    TRunningDemo demo;
    const Window w = WaitForTheWindow(demo);
    ASSERT_NE(w, 0u);
    XDestroyWindow(Dpy, w);
    XFlush(Dpy);
    const auto status = demo.Process.Wait(2s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Started with standard output closed (`nalvo-rumo-mrvel >&-`): the X connection
// must not take descriptor 1 and receive the log lines, so the window comes as
// always and Escape ends the demo with 0.
TEST_F(DemoUnderHarness, WithStandardOutputClosedItShowsItsWindowAndEndsOnEscape)
{
    TTestProcess demo("/bin/sh", {"/bin/sh", "-c", R"(exec "$0" "$@" >&-)", DemoPath, "--device", "pulse"});
    Window w = 0;
    for (const auto until = std::chrono::steady_clock::now() + StartLimit;
         w == 0 && std::chrono::steady_clock::now() < until;) {
        const Window found = FindDemoWindow(Dpy);
        if (found != 0 && ReadProperty(Dpy, found, "_NET_WM_NAME").Bytes == ProductionTitle)
            w = found;
        else
            demo.ReadFor(100ms);
    }
    ASSERT_NE(w, 0u) << "no window:\n" << demo.Stderr();
    std::this_thread::sleep_for(500ms);
    SendKey(Dpy, w, 9);
    const auto status = demo.Wait(2s);
    ASSERT_TRUE(status) << "Escape did not end the demo";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << demo.Stderr();
    EXPECT_EQ(demo.Stdout(), "");
    EXPECT_EQ(demo.Stderr(), "");
}

// The names in the executable's directory.
std::set<std::string> NamesBesideTheDemo()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DemoPath).parent_path()))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(DemoUnderHarness, ClosingThroughTheWindowManagerEndsWithZeroAndLeavesNothing)
{
    const std::set<std::string> before = NamesBesideTheDemo();
    TRunningDemo demo;
    const Window w = WaitForTheWindow(demo);
    ASSERT_NE(w, 0u);

    // wmctrl asks the window manager to close the window, as a close button would.
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    TTestProcess wmctrl("/usr/bin/wmctrl", {"wmctrl", "-i", "-c", id});
    const auto asked = wmctrl.Wait(5s);
    ASSERT_TRUE(asked && WIFEXITED(*asked) && WEXITSTATUS(*asked) == 0) << wmctrl.Stderr();

    const auto status = demo.Process.Wait(2s);
    ASSERT_TRUE(status) << "closing the window did not end the demo within two seconds";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << demo.Process.Stderr();
    EXPECT_EQ(demo.Process.Stderr(), "");
    // Like Escape, the close prints nothing after the reports.
    const std::string& out = demo.Process.Stdout();
    EXPECT_EQ(out.substr(out.rfind('\n') + 1).find_first_not_of(" 0123456789fps\r"), std::string::npos);
    EXPECT_EQ(NamesBesideTheDemo(), before);
}

TEST_F(DemoUnderHarness, AnswersAPingOnTheRootWindowWithinASecond)
{
    TRunningDemo demo;
    const Window w = WaitForTheWindow(demo);
    ASSERT_NE(w, 0u);
    const Window root = DefaultRootWindow(Dpy);
    XSelectInput(Dpy, root, SubstructureNotifyMask);
    XSync(Dpy, False);

    const unsigned long time = 123456;
    SendWMProtocol(Dpy, w, "_NET_WM_PING", time);
    const auto reply = WaitForPingReply(Dpy, time, 1s);
    ASSERT_TRUE(reply) << "no answer to the ping within a second";
    EXPECT_EQ(reply->window, root);
    EXPECT_EQ(static_cast<Window>(reply->data.l[2]), w);
    EXPECT_FALSE(demo.Process.Wait(300ms)) << "a ping ended the demo";

    SendKey(Dpy, w, 9);
    const auto status = demo.Process.Wait(2s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The class that the menu entry names in StartupWMClass.
std::string MenuEntryWMClass()
{
    std::ifstream entry(std::string(MORVEL_SOURCE_DIR) + "/packaging/nalvo-rumo-mrvel.desktop");
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return "";
}

// The icons that _NET_WM_ICON holds, in order; each must be square and fill its
// width times height items.
struct TIcon {
    unsigned long Side = 0;
    std::vector<unsigned long> Pixels;
    unsigned long At(unsigned long x, unsigned long y) const { return Pixels[y * Side + x]; }
};
std::vector<TIcon> SplitIcons(const std::vector<unsigned long>& items)
{
    std::vector<TIcon> icons;
    for (std::size_t at = 0; at + 2 <= items.size();) {
        const unsigned long width = items[at], height = items[at + 1];
        EXPECT_EQ(width, height) << "the icons are square";
        if (width == 0 || width != height || at + 2 + width * height > items.size()) {
            ADD_FAILURE() << "an icon of " << width << " x " << height << " does not fit in the property";
            break;
        }
        icons.push_back({width, std::vector<unsigned long>(items.begin() + static_cast<long>(at + 2),
                                                           items.begin() + static_cast<long>(at + 2 + width * width))});
        at += 2 + width * width;
    }
    return icons;
}

// Checks that an icon shows the sun's star: a golden disc in the middle, trays
// around it, and nothing in the corners, where a five-pointed star never reaches.
void ExpectTheStar(const TIcon& icon)
{
    const unsigned long side = icon.Side;
    unsigned long opaque = 0;
    for (const unsigned long pixel : icon.Pixels)
        opaque += (pixel >> 24) >= 128 ? 1 : 0;
    const double share = static_cast<double>(opaque) / static_cast<double>(side * side);
    EXPECT_GT(share, 0.2) << side << ": too little of the icon is drawn";
    EXPECT_LT(share, 0.7) << side << ": the icon is no star";
    for (const auto& [x, y] : {std::pair{0ul, 0ul}, {side - 1, 0ul}, {0ul, side - 1}, {side - 1, side - 1}})
        EXPECT_EQ(icon.At(x, y) >> 24, 0ul) << side << ": corner " << x << "," << y;
    const unsigned long centre = icon.At(side / 2, side / 2);
    EXPECT_EQ(centre >> 24, 255ul) << side << std::hex << ": centre " << centre;
    EXPECT_GT((centre >> 16) & 0xFF, 200ul) << side << std::hex << ": the centre is not golden: " << centre;
    EXPECT_GT((centre >> 8) & 0xFF, 100ul) << side << std::hex << ": the centre is not golden: " << centre;
    EXPECT_LT(centre & 0xFF, 140ul) << side << std::hex << ": the centre is not golden: " << centre;
    // The upper tray points straight up from the disc.
    EXPECT_GE(icon.At(side / 2, side / 5) >> 24, 128ul) << side << ": no tray above the disc";
}

TEST_F(DemoUnderHarness, TheWindowSaysWhatItIsWithItsNameClassHintsProcessAndIcon)
{
    TRunningDemo demo;
    const Window w = WaitForTheWindow(demo);
    ASSERT_NE(w, 0u);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string wmClass = MenuEntryWMClass();
    ASSERT_FALSE(wmClass.empty()) << "the menu entry names no StartupWMClass";

    using namespace std::string_literals;
    struct TExpected {
        const char* Name;
        std::string Type;
        int Format;
        std::string Bytes;
        std::vector<unsigned long> Items;
    };
    const std::vector<TExpected> table = {
        {"WM_NAME", "STRING", 8, "Nalvo Rumo M\xf6rvel", {}},
        {"WM_ICON_NAME", "STRING", 8, "Nalvo Rumo M\xf6rvel", {}},
        {"_NET_WM_NAME", "UTF8_STRING", 8, "Nalvo Rumo M\xc3\xb6rvel", {}},
        {"_NET_WM_ICON_NAME", "UTF8_STRING", 8, "Nalvo Rumo M\xc3\xb6rvel", {}},
        {"WM_CLASS", "STRING", 8, "nalvo-rumo-mrvel\0"s + wmClass + "\0"s, {}},
        // Input and initial state given: it takes the keyboard, and starts normal.
        {"WM_HINTS", "WM_HINTS", 32, "", {InputHint | StateHint, True, NormalState, 0, 0, 0, 0, 0, 0}},
        {"_NET_WM_PID", "CARDINAL", 32, "", {static_cast<unsigned long>(demo.Process.Pid())}},
        {"WM_CLIENT_MACHINE", "STRING", 8, host, {}},
        {"_NET_WM_BYPASS_COMPOSITOR", "CARDINAL", 32, "", {1}},
        {"WM_PROTOCOLS", "ATOM", 32, "",
         {XInternAtom(Dpy, "WM_DELETE_WINDOW", False), XInternAtom(Dpy, "_NET_WM_PING", False)}},
    };
    for (const TExpected& e : table) {
        const TXProperty p = ReadProperty(Dpy, w, e.Name);
        EXPECT_EQ(p.Type, e.Type) << e.Name;
        EXPECT_EQ(p.Format, e.Format) << e.Name;
        EXPECT_EQ(p.Bytes, e.Bytes) << e.Name;
        EXPECT_EQ(p.Items, e.Items) << e.Name;
    }

    const TXProperty icon = ReadProperty(Dpy, w, "_NET_WM_ICON");
    EXPECT_EQ(icon.Type, "CARDINAL");
    EXPECT_EQ(icon.Format, 32);
    const std::vector<TIcon> icons = SplitIcons(icon.Items);
    std::vector<unsigned long> sides;
    sides.reserve(icons.size());
    for (const TIcon& i : icons)
        sides.push_back(i.Side);
    EXPECT_EQ(sides, (std::vector<unsigned long>{16, 32, 48, 64}));
    for (const TIcon& i : icons)
        ExpectTheStar(i);

    SendKey(Dpy, w, 9);
    const auto status = demo.Process.Wait(2s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(DemoWithoutWindowManager, TheWindowHasItsNameAndIconBeforeItIsMapped)
{
    // Without a window manager the root window hears of the window's creation;
    // from then on the window's own events tell in the server's order whether its
    // icon came before its map.
    TPrivateXServer server("640x480x24");
    ASSERT_TRUE(server.Ready);
    Display* dpy = XOpenDisplay(server.Name.c_str());
    ASSERT_NE(dpy, nullptr);
    const Atom iconAtom = XInternAtom(dpy, "_NET_WM_ICON", False);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    TTestProcess demo(DemoPath, {DemoPath, "--device", "pulse"}, {"DISPLAY=" + server.Name});
    Window w = 0;
    bool mapped = false, iconBeforeMap = false;
    TXProperty name;
    for (const auto end = std::chrono::steady_clock::now() + StartLimit;
         !mapped && std::chrono::steady_clock::now() < end;) {
        if (XPending(dpy) == 0) {
            demo.ReadFor(20ms);
            continue;
        }
        XEvent e{};
        XNextEvent(dpy, &e);
        if (e.type == CreateNotify && w == 0) {
            w = e.xcreatewindow.window;
            XSelectInput(dpy, w, PropertyChangeMask);
        } else if (e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == iconAtom) {
            iconBeforeMap = true;
        } else if (e.type == MapNotify && e.xmap.window == w) {
            mapped = true;
            name = ReadProperty(dpy, w, "_NET_WM_NAME");
        }
    }
    ASSERT_TRUE(mapped) << demo.Stdout() << demo.Stderr();
    EXPECT_TRUE(iconBeforeMap) << "the icon was not set before the window was mapped";
    EXPECT_EQ(name.Bytes, "Nalvo Rumo M\xc3\xb6rvel");

    SendKey(dpy, w, 9);
    const auto status = demo.Wait(2s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    XCloseDisplay(dpy);
}

TEST(DemoWithoutServer, AnUnreachableDisplayEndsWith217NamingIt)
{
    TTestProcess demo(DemoPath, {DemoPath}, {"DISPLAY=:4711"});
    const auto status = demo.Wait(20s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 217);
    EXPECT_NE(demo.Stderr().find("EDisplayError"), std::string::npos) << demo.Stderr();
    EXPECT_NE(demo.Stderr().find("\":4711\""), std::string::npos) << demo.Stderr();
}

TEST(DemoWithoutWindowManager, WarnsOfNoFullScreenAtomsAndStillCoversTheScreen)
{
    // A bare X server of our own, on which no client has named the full-screen atoms.
    TPrivateXServer server("1024x768x24");
    ASSERT_TRUE(server.Ready);
    const std::string name = server.Name;
    Display* dpy = XOpenDisplay(name.c_str());
    ASSERT_NE(dpy, nullptr);
    EXPECT_EQ(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", True), static_cast<Atom>(None));

    TTestProcess demo(DemoPath, {DemoPath, "--device", "pulse"}, {"DISPLAY=" + name});
    ASSERT_TRUE(demo.WaitForLine("[uGLX] INFO: window visible", StartLimit)) << demo.Stdout() << demo.Stderr();
    EXPECT_NE(demo.Stdout().find("[uGLX] WARNING: "), std::string::npos);
    std::this_thread::sleep_for(300ms);
    const Window w = FindDemoWindow(dpy);
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 768);
    SendKey(dpy, w, 9);
    const auto status = demo.Wait(2s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    XCloseDisplay(dpy);
}

TEST_F(DemoUnderHarness, TheSinkHearsTheSongFromItsStart)
{
    const char* sink = std::getenv("MORVEL_SINK");
    ASSERT_NE(sink, nullptr) << "run under scripts/harness.sh";
    std::ifstream wav(std::string(MORVEL_ASSET_DIR) + "/song.wav", std::ios::binary);
    std::string song((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    ASSERT_GT(song.size(), 44u + 44100u * 4u);
    const std::string data = song.substr(44, std::size_t{44100} * 4 * 3);

    // Half a second of the song's opening, from 0.5 s on: the monitor may miss the
    // first milliseconds of a stream, and the opening must be audible to count.
    const std::string opening = data.substr(std::size_t{22050} * 4, std::size_t{22050} * 4);
    int loudest = 0;
    for (std::size_t i = 0; i + 1 < opening.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<int16_t>((static_cast<unsigned char>(opening[i + 1]) << 8) |
                                                                  static_cast<unsigned char>(opening[i]))));
    ASSERT_GT(loudest, 256) << "the song's opening is silent; pick another excerpt";

    TTestProcess recorder("/usr/bin/parec", {"parec", "-d", std::string(sink) + ".monitor", "--raw",
                                             "--format=s16le", "--rate=44100", "--channels=2"});
    // The monitor delivers silence as soon as it records: wait for it, since the
    // demo starts playing sooner than the recorder may take to connect.
    for (int i = 0; i < 100 && recorder.Stdout().empty(); ++i)
        recorder.ReadFor(100ms);
    ASSERT_FALSE(recorder.Stdout().empty()) << "the recorder never started";
    TRunningDemo demo;
    ASSERT_TRUE(demo.Process.WaitForLine("[uGLX] INFO: window visible", StartLimit));
    const std::string& out = demo.Process.Stdout();
    EXPECT_NE(out.find("[uWAV] Loading song from resource (laziness hack)\n"), std::string::npos);
    EXPECT_NE(out.find("[uALSA] using audio device: pulse; samplerate: 44100; channels: 2; format: "
                       "SND_PCM_FORMAT_S16_LE\n[uALSA] INFO: ALSA setup done\n"),
              std::string::npos);

    // Wait until the opening has come through the sink, at most a while.
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
        recorder.ReadFor(100ms);
        heard = recorder.Stdout().find(opening) != std::string::npos;
    }
    SendKey(Dpy, FindDemoWindow(Dpy), 9);
    demo.Process.Wait(2s);
    recorder.Kill();
    EXPECT_TRUE(heard) << "recorded " << recorder.Stdout().size() << " bytes without the song's opening";
    if (heard) {
        EXPECT_EQ(recorder.Stdout().find(opening) % 4, 0u) << "the song arrived off its frame boundaries";
    }
}

// The newest version that the changelog's first line names: "name (1.0.0) ...".
std::string ChangelogVersion()
{
    std::ifstream in(std::string(MORVEL_SOURCE_DIR) + "/debian/changelog");
    std::string line;
    std::getline(in, line);
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return line.substr(open + 1, close - open - 1);
}

TEST(DemoAnswers, TheVersionIsTheOneThePackagesChangelogAndManualPagesName)
{
    const std::string version = ChangelogVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(DemoVersion(), "nalvo-rumo-mrvel " + version + "\n");
    for (const char* page : {"nalvo-rumo-mrvel.6", "nalvo-rumo-mrvel-capture.6"}) {
        std::ifstream in(std::string(MORVEL_SOURCE_DIR) + "/packaging/" + page);
        std::string title;
        std::getline(in, title);
        EXPECT_NE(title.find("\"nalvo-rumo-mrvel " + version + "\""), std::string::npos) << page << ": " << title;
    }
}

// The names of the files made in the directories watched, as inotify reports them.
class TCreationWatch {
public:
    explicit TCreationWatch(const std::vector<std::string>& dirs) : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const std::string& dir : dirs)
            Watching = Watching && Fd >= 0 && inotify_add_watch(Fd, dir.c_str(), IN_CREATE) >= 0;
    }
    ~TCreationWatch()
    {
        if (Fd >= 0)
            close(Fd);
    }
    TCreationWatch(const TCreationWatch&) = delete;
    TCreationWatch& operator=(const TCreationWatch&) = delete;
    // Every name made since the watch began (or since the last call).
    std::vector<std::string> Made()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = read(Fd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names.emplace_back(event->len > 0 ? event->name : "");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return names;
    }
    bool Watching = true;

private:
    int Fd;
};

TEST(DemoAnswers, HelpAndVersionAnswerOnStandardOutputAndOpenNothing)
{
    // A bare X server of the test's own: any window made on it is the demo's.
    TPrivateXServer server("640x480x24");
    ASSERT_TRUE(server.Ready);
    Display* dpy = XOpenDisplay(server.Name.c_str());
    ASSERT_NE(dpy, nullptr);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    // A copy of the demo in a directory of its own, where its start-up files would
    // go, and the place for them when that directory cannot be written: both
    // watched, so that even a file made for a moment shows.
    char place[] = "/tmp/morvel-answers-XXXXXX";
    ASSERT_NE(mkdtemp(place), nullptr);
    const std::string bin = std::string(place) + "/bin";
    const std::string runtime = std::string(place) + "/runtime";
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(runtime);
    const std::string demoCopy = bin + "/nalvo-rumo-mrvel";
    std::filesystem::copy_file(DemoPath, demoCopy);
    TCreationWatch watch({bin, runtime});
    ASSERT_TRUE(watch.Watching);

    struct TCase {
        std::vector<std::string> Args;
        std::string Answer;
    };
    const std::vector<TCase> cases = {
        {{"--help"}, DemoHelp()},
        {{"--version"}, DemoVersion()},
        // Anywhere among arguments that are otherwise ignored; the first one counts.
        {{"-x", "--device", "pulse", "--version", "--help"}, DemoVersion()},
        {{"launcher-arg", "--help", "--version"}, DemoHelp()},
    };
    for (const bool withDisplay : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE((withDisplay ? "on " + server.Name : std::string("without a display")) + ", " +
                         c.Args.front() + " ... " + c.Args.back());
            std::vector<std::string> args{demoCopy};
            args.insert(args.end(), c.Args.begin(), c.Args.end());
            TTestProcess demo(demoCopy, args,
                              {withDisplay ? "DISPLAY=" + server.Name : "DISPLAY=", "TMPDIR=" + runtime,
                               "XDG_RUNTIME_DIR=" + runtime});
            const auto status = demo.Wait(10s);
            ASSERT_TRUE(status) << "did not end";
            ASSERT_TRUE(WIFEXITED(*status)) << *status;
            EXPECT_EQ(WEXITSTATUS(*status), 0);
            // The answer alone: no banner before it, nothing after it.
            EXPECT_EQ(demo.Stdout(), c.Answer);
            EXPECT_EQ(demo.Stderr(), "");
        }
    }
    // No window was made, let alone mapped, and no file was made, even for a moment.
    XSync(dpy, False);
    std::vector<int> eventTypes;
    while (XPending(dpy) > 0) {
        XEvent e{};
        XNextEvent(dpy, &e);
        eventTypes.push_back(e.type);
    }
    EXPECT_TRUE(eventTypes.empty()) << "the X server reported " << eventTypes.size() << " events, the first of type "
                                    << (eventTypes.empty() ? 0 : eventTypes.front());
    XCloseDisplay(dpy);
    const std::vector<std::string> made = watch.Made();
    EXPECT_TRUE(made.empty()) << "made " << made.front();
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
    std::filesystem::remove_all(place);
}

TEST(DemoAnswers, AnAnswerThatCannotBeWrittenIsAnUnhandledError)
{
    // Standard output on a full device: the help is lost, and the demo says so.
    TTestProcess demo("/bin/sh", {"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", DemoPath}, {"DISPLAY="});
    const auto status = demo.Wait(10s);
    ASSERT_TRUE(status) << "did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 217);
    EXPECT_NE(demo.Stderr().find("EWriteError"), std::string::npos) << demo.Stderr();
    EXPECT_NE(demo.Stderr().find("No space left on device"), std::string::npos) << demo.Stderr();
}

namespace {

// The song's sample bytes as the demo plays them: the data chunk of the built WAV.
std::string SongSamples()
{
    std::ifstream wav(std::string(MORVEL_ASSET_DIR) + "/song.wav", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    if (file.size() < 44)
        return std::string();
    std::uint32_t length = 0;
    std::memcpy(&length, file.data() + 40, 4);
    return file.substr(44, length);
}

// A tenth of a second: long enough that it matches the song at one place only.
constexpr std::size_t ProbeFrames = 4410;

// The song frame at which the recording's frames from `at` on are found in the
// song, or npos when they are silent, are not in it or are in it more than once.
std::size_t SongFrameOf(const std::string& song, const TMonitorRecorder& recording, std::size_t at)
{
    std::string probe(ProbeFrames * 4, '\0');
    for (std::size_t i = 0; i < ProbeFrames; ++i) {
        const TFrame f = recording.FrameAt(at + i);
        std::memcpy(probe.data() + 4 * i, &f, 4);
    }
    if (probe.find_first_not_of('\0') == std::string::npos)
        return std::string::npos;
    std::size_t found = std::string::npos;
    for (std::size_t from = song.find(probe); from != std::string::npos; from = song.find(probe, from + 1)) {
        if (from % 4 != 0)
            continue;
        if (found != std::string::npos)
            return std::string::npos;
        found = from / 4;
    }
    return found;
}

// The frame-rate reports printed so far: each ends in a carriage return.
long ReportsIn(const std::string& out)
{
    return std::count(out.begin(), out.end(), '\r');
}

// How often a text occurs in another.
long Occurrences(const std::string& text, const std::string& what)
{
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// The sound server stops a few seconds in (as a package update does) and starts
// again on the same socket 1.5 s later: the demo opens its device again, and
// what the sink then plays is the song at the place that the time since it
// started predicts, not where it stopped. The picture and its reports never
// wait for the sound, and the demo still ends cleanly.
TEST_F(DemoUnderHarness, TheSongComesBackWhereTheTimeHasTakenItAfterTheSoundServerRestarts)
{
    ASSERT_GT(SoundServerPid(), 0) << "run under scripts/harness.sh";
    const std::string song = SongSamples();
    ASSERT_GT(song.size(), std::size_t{44100} * 4 * 10);
    const std::size_t songFrames = song.size() / 4;
    const TSoundServerGuard keepsTheSuitesSound;

    std::optional<TMonitorRecorder> before(std::in_place, 30);
    ASSERT_TRUE(before->Running()) << "parec did not start";
    ASSERT_TRUE(before->WaitForFrames(4410, 10s)) << "parec records nothing";
    TRunningDemo demo;
    const Window w = WaitForTheWindow(demo);
    ASSERT_NE(w, 0u);
    demo.Process.ReadFor(3s);

    // Where the song is a few seconds in, and when that was heard.
    const std::size_t probeBefore = before->FramesSoFar() - 2 * ProbeFrames;
    const std::size_t songBefore = SongFrameOf(song, *before, probeBefore);
    ASSERT_NE(songBefore, std::string::npos) << "the song is not in the recording before the outage";
    const auto heardBefore = before->ArrivalOf(probeBefore);
    before.reset();

    const long reportsBefore = ReportsIn(demo.Process.Stdout());
    ASSERT_TRUE(StopSoundServer(SIGTERM, 5s)) << "the sound server did not stop";
    demo.Process.ReadFor(1500ms);
    ASSERT_TRUE(StartSoundServer()) << "the sound server did not start again";
    const auto restarted = std::chrono::steady_clock::now();
    const long reportsDuringOutage = ReportsIn(demo.Process.Stdout()) - reportsBefore;
    TMonitorRecorder after(30);
    ASSERT_TRUE(after.Running()) << "parec did not start again";

    const auto back = demo.Process.WaitForLine("[uALSA] INFO: PCM device \"pulse\" is back; the song plays on", 10s);
    const auto backLineAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(back) << demo.Process.Stdout() << demo.Process.Stderr();

    // The first sound after the restart, then a probe half a second into it.
    std::size_t firstSound = std::string::npos;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         firstSound == std::string::npos && std::chrono::steady_clock::now() < until;) {
        demo.Process.ReadFor(20ms);
        const std::size_t have = after.FramesSoFar();
        for (std::size_t i = 0; i < have && firstSound == std::string::npos; ++i)
            if (!(after.FrameAt(i) == TFrame{0, 0}))
                firstSound = i;
    }
    ASSERT_NE(firstSound, std::string::npos) << "nothing came through the sink after the restart";
    const std::size_t probeAfter = firstSound + 22050;
    ASSERT_TRUE(after.WaitForFrames(probeAfter + ProbeFrames, 10s));
    const std::size_t songAfter = SongFrameOf(song, after, probeAfter);
    ASSERT_NE(songAfter, std::string::npos) << "the sound after the restart is not the song";
    const auto heardAfter = after.ArrivalOf(probeAfter);

    // Had the song never stopped, it would have moved on by the time between the
    // two probes, modulo its length.
    const double elapsed = SecondsBetween(heardBefore, heardAfter);
    const auto predicted = static_cast<std::size_t>(static_cast<double>(songBefore) + elapsed * 44100.0) % songFrames;
    const std::size_t apart = (songAfter + songFrames - predicted) % songFrames;
    const double offSeconds = static_cast<double>(std::min(apart, songFrames - apart)) / 44100.0;
    std::cout << "after the restart: the back line in " << SecondsBetween(restarted, backLineAt)
              << " s, the first sound in " << SecondsBetween(restarted, after.ArrivalOf(firstSound))
              << " s; the song " << offSeconds << " s from the place the time predicts ("
              << static_cast<double>(songBefore) / 44100.0 << " s into the song before, "
              << static_cast<double>(songAfter) / 44100.0 << " s after, " << elapsed << " s apart)\n";
    EXPECT_LE(offSeconds, 0.5);

    // The picture went on all along: reports through the outage, and after it.
    EXPECT_GE(reportsDuringOutage, 1) << "no frame-rate report while the sound server was down";
    const long reportsBeforeEnd = ReportsIn(demo.Process.Stdout());
    demo.Process.ReadFor(1500ms);
    EXPECT_GT(ReportsIn(demo.Process.Stdout()), reportsBeforeEnd);

    SendKey(Dpy, w, 9);
    const auto status = demo.Process.Wait(2s);
    ASSERT_TRUE(status) << "Escape did not end the demo\n" << demo.Process.Stdout() << demo.Process.Stderr();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(demo.Process.Stderr(), "");
    const std::string& out = demo.Process.Stdout();
    EXPECT_EQ(Occurrences(out, "[uALSA] ERROR: Can't write to PCM device: "), 1) << out;
    EXPECT_EQ(Occurrences(out, "[uALSA] INFO: PCM device \"pulse\" is back"), 1) << out;
}
