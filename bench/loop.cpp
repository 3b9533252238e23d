// bench-loop: a bare loop paced as the demo's is (a frame once at least 16 ms have
// passed, a "%4d fps" report each second, spinning in between) that draws the
// floor frames of uFloor, every quad whole or only the parts that can show; the
// sustained rate of the demo is set against it. It plays no sound and reads no
// events; it ends after as many reports as the demo or when it is killed.
//
//   bench-loop whole|cut
//
// Depends on uBench, uFloor, uScene, uPacing, Xlib and GLX.
#include "uBench.h"
#include "uFloor.h"

#include "uScene.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2 || (std::strcmp(argv[1], "whole") != 0 && std::strcmp(argv[1], "cut") != 0)) {
        std::fprintf(stderr, "usage: %s whole|cut\n", argv[0]);
        return 2;
    }
    const TFloorKind kind = std::strcmp(argv[1], "whole") == 0 ? TFloorKind::Whole : TFloorKind::Cut;
    try {
        auto* morvel = new TMorvel();
        // The song is loaded as the demo loads it, onto a device that needs no server.
        morvel->Create("null");
        morvel->LoadResources();
        TFloor floor(*morvel, kind);
        floor.Rewind();
        TFramePacer pacer(morvel->Clock);
        morvel->Display->Show();
        auto* display = static_cast<::Display*>(morvel->Display->XDisplay);
        for (;;) {
            if (pacer.FrameDue(morvel->FrameStep)) {
                morvel->Display->RefreshSize();
                floor.DrawFrame(morvel->Display->Width, morvel->Display->Height);
                glXSwapBuffers(display, morvel->Display->Window);
            }
            int frames = 0;
            if (pacer.ReportDue(frames)) {
                LogFlush(FpsReport(frames));
                if (pacer.Reports() >= TFramePacer::LastReport)
                    break;
            }
        }
    } catch (const THalt& halt) {
        std::fprintf(stderr, "bench-loop: the demo's code ended with exit code %d\n", halt.ExitCode);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-loop: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
