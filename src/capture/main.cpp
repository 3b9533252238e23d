// The capture program: draws the demo's run offscreen, frame by frame at an exact
// rate with no frame lost, and writes it with the song as a video file. Ties the
// command line, the offscreen context, the scene on virtual time and the writer.
#include "uCaptureOptions.h"
#include "uCaptureScene.h"
#include "uOffscreen.h"
#include "uVideoWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

// Exit codes of the capture, listed once.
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

// Draws and writes every frame of the capture; returns the exit code.
int Capture(const TCaptureOptions& options)
{
    // The context first: without EGL nothing else is worth starting, and no file is made.
    TOffscreen offscreen(options.Width, options.Height);
    TCaptureScene scene(DemoExecutablePath(), options.Fps);
    const TSongSamples song{scene.Samples(), scene.SampleFrames(), scene.SampleRate(), scene.Channels()};
    auto writer = std::make_unique<TVideoWriter>(options, song);

    const TFrameSink encode = [&writer](const std::uint8_t* pixels) { writer->WriteVideoFrame(pixels); };
    const std::int64_t frames = options.FrameCount();
    for (std::int64_t n = 0; n < frames; ++n) {
        scene.DrawNextFrame(options.Width, options.Height);
        offscreen.EndFrame(encode);
    }
    offscreen.Flush(encode);
    writer->Finish();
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
    int code = CaptureExit::Failure;
    try {
        code = Capture(*options);
    } catch (const THalt& halt) {
        // A loader refused the demo's assets; its line is on standard output.
        PrintError("the demo's assets cannot be loaded (the loader ended with code " + std::to_string(halt.ExitCode) +
                   ")");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
