// The capture program: draws the demo's run offscreen, frame by frame at an exact
// rate with no frame lost, and writes it with the song as a video file. Ties the
// command line, the offscreen context, the scene on virtual time, the writer, the
// progress lines and the stop signals together.
#include "uCaptureOptions.h"
#include "uCaptureProgress.h"
#include "uCaptureScene.h"
#include "uInterruptCleanup.h"
#include "uOffscreen.h"
#include "uStopSignals.h"
#include "uVideoWriter.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

// Exit codes of the capture, listed once; a signal ends it with the signal's status.
namespace CaptureExit {
constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int BadOption = 2;
} // namespace CaptureExit

// Writes one error line of the program to standard error.
void PrintError(const std::string& reason)
{
    const std::string line = CaptureErrorLine(reason) + "\n";
    std::fputs(line.c_str(), stderr);
}

// Draws and writes every frame of the capture; returns the exit code, or ends
// the process with the signal that asked it to stop.
int Capture(const TCaptureOptions& options, TCaptureProgress& progress)
{
    // Loading writes start-up files for a moment: an interrupt then removes them
    // as it does in the demo, and ends the process with the signal.
    InstallInterruptCleanup();
    // The context first: without EGL nothing else is worth starting.
    TOffscreen offscreen(options.Width, options.Height);
    TCaptureScene scene(DemoExecutablePath(), options.Fps);
    UninstallInterruptCleanup();
    // From here a stop request is noted, and the frames stop at the next one: the
    // writer's destructor removes its temporary file before the signal ends us.
    InstallStopSignals();
    const TSongSamples song{scene.Samples(), scene.SampleFrames(), scene.SampleRate(), scene.Channels()};
    auto writer = std::make_unique<TVideoWriter>(options, song);

    std::int64_t written = 0;
    const TFrameSink encode = [&](const std::uint8_t* pixels) {
        writer->WriteVideoFrame(pixels);
        progress.FrameDone(++written);
    };
    const auto stopIfAsked = [&] {
        if (!StopRequested())
            return;
        writer.reset();
        progress.Interrupted();
        EndWithSignal();
    };
    progress.Start();
    const std::int64_t frames = options.FrameCount();
    for (std::int64_t n = 0; n < frames; ++n) {
        stopIfAsked();
        scene.DrawNextFrame(options.Width, options.Height);
        offscreen.EndFrame(encode);
    }
    offscreen.Flush(encode);
    stopIfAsked();
    progress.Finished(writer->Finish());
    return CaptureExit::Success;
}

} // namespace

int main(int argc, char** argv)
{
    // The loaders' lines reach a pipe whole, as they do on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    const std::optional<TCaptureOptions> options = ParseCaptureOptions(argc, argv, error);
    if (!options) {
        PrintError(error);
        std::fputs(CaptureUsage().c_str(), stderr);
        return CaptureExit::BadOption;
    }
    TCaptureProgress progress = TCaptureProgress::ForStandardError(*options);
    int code = CaptureExit::Failure;
    try {
        code = Capture(*options, progress);
    } catch (const THalt& halt) {
        // A loader refused the demo's assets; its line is on standard output.
        progress.Interrupted();
        PrintError("the demo's assets cannot be loaded (the loader ended with code " + std::to_string(halt.ExitCode) +
                   ")");
    } catch (const std::exception& e) {
        progress.Interrupted();
        PrintError(e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
