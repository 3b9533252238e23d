// The capture program: draws the demo's run offscreen, frame by frame at an exact
// rate with no frame lost, and writes it, or a part of it, with the song as a
// video file, or one frame of it as a still; or joins the parts of one capture
// into the file the capture of their whole range makes. Ties the command line,
// the offscreen context, the scene on virtual time, the writers, the join, the
// progress lines, the loaders' lines and the stop signals together.
#include "uCaptureJoin.h"
#include "uCaptureOptions.h"
#include "uCaptureProgress.h"
#include "uCaptureScene.h"
#include "uCaptureWorkers.h"
#include "uDemoAssets.h"
#include "uInterruptCleanup.h"
#include "uLoadingLog.h"
#include "uOffscreen.h"
#include "uPartFile.h"
#include "uProcessStart.h"
#include "uStillWriter.h"
#include "uStopSignals.h"
#include "uVideoWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Writes the answer to --help or --version on standard output; 0, or 1 with the
// reason when it cannot be written.
int Answer(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
        return CaptureExit::Failure;
    }
    return CaptureExit::Success;
}

// Writes the loaders' lines held back during a loading that failed, before the
// error line, so their account of what came before the refusal is not lost.
void PrintHeldLines(const TLoadingLog& loadingLog)
{
    std::fputs(loadingLog.Held().c_str(), stderr);
}

// The capture on one thread that draws and one that encodes (a still, or a video
// on one worker): steps over the frames before the first, draws and writes every
// frame; returns the exit code, or ends the process with the signal that asked it
// to stop.
int CaptureAlone(const TCaptureOptions& options, TCaptureProgress& progress, TLoadingLog& loadingLog)
{
    // Loading writes start-up files for a moment: an interrupt then removes them
    // as it does in the demo, and ends the process with the signal.
    InstallInterruptCleanup();
    // The context first: without EGL nothing else is worth starting.
    TOffscreen offscreen(options.Width, options.Height);
    TCaptureScene scene(DemoExecutablePath(), options.Fps, loadingLog.Sink());
    loadingLog.Loaded();
    // A part records which demo's assets its pictures were made from.
    TCaptureOptions recorded = options;
    if (options.Part)
        recorded.DemoDigest = DemoAssetsDigest(*scene.Scene->Resources);
    UninstallInterruptCleanup();
    // From here a stop request is noted, and the frames stop at the next one: the
    // writer's destructor removes its temporary file before the signal ends us.
    InstallStopSignals();
    // The writer before the frames: a directory that cannot be written is told at
    // once, not after the frames before the first have been stepped over.
    std::unique_ptr<TVideoWriter> video;
    std::unique_ptr<TStillWriter> still;
    if (options.Still()) {
        still = std::make_unique<TStillWriter>(options);
    } else {
        const TSongSamples song{scene.Samples(), scene.SampleFrames(), scene.SampleRate(), scene.Channels()};
        video = std::make_unique<TVideoWriter>(recorded, song);
    }

    std::int64_t written = 0;
    const TFrameSink encode = [&](const std::uint8_t* pixels) {
        if (still)
            still->WritePicture(pixels);
        else
            video->WriteVideoFrame(pixels);
        progress.FrameDone(++written);
    };
    const auto stopIfAsked = [&] {
        if (!StopRequested())
            return;
        video.reset();
        still.reset();
        progress.Interrupted();
        EndWithSignal();
    };
    progress.Start();
    // The layers' state at a frame is that of every frame before it.
    const std::int64_t first = options.FirstFrame();
    for (std::int64_t n = 0; n < first; ++n) {
        stopIfAsked();
        scene.StepNextFrame(options.Width, options.Height);
    }
    const std::int64_t frames = options.FrameCount();
    for (std::int64_t n = 0; n < frames; ++n) {
        stopIfAsked();
        scene.DrawNextFrame(options.Width, options.Height);
        offscreen.EndFrame(encode);
    }
    offscreen.Flush(encode);
    stopIfAsked();
    progress.Finished(still ? still->Finish() : video->Finish());
    return CaptureExit::Success;
}

// A video on worker processes: each loads its own scene, draws and encodes whole
// segments, and this thread writes the segments in order; returns the exit code, or ends the
// process with the signal that asked it to stop.
int CaptureOnWorkers(const TCaptureOptions& options, std::int32_t count, TCaptureProgress& progress,
                     TLoadingLog& loadingLog)
{
    // The workers' start-up files are theirs: a stop request is noted from the
    // start, and ends the workers (a loading one removing its files) first.
    InstallStopSignals();
    TCaptureWorkers workers(options, count, DemoExecutablePath(), loadingLog.Sink());
    loadingLog.Loaded();
    TCaptureOptions recorded = options;
    if (options.Part)
        recorded.DemoDigest = DemoAssetsDigest(OpenDemoResources(DemoExecutablePath()));
    auto video = std::make_unique<TVideoWriter>(recorded, workers.Song(), TEncodedPictures{});
    // The workers are ended first; then the file goes and the signal ends the process.
    const auto stopped = [&] {
        video.reset();
        progress.Interrupted();
        EndWithSignal();
    };
    progress.Start();
    workers.Write(*video, stopped, [&](std::int64_t done) { progress.FrameDone(done); });
    if (StopRequested())
        stopped();
    progress.Finished(video->Finish());
    return CaptureExit::Success;
}

