// bench-frame: the cost of one frame of the demo (TMorvel::RenderFrame with all
// six layers, unpaced, swapped) against two bare loops in the same process and
// window (uFloor): one that draws only the parts of the layers that can show (the
// floor of the frame target) and one that draws every quad whole. Short rounds,
// the three taking turns, so that a busy moment of a shared machine hits all of
// them alike; each keeps its best round. Depends on uBench, uFloor, uScene, the
// demo's units, Xlib and GLX.
#include "uBench.h"
#include "uFloor.h"

#include "uCharacter.h"
#include "uScene.h"
#include "uScroller.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int WarmUpFrames = 8;
constexpr int TimedFrames = 15;
constexpr int Rounds = 8;
constexpr double FrameStep = 0.016;
// The scroller's pen at the start of each round: the line then crosses the screen.
constexpr std::int64_t ScrollerStart = 0;

// Puts the scroller at the start and a digit on screen, fresh, as every round starts.
void RewindLayers(TMorvel& morvel)
{
    for (const IRendererRef& r : morvel.Scene->Renderers) {
        if (auto s = std::dynamic_pointer_cast<TScrollerRenderer>(r))
            s->Position = ScrollerStart;
        if (auto c = std::dynamic_pointer_cast<TCharacterRenderer>(r)) {
            c->CharIndex = 1;
            c->Elapsed = 0.0;
        }
    }
    morvel.Scene->ScrollFinished = false;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string device = argc > 1 ? argv[1] : "default";
    try {
        auto* morvel = new TMorvel();
        morvel->Create(device);
        morvel->LoadResources();
        morvel->Display->Show();
        morvel->FrameStep = FrameStep;
        TFloor cut(*morvel, TFloorKind::Cut);
        TFloor whole(*morvel, TFloorKind::Whole);
        auto* display = static_cast<::Display*>(morvel->Display->XDisplay);

        // Let the window reach its final size before any timing.
        for (int i = 0; i < WarmUpFrames; ++i) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            morvel->RenderFrame();
        }
        glFinish();
        morvel->Display->RefreshSize();
        const std::int32_t width = morvel->Display->Width, height = morvel->Display->Height;

        const auto timeOurs = [&] {
            const double t = SteadySeconds();
            for (int i = 0; i < TimedFrames; ++i) {
                // As the loop does on every turn.
                glMatrixMode(GL_PROJECTION);
                glLoadIdentity();
                morvel->RenderFrame();
            }
            glFinish();
            return (SteadySeconds() - t) / TimedFrames;
        };
        const auto timeFloor = [&](TFloor& floor) {
            floor.Rewind();
            const double t = SteadySeconds();
            for (int i = 0; i < TimedFrames; ++i) {
                floor.DrawFrame(width, height);
                glXSwapBuffers(display, morvel->Display->Window);
            }
            glFinish();
            return (SteadySeconds() - t) / TimedFrames;
        };
        double best[3] = {1e9, 1e9, 1e9}; // ours, cut, whole
        for (int round = 0; round < Rounds; ++round) {
            // Each round starts the three from the same layer state, in a turning order.
            for (int k = 0; k < 3; ++k) {
                const int which = (round + k) % 3;
                RewindLayers(*morvel);
                const double seconds = which == 0 ? timeOurs() : timeFloor(which == 1 ? cut : whole);
                best[which] = std::min(best[which], seconds);
            }
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        BenchResult("frame." + size + ".ours_ms", best[0] * 1000.0);
        BenchResult("frame." + size + ".cut_ms", best[1] * 1000.0);
        BenchResult("frame." + size + ".whole_ms", best[2] * 1000.0);
    } catch (const THalt& halt) {
        std::fprintf(stderr, "bench-frame: the demo's code ended with exit code %d\n", halt.ExitCode);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-frame: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
