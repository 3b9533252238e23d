// The browser's entry: the page fetches the assets into /assets, then calls in
// here: MorvelLoad once, MorvelBegin for each run and MorvelTurn from its
// requestAnimationFrame loop, or MorvelDrawTestFrame in the test mode.
#include "uWebDisplay.h"
#include "uWebScene.h"

#include "uGL.h"
#include "uShared.h"

#include <emscripten.h>

namespace {

TWebScene& Scene()
{
    static TWebScene scene;
    return scene;
}

} // namespace

extern "C" {

// Makes the context and loads the assets. 0 when all went well; otherwise the
// demo's exit code for what failed, after its line.
EMSCRIPTEN_KEEPALIVE int MorvelLoad()
{
    try {
        if (!CreateWebGLContext()) {
            LogLine("[web] ERROR: this browser gives no WebGL 2 context");
            return ExitCode::GLSetup;
        }
        SetFixedGLState();
        Scene().Load("/assets/", LogLine);
        return 0;
    } catch (const THalt& halt) {
        return halt.ExitCode;
    } catch (const EMorvelError& e) {
        LogLine(UnhandledErrorReport(e.Kind(), e.what()));
        return ExitCode::Unhandled;
    } catch (const std::exception& e) {
        LogLine(UnhandledErrorReport("error", e.what()));
        return ExitCode::Unhandled;
    }
}

EMSCRIPTEN_KEEPALIVE void MorvelBegin()
{
    Scene().BeginRun();
}

EMSCRIPTEN_KEEPALIVE int MorvelTurn(int width, int height)
{
    return Scene().Turn(width, height);
}

EMSCRIPTEN_KEEPALIVE void MorvelDrawTestFrame(int frame, int fps, int width, int height)
{
    if (fps > 0 && frame >= 0)
        Scene().DrawTestFrame(frame, fps, width, height);
}

} // extern "C"
