// The controller's frame and loop with a real display: the viewport follows the
// window, each frame starts cleared, the loop ends after its last report and its
// last frame reaches the window.
#include "uALSA.h"
#include "uGLX.h"
#include "uMorvel.h"
#include "uScene.h"
#include "uWAV.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The one controller of this program, created once (its display is never torn down).
TMorvel& Controller()
{
    static TMorvel* morvel = nullptr;
    if (!morvel) {
        morvel = new TMorvel();
        testing::internal::CaptureStdout();
        morvel->Create("null");
        testing::internal::GetCapturedStdout();
    }
    return *morvel;
}

// Records what a renderer finds when the frame reaches it, then paints the
// whole viewport white so the next frame's clear has something to undo.
class TProbeRenderer final : public IRenderer {
public:
    void Draw() override
    {
        glGetIntegerv(GL_VIEWPORT, Viewport.data());
        glGetIntegerv(GL_MATRIX_MODE, &MatrixMode);
        glGetFloatv(GL_PROJECTION_MATRIX, Projection.data());
        glReadBuffer(GL_BACK);
        glReadPixels(Viewport[2] / 2, Viewport[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, Centre.data());
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        ++Draws;
    }
    void Update(double dt) override { LastStep = dt; }
    std::int32_t GetScene() override { return 0; }

    std::array<GLint, 4> Viewport{};
    GLint MatrixMode = 0;
    std::array<GLfloat, 16> Projection{};
    std::array<unsigned char, 4> Centre{};
    double LastStep = 0;
    int Draws = 0;
};

// A tiny song to loop and a player on ALSA's null device, for a loop to start.
void GiveATinySong(TMorvel& m)
{
    m.Scene->Song = std::make_unique<TWAV>();
    m.Scene->Song->Data.SetLength(4096);
    TALSAConfig config;
    config.Device = "null";
    config.SampleRate = 44100;
    config.Channels = 2;
    config.SampleFormat = SND_PCM_FORMAT_S16_LE;
    m.Audio = std::make_unique<TALSA>(config);
}

// Runs the loop until it ends the program, and drops the player. Returns the exit
// code, and in `out` what was printed since the caller began capturing.
int RunToTheEnd(TMorvel& m, std::string& out)
{
    m.Initialized = true;
    int code = -1;
    try {
        m.Run();
    } catch (const THalt& h) {
        code = h.ExitCode;
    }
    out = testing::internal::GetCapturedStdout();
    m.Audio.reset();
    return code;
}

} // namespace

TEST(ControllerFrame, ViewportIsTheWindowAndEveryFrameStartsClearedToBlack)
{
    TMorvel& m = Controller();
    auto probe = std::make_shared<TProbeRenderer>();
    m.Scene = std::make_unique<TScene>();
    m.Scene->AddRenderer(probe);
    m.FrameStep = 0.021;
    for (int frame = 0; frame < 2; ++frame) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        m.RenderFrame();
        // The visual has no alpha channel (none is asked for), so only colour shows.
        EXPECT_EQ(probe->Centre[0], 0) << "frame " << frame;
        EXPECT_EQ(probe->Centre[1], 0) << "frame " << frame;
        EXPECT_EQ(probe->Centre[2], 0) << "frame " << frame;
    }
    EXPECT_EQ(probe->Draws, 2);
    EXPECT_DOUBLE_EQ(probe->LastStep, 0.021);
    XWindowAttributes a{};
    XGetWindowAttributes(static_cast<Display*>(m.Display->XDisplay), m.Display->Window, &a);
    EXPECT_EQ(probe->Viewport, (std::array<GLint, 4>{0, 0, a.width, a.height}));
    EXPECT_EQ(m.Display->Width, a.width);
    EXPECT_EQ(m.Display->Height, a.height);
}

TEST(ControllerFrame, TheWindowSelectsKeyPressesAndStructureNotificationsOnly)
{
    TMorvel& m = Controller();
    XWindowAttributes a{};
    XGetWindowAttributes(static_cast<Display*>(m.Display->XDisplay), m.Display->Window, &a);
    EXPECT_EQ(a.your_event_mask, 0x20001);
}