// A still, or a video on as many workers as asked for (or, by default, as the
// machine lets this process use, in rounds of segments that are all full), no
// more than the video's segments.
int Capture(const TCaptureOptions& options, TCaptureProgress& progress, TLoadingLog& loadingLog)
{
    const std::int32_t workers = options.Still()   ? 1
                                 : options.Jobs    ? WorkerCount(options, *options.Jobs)
                                                   : DefaultWorkerCount(options, UsableCores());
    if (workers == 1)
        return CaptureAlone(options, progress, loadingLog);
    return CaptureOnWorkers(options, workers, progress, loadingLog);
}

// Copies the parts' pictures into the whole capture's file with the sound encoded
// once over the whole range; returns the exit code, or ends the process with the
// signal that asked it to stop. The parts are checked before anything is loaded.
int Join(const TJoinPlan& plan, TCaptureProgress& progress, TLoadingLog& loadingLog)
{
    // Only the song: the pictures are the parts'.
    InstallInterruptCleanup();
    const TDemoSong song(DemoExecutablePath(), loadingLog.Sink());
    loadingLog.Loaded();
    UninstallInterruptCleanup();
    InstallStopSignals();
    auto writer = std::make_unique<TVideoWriter>(
        plan.Whole, TSongSamples{song.Samples(), song.SampleFrames(), song.SampleRate(), song.Channels()},
        plan.Pictures);
    const auto stopIfAsked = [&] {
        if (!StopRequested())
            return;
        writer.reset();
        progress.Interrupted();
        EndWithSignal();
    };
    progress.Start();
    CopyParts(plan, *writer, stopIfAsked, [&](std::int64_t done) { progress.FrameDone(done); });
    stopIfAsked();
    progress.Finished(writer->Finish());
    return CaptureExit::Success;
}

// Runs a capture or a join, turning what it throws into its error line and exit
// code; a progress line being rewritten (none before one is made) ends first, and
// the loaders' lines held back during a loading that failed come before the error.
template <typename TWork>
int Report(TCaptureProgress* progress, const TLoadingLog& loadingLog, TWork&& work)
{
    const auto endLine = [progress] {
        if (progress)
            progress->Interrupted();
    };
    try {
        return work();
    } catch (const EJoinRefused& refused) {
        endLine();
        PrintError(refused.what());
        return CaptureExit::BadOption;
    } catch (const ELoadError& refusal) {
        // The refusal's own line is the reason; the lines before it (on standard
        // output already with --verbose) tell what was loaded until then.
        endLine();
        PrintHeldLines(loadingLog);
        PrintError(std::string("the demo's assets cannot be loaded: ") + refusal.what());
    } catch (const std::exception& e) {
        endLine();
        PrintHeldLines(loadingLog);
        PrintError(e.what());
    }
    return CaptureExit::Failure;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not hand its number
    // to the output file, and a file-size limit must fail a write (one line, the
    // temporary file removed), not end us.
    KeepStandardDescriptorsOpen();
    IgnoreFileSizeSignal();
    // The loaders' lines (--verbose) reach a pipe whole, as they do on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    const std::optional<TCaptureOptions> options = ParseCaptureOptions(argc, argv, error);
    if (!options) {
        PrintError(error);
        std::fputs(CaptureUsage().c_str(), stderr);
        return CaptureExit::BadOption;
    }
    if (options->Request == TCaptureRequest::Help)
        return Answer(CaptureHelp());
    if (options->Request == TCaptureRequest::Version)
        return Answer(CaptureVersion());
    // The loaders' lines on standard output with --verbose; else only if they fail.
    TLoadingLog loadingLog(options->Verbose, LogLine);
    int code = CaptureExit::Failure;
    if (options->Request == TCaptureRequest::Join) {
        // A refusal of the parts is told before the song is loaded or a file made.
        std::optional<TJoinPlan> plan;
        code = Report(nullptr, loadingLog, [&] {
            // Parts are other machines' files: what their bytes claim is not allocated blindly.
            LimitFFmpegBlocks();
            // The join's sound comes from its own demo: the parts' must be the same.
            plan = PlanJoin(*options, [] { return DemoAssetsDigest(OpenDemoResources(DemoExecutablePath())); });
            return CaptureExit::Success;
        });
        if (plan) {
            TCaptureProgress progress = TCaptureProgress::ForStandardError(plan->Whole);
            code = Report(&progress, loadingLog, [&] { return Join(*plan, progress, loadingLog); });
        }
    } else {
        TCaptureProgress progress = TCaptureProgress::ForStandardError(*options);
        code = Report(&progress, loadingLog, [&] { return Capture(*options, progress, loadingLog); });
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
