// uMorvel: the demo controller TMorvel: the scene (uScene) on the demo's devices:
// the window with its GL context (uGLX), the song played on the sound device
// (uALSA), and the paced main loop (uPacing) that draws the scene's frames into
// the window until the demo ends. Depends on uScene, uGLX, uALSA, uPacing,
// uResources, uFiles, uWindowIdentity and GLX.
#pragma once

#include "uPacing.h"
#include "uShared.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TALSA;
class TMrvlDisplay;
class TScene;

class TMorvel {
public:
    TMorvel();
    ~TMorvel();
    TMorvel(const TMorvel&) = delete;
    TMorvel& operator=(const TMorvel&) = delete;

    // Creates the display (its GL context is current from here on) and keeps the
    // device name.
    void Create(const std::string& deviceName);
    // Builds the demo's scene from the executable's own resources: each resource
    // to its loader, the loaders' lines on standard output, their start-up files
    // beside the executable in its build tree (else in a private directory), and
    // the player on the device opened as soon as the song is loaded; then the six
    // layers on the monotonic clock. A loader's refusal prints its line there
    // and ends the program with its exit code (see HaltWithRefusal).
    void LoadResources();
    // The main loop; ends the program from inside.
    [[noreturn]] void Run();
    // One frame: the window's size, the scene's frame at that size, the buffer swap.
    void RenderFrame();

    std::unique_ptr<TMrvlDisplay> Display;
    std::unique_ptr<TScene> Scene;
    std::string DeviceName;
    std::unique_ptr<TALSA> Audio;
    double FrameStep = 0.0;
    bool Initialized = false;
    // The wall clock of the frame pacing.
    TWallClock Clock = LocalWallNanoseconds;
    // How the loop rests between turns: for at most the given nanoseconds, or
    // until the window's connection has an event. Unset: the display's
    // WaitForEvent. Tests put their own here, beside a clock of their own.
    std::function<void(std::int64_t nanoseconds)> Rest;
};