TEST(ControllerLoop, EndsWithZeroAtTheNinetyFifthReportAndResetsTheProjectionBeforeEachFrame)
{
    TMorvel& m = Controller();
    auto probe = std::make_shared<TProbeRenderer>();
    m.Scene = std::make_unique<TScene>();
    m.Scene->AddRenderer(probe);

    // A clock that jumps 400 ms a reading.
    testing::internal::CaptureStdout();
    GiveATinySong(m);
    std::int64_t now = 1797000000LL * 1000000000LL;
    m.Clock = [&now] { return now += 400LL * 1000000; };
    // Every reading finds a frame and a report due: the loop never rests.
    int rests = 0;
    m.Rest = [&rests](std::int64_t) { ++rests; };
    // Leave the projection dirty: the loop must reset it before the frame.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2, 2, 2);
    std::string out;
    EXPECT_EQ(RunToTheEnd(m, out), 0);
    EXPECT_EQ(rests, 0);

    // Every reading moves 400 ms: a turn draws a frame and prints a report.
    std::string reports;
    for (int i = 0; i < 95; ++i)
        reports += "   1 fps\r";
    EXPECT_NE(out.find("[uGLX] INFO: Mapped Window\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - reports.size()), reports);
    EXPECT_EQ(probe->Draws, 95);
    EXPECT_EQ(probe->MatrixMode, GL_PROJECTION);
    const std::array<GLfloat, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(probe->Projection, identity);
    EXPECT_GE(probe->LastStep, 0.016);

    // The last frame that RenderFrame drew reached the window: the X server shows
    // the probe's white, painted over the black clear, after the swap.
    auto* display = static_cast<Display*>(m.Display->XDisplay);
    glFinish();
    XSync(display, False);
    XImage* shown = XGetImage(display, m.Display->Window, probe->Viewport[2] / 2, probe->Viewport[3] / 2, 1, 1,
                              AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(XGetPixel(shown, 0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    XDestroyImage(shown);
}

namespace {

// Notes the pacing clock's reading each time the frame reaches it.
class TTimedRenderer final : public IRenderer {
public:
    explicit TTimedRenderer(const std::int64_t& clock) : Clock(clock) {}
    void Draw() override { Drawn.push_back(Clock); }
    void Update(double dt) override { Steps.push_back(dt); }
    std::int32_t GetScene() override { return 0; }

    const std::int64_t& Clock;
    std::vector<std::int64_t> Drawn;
    std::vector<double> Steps;
};

} // namespace

TEST(ControllerLoop, RestsUntilTheNextFrameOrReportIsDueAndAnEscapeEndsItAtOnce)
{
    constexpr std::int64_t Ms = 1000000;
    TMorvel& m = Controller();
    // A fake wall clock that moves only while the loop rests, starting 0.4321 ms
    // into a millisecond; a rest lasts what was asked and 30 us more, as a
    // scheduler wakes a sleeper a little late.
    const std::int64_t start = 1797000000LL * 1000000000LL + 432100;
    std::int64_t now = start;
    auto timed = std::make_shared<TTimedRenderer>(now);
    m.Scene = std::make_unique<TScene>();
    m.Scene->AddRenderer(timed);

    testing::internal::CaptureStdout();
    GiveATinySong(m);
    m.Clock = [&now] { return now; };

    // What each rest should be, from what the loop has done so far: until the
    // start of the millisecond 16 ms after the last frame's, or of the next whole
    // second after the start's millisecond, whichever comes first.
    const std::int64_t startMs = start - start % Ms;
    std::int64_t nextReport = startMs + 1000 * Ms;
    std::vector<std::int64_t> asked, expected;
    bool escapeSent = false;
    int restsAfterEscape = 0;
    auto* display = static_cast<Display*>(m.Display->XDisplay);
    m.Rest = [&](std::int64_t nanoseconds) {
        if (escapeSent)
            ++restsAfterEscape;
        while (nextReport <= now)
            nextReport += 1000 * Ms;
        const std::int64_t lastFrame = timed->Drawn.empty() ? startMs : timed->Drawn.back() - timed->Drawn.back() % Ms;
        expected.push_back(std::min(lastFrame + 16 * Ms, nextReport) - now);
        asked.push_back(nanoseconds);
        now += nanoseconds + 30000;
        if (now - start > 3500 * Ms && !escapeSent) {
            // Escape, as the server delivers it to the window; in Xlib's queue
            // once the round trip is over.
            XEvent e{};
            e.xkey.type = KeyPress;
            e.xkey.window = m.Display->Window;
            e.xkey.root = m.Display->RootWindow;
            e.xkey.keycode = 9;
            e.xkey.same_screen = True;
            XSendEvent(display, m.Display->Window, False, KeyPressMask, &e);
            XSync(display, False);
            escapeSent = true;
        }
    };
    std::string out;
    const int code = RunToTheEnd(m, out);
    m.Rest = nullptr;

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(escapeSent);
    EXPECT_EQ(restsAfterEscape, 0) << "the loop rested with an Escape in the queue";
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked, expected);
    for (const std::int64_t rest : asked) {
        EXPECT_GT(rest, 0);
        EXPECT_LE(rest, 16 * Ms);
    }
    // A frame every 16 ms, each with the step it measured; reports of 62 and 63
    // frames in turn.
    ASSERT_GT(timed->Drawn.size(), 200u);
    for (std::size_t i = 1; i < timed->Drawn.size(); ++i)
        ASSERT_EQ(timed->Drawn[i] - timed->Drawn[i - 1], 16 * Ms) << "frame " << i;
    for (const double step : timed->Steps)
        EXPECT_DOUBLE_EQ(step, 0.016);
    // Each report is nine bytes ending in " fps\r".
    std::vector<std::string> reports;
    for (auto at = out.find(" fps\r"); at != std::string::npos; at = out.find(" fps\r", at + 1))
        reports.push_back(out.substr(at - 4, 9));
    EXPECT_EQ(reports, (std::vector<std::string>{"  62 fps\r", "  63 fps\r", "  62 fps\r"}));
}
