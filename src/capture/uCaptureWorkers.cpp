// uCaptureWorkers: worker processes that draw and encode whole segments and send
// the encoded pictures through a pipe each, and the in-order muxing of what they
// send on the caller's thread, which reads every message as untrusted input.
#include "uCaptureWorkers.h"

#include "uAVHandles.h"
#include "uCaptureScene.h"
#include "uFrameQueue.h"
#include "uInterruptCleanup.h"
#include "uOffscreen.h"
#include "uSegmentEncoder.h"
#include "uStopSignals.h"
#include "uWorkerPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a capture on workers holds at its peak, measured (maximum resident set,
// Mesa's llvmpipe, FFmpeg 5.1): the process without workers; each worker's
// context, scene and encoder, a base and so much a pixel (x264's frames in
// flight, FFV1's and the read-back's buffers); and the encoded pictures waiting
// to be muxed (WaitingBytesLimit). The workers are as many as fit in
// CaptureMemoryBytes, well under the memory of the machines it runs on. (Taken
// with the workers as threads; as processes, the sum of their proportional set
// sizes at 3840x2160, each worker with its queued frames, stayed under it too:
// 7379 MiB for an .mp4 on 6 workers, 7605 for an .mkv on 4.)
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t CaptureMemoryBytes = 8192 * MiB;
constexpr std::int64_t CaptureBaseBytes = 320 * MiB;
constexpr std::int64_t WorkerBaseBytes = 200 * MiB;
constexpr std::int64_t Mp4WorkerBytesPerPixel = 100;
constexpr std::int64_t MkvWorkerBytesPerPixel = 175;
// Drawn frames a worker holds for its encoder (each Width * Height * 4 bytes),
// beyond what the figures above measured: the next frame is drawn while the
// encoder works on the last.
constexpr std::int64_t WorkerQueuedFrames = 2;
// Encoded pictures waiting to be muxed, in bytes, beyond which a worker ahead of
// the segment being muxed waits (a lossless 3840x2160 picture is several MiB;
// an .mp4's pictures never come near it).
constexpr std::int64_t WaitingBytesLimit = 1024 * MiB;
// How often the muxing thread, waiting for a message, looks for a stop signal.
constexpr int StopPollMilliseconds = 20;
// The size asked for each worker's pipe (Linux's default limit for it).
constexpr int PipeBytes = 1 << 20;
// The stop signals as the worker's starter had them before the capture's
// handlers: the default action, or ignored (as under nohup). Also unblocks them.
void RestoreStopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : InterruptSignals) {
        sigaddset(&stops, signal);
        struct sigaction found {};
        if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// The segments of the capture's range.
std::int64_t RangeSegments(const TCaptureOptions& options)
{
    return SegmentCount(options.FirstFrame(), options.FrameCount(), options.Fps);
}

// Draws and encodes one segment with scene and offscreen, sending its pictures.
void DrawSegment(const TCaptureOptions& options, TCaptureScene& scene, TOffscreen& offscreen,
                 std::int64_t segment, const TWorkerPipe& out)
{
    const std::int64_t first = SegmentBoundary(options.FirstFrame(), options.FrameCount(), options.Fps, segment);
    const std::int64_t end = SegmentBoundary(options.FirstFrame(), options.FrameCount(), options.Fps, segment + 1);
    // The layers' state at a frame is that of every frame before it.
    while (scene.FramesDrawn() < first)
        scene.StepNextFrame(options.Width, options.Height);
    TSegmentEncoder encoder(options);
    const TSegmentSink send = [&](TSegmentPicture&& picture) {
        out.Send(TMessage::Picture, picture.Data.data(), picture.Data.size(), segment, picture.Pts, picture.Dts,
                 picture.Key);
    };
    // The encoder works on a thread of its own while the next frame is drawn.
    TFrameQueue encoding(static_cast<std::size_t>(options.Width) * static_cast<std::size_t>(options.Height) * 4,
                         WorkerQueuedFrames, [&](const std::uint8_t* pixels) { encoder.Encode(pixels, send); });
    const TFrameSink encode = [&](const std::uint8_t* pixels) { encoding.Push(pixels); };
    for (std::int64_t frame = first; frame < end; ++frame) {
        scene.DrawNextFrame(options.Width, options.Height);
        offscreen.EndFrame(encode);
    }
    offscreen.Flush(encode);
    encoding.Finish();
    encoder.Finish(send);
    out.Send(TMessage::SegmentEnd, nullptr, 0, segment);
}

// A worker process's whole life, in the child of a fork made while the capture
// had no thread but its first: loads its own context and scene, then draws and
// encodes segments index, index + count, ... and ends. It never returns into
// the program's main: what the capture's process holds (its buffered output,
// its handlers) is the capture's, not the worker's.
[[noreturn]] void WorkerMain(const TCaptureOptions& options, std::int32_t index, std::int32_t count,
                             std::int32_t drawThreads, const std::string& demoPath, int fd)
{
    const TWorkerPipe out{fd};
    // llvmpipe draws on a thread for every CPU of the machine in each process: in
    // several workers at once that is several times the cores, busy waiting on
    // each other. A worker's share of the cores draws as fast (the pictures are
    // the same whatever their number); a number the user chose stays.
    setenv("LP_NUM_THREADS", std::to_string(drawThreads).c_str(), 0);
    // FFmpeg's lines are kept for the worker's error line, as the capture's are.
    ListenToFFmpegLog();
    try {
        // Loading writes start-up files for a moment: the capture's stop, or an
        // interrupt from outside, removes them before the signal ends the worker.
        InstallInterruptCleanup();
        TOffscreen offscreen(options.Width, options.Height);
        // The first worker's loading lines are the capture's; the others' are the same.
        const TLogSink log = index == 0 ? TLogSink([&](std::string_view line) { out.SendLine(TMessage::Line, line); })
                                        : TLogSink([](std::string_view) {});
        TCaptureScene scene(demoPath, options.Fps, log);
        UninstallInterruptCleanup();
        if (index == 0)
            out.Send(TMessage::Song, scene.Samples(),
                     static_cast<std::size_t>(scene.SampleFrames()) * static_cast<std::size_t>(scene.Channels()) *
                         sizeof(std::int16_t),
                     0, scene.SampleRate(), scene.Channels());
        out.Send(TMessage::Loaded);
        const std::int64_t segments = RangeSegments(options);
        for (std::int64_t segment = index; segment < segments; segment += count)
            DrawSegment(options, scene, offscreen, segment, out);
    } catch (const ELoadError& refusal) {
        out.SendLine(TMessage::LoadFailed, refusal.what());
        _exit(1);
    } catch (const std::exception& e) {
        out.SendLine(TMessage::Failed, e.what());
        _exit(1);
    } catch (...) {
        out.SendLine(TMessage::Failed, "a capture worker failed");
        _exit(1);
    }
    _exit(0);
}

// A queued message of a worker for the muxing: a picture, or its segment's end.
struct TQueued {
    bool End = false;
    TSegmentPicture Picture;
};

} // namespace

std::int32_t UsableCores()
{
    // Large enough for any machine: the mask grows until the call takes it.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? count : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<std::int32_t>(hardware) : 1;
}

std::int64_t WorkerBytes(const TCaptureOptions& options)
{
    const std::int64_t pixels = static_cast<std::int64_t>(options.Width) * options.Height;
    return WorkerBaseBytes + pixels * ((options.Kind == TCaptureKind::Mp4 ? Mp4WorkerBytesPerPixel : MkvWorkerBytesPerPixel) +
                                       WorkerQueuedFrames * 4);
}

std::int32_t WorkerCount(const TCaptureOptions& options, std::int32_t jobs)
{
    const std::int64_t segments = RangeSegments(options);
    const std::int64_t fit = (CaptureMemoryBytes - CaptureBaseBytes - WaitingBytesLimit) / WorkerBytes(options);
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min({std::int64_t{jobs}, segments, fit})));
}

std::int32_t DefaultWorkerCount(const TCaptureOptions& options, std::int32_t cores)
{
    const std::int64_t most = WorkerCount(options, cores);
    const std::int64_t segments = RangeSegments(options);
    const std::int64_t last = segments % most;
    if (last == 0 || last * 2 > most)
        return static_cast<std::int32_t>(most);
    const std::int64_t rounds = (segments + most - 1) / most;
    return static_cast<std::int32_t>((segments + rounds - 1) / rounds);
}

struct TCaptureWorkers::TState {
    TCaptureOptions Options;
    TLogSink Log;
    std::int64_t Segments = 0;
    std::uint64_t PictureBytesLimit = 0;

    // What the muxing knows of one worker process.
    struct TWorker {
        pid_t Pid = -1;
        int Fd = -1;
        bool Ended = false;      // its pipe has ended
        std::string Failure;     // what it said stopped it ("": nothing)
        bool LoadFailure = false; // the failure is a refusal of the assets
        TWorkerReceiver Receiver; // what it owes, and has sent of it
        std::deque<TQueued> Queue;
        explicit TWorker(TWorkerReceiver receiver) : Receiver(std::move(receiver)) {}
    };
    std::vector<TWorker> Workers;
    std::int64_t WaitingBytes = 0;
    std::vector<std::int16_t> Song;
    std::int32_t SongRate = 0;
    std::int32_t SongChannels = 0;

    ~TState() { StopAll(); }
    void Start(const std::string& demoPath);
    std::int64_t SegmentFrames(std::int64_t segment) const;
    // Reads and checks one message of worker index; throws ECaptureError when it does not fit.
    void Receive(std::size_t index);
    // Waits up to StopPollMilliseconds for the workers of wanted and receives one message of each that has one.
    void ReceiveFrom(const std::vector<std::size_t>& wanted);
    [[noreturn]] void Fail(std::size_t index);
    void StopAll();
};

// Forks the workers while this process has no thread but its first (nothing of
// EGL, the GL or FFmpeg has started yet): each child is a process of its own,
// sharing no state of Mesa's with the others. The stop signals are blocked
// meanwhile, so that none ends this process between a fork and the next.
void TCaptureWorkers::TState::Start(const std::string& demoPath)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : InterruptSignals)
        sigaddset(&stops, signal);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    std::fflush(nullptr);
    const pid_t capture = getpid();
    const auto count = static_cast<std::int32_t>(Workers.size());
    const std::int32_t drawThreads = (UsableCores() + count - 1) / count;
    for (std::int32_t i = 0; i < count; ++i) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            throw ECaptureError(std::string("cannot make a capture worker's pipe: ") + std::strerror(errno));
        }
        // A lossless picture is megabytes: a larger pipe hands it over in fewer
        // turns between the worker and the muxing (the default size where the
        // system allows no more).
        fcntl(ends[1], F_SETPIPE_SZ, PipeBytes);
        const pid_t pid = fork();
        if (pid == 0) {
            // The worker ends with the capture, however the capture ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != capture)
                _exit(1);
            // The other workers' pipes are not this worker's: a capture that is
            // gone must leave every worker's pipe without a reader.
            for (std::int32_t k = 0; k < i; ++k)
                close(Workers[static_cast<std::size_t>(k)].Fd);
            close(ends[0]);
            RestoreStopSignals();
            WorkerMain(Options, i, count, drawThreads, demoPath, ends[1]);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            throw ECaptureError(std::string("cannot start a capture worker: ") + std::strerror(errno));
        }
        TWorker& worker = Workers[static_cast<std::size_t>(i)];
        worker.Pid = pid;
        worker.Fd = ends[0];
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

std::int64_t TCaptureWorkers::TState::SegmentFrames(std::int64_t segment) const
{
    const std::int64_t first = Options.FirstFrame();
    return SegmentBoundary(first, Options.FrameCount(), Options.Fps, segment + 1) -
           SegmentBoundary(first, Options.FrameCount(), Options.Fps, segment);
}

// A worker that has ended before its work was done: its own line, or how it ended.
void TCaptureWorkers::TState::Fail(std::size_t index)
{
    TWorker& worker = Workers[index];
    if (worker.Failure.empty()) {
        int status = 0;
        pid_t reaped = -1;
        do
            reaped = waitpid(worker.Pid, &status, 0);
        while (reaped < 0 && errno == EINTR);
        const std::string name = "capture worker " + std::to_string(index + 1);
        if (reaped != worker.Pid)
            throw ECaptureError(name + " has ended");
        worker.Pid = -1;
        if (WIFSIGNALED(status))
            throw ECaptureError(name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                strsignal(WTERMSIG(status)) + ")");
        throw ECaptureError(name + " ended with status " + std::to_string(WEXITSTATUS(status)));
    }
    if (worker.LoadFailure)
        throw ELoadError(worker.Failure);
    throw ECaptureError(worker.Failure);
}

void TCaptureWorkers::TState::Receive(std::size_t index)
{
    TWorker& worker = Workers[index];
    TReceived received = worker.Receiver.Receive(worker.Fd);
    switch (received.Kind) {
    case TReceived::TKind::Ended: worker.Ended = true; return;
    // A message cut short is a worker that has died while sending it: how it ended is the reason.
    case TReceived::TKind::CutShort:
        worker.Ended = true;
        Fail(index);
    case TReceived::TKind::Line: Log(received.Text); return;
    case TReceived::TKind::Song:
        Song = std::move(received.Samples);
        SongRate = received.Rate;
        SongChannels = received.Channels;
        return;
    case TReceived::TKind::Loaded: return;
    case TReceived::TKind::LoadFailed:
    case TReceived::TKind::Failed:
        worker.Failure = std::move(received.Text);
        worker.LoadFailure = received.Kind == TReceived::TKind::LoadFailed;
        return;
    case TReceived::TKind::Picture:
        WaitingBytes += static_cast<std::int64_t>(received.Picture.Data.size());
        worker.Queue.push_back(TQueued{false, std::move(received.Picture)});
        return;
    case TReceived::TKind::SegmentEnd: worker.Queue.push_back(TQueued{true, {}}); return;
    }
}

void TCaptureWorkers::TState::ReceiveFrom(const std::vector<std::size_t>& wanted)
{
    std::vector<pollfd> fds;
    fds.reserve(wanted.size());
    for (const std::size_t index : wanted)
        fds.push_back({Workers[index].Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), StopPollMilliseconds) <= 0)
        return;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0)
            Receive(wanted[i]);
}

// Ends every worker still there (the signal also removes a loading one's
// start-up files) and waits for each. Never throws.
void TCaptureWorkers::TState::StopAll()
{
    for (TWorker& worker : Workers)
        if (worker.Pid > 0)
            kill(worker.Pid, SIGTERM);
    for (TWorker& worker : Workers) {
        if (worker.Fd >= 0)
            close(worker.Fd);
        worker.Fd = -1;
        if (worker.Pid > 0)
            while (waitpid(worker.Pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        worker.Pid = -1;
    }
}

TCaptureWorkers::TCaptureWorkers(const TCaptureOptions& options, std::int32_t count, const std::string& demoPath,
                                 TLogSink log)
    : State(std::make_unique<TState>())
{
    TState& s = *State;
    s.Options = options;
    s.Log = std::move(log);
    s.Segments = RangeSegments(options);
    // A picture is never near 16 bytes a pixel, even lossless and incompressible.
    s.PictureBytesLimit = static_cast<std::uint64_t>(options.Width) * static_cast<std::uint64_t>(options.Height) * 16 +
                          static_cast<std::uint64_t>(MiB);
    // Of count workers, worker i owes the segments i, i + count, i + 2 * count, ...
    s.Workers.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        std::vector<TOwedSegment> plan;
        for (std::int64_t segment = i; segment < s.Segments; segment += count)
            plan.push_back({segment, s.SegmentFrames(segment)});
        s.Workers.emplace_back(TWorkerReceiver(static_cast<std::size_t>(i), std::move(plan), s.PictureBytesLimit));
    }
    s.Start(demoPath);
    // Every worker loads, or says why it cannot, or ends.
    for (;;) {
        if (StopRequested()) {
            s.StopAll();
            EndWithSignal();
        }
        std::vector<std::size_t> loading;
        for (std::size_t i = 0; i < s.Workers.size(); ++i) {
            const TState::TWorker& worker = s.Workers[i];
            if (!worker.Receiver.Loaded() && !worker.Ended && worker.Failure.empty())
                loading.push_back(i);
        }
        if (loading.empty())
            break;
        s.ReceiveFrom(loading);
    }
    for (std::size_t i = 0; i < s.Workers.size(); ++i)
        if (!s.Workers[i].Receiver.Loaded())
            s.Fail(i);
}

TCaptureWorkers::~TCaptureWorkers() = default;

TSongSamples TCaptureWorkers::Song() const
{
    const TState& s = *State;
    return {s.Song.data(), static_cast<std::int64_t>(s.Song.size()) / s.SongChannels, s.SongRate, s.SongChannels};
}

void TCaptureWorkers::Write(TVideoWriter& writer, const std::function<void()>& stopped,
                            const std::function<void(std::int64_t)>& pictureDone)
{
    TState& s = *State;
    const std::int64_t first = s.Options.FirstFrame();
    const std::size_t count = s.Workers.size();
    std::int64_t written = 0;
    std::vector<std::size_t> wanted;
    for (std::int64_t segment = 0; segment < s.Segments;) {
        const std::size_t muxed = static_cast<std::size_t>(segment % static_cast<std::int64_t>(count));
        TState::TWorker& worker = s.Workers[muxed];
        // The segment's pictures in the whole capture's frames.
        const std::int64_t offset = SegmentBoundary(first, s.Options.FrameCount(), s.Options.Fps, segment) - first;
        bool ended = false;
        while (!worker.Queue.empty() && !ended) {
            TQueued queued = std::move(worker.Queue.front());
            worker.Queue.pop_front();
            if (queued.End) {
                ended = true;
                break;
            }
            const TSegmentPicture& picture = queued.Picture;
            s.WaitingBytes -= static_cast<std::int64_t>(picture.Data.size());
            writer.WriteEncodedPicture(
                {picture.Data.data(), picture.Data.size(), picture.Key, picture.Pts + offset, picture.Dts + offset});
            pictureDone(++written);
        }
        if (ended) {
            ++segment;
            continue;
        }
        if (StopRequested()) {
            // Every worker ends first; then the file goes and the signal ends the process.
            s.StopAll();
            stopped();
            return;
        }
        // A worker that has ended before sending the segment being muxed has failed.
        for (std::size_t i = 0; i < count; ++i)
            if (!s.Workers[i].Failure.empty() || (s.Workers[i].Ended && !s.Workers[i].Receiver.SentAll()))
                s.Fail(i);
        // The segment being muxed is read whatever waits; the others' while little does.
        wanted.clear();
        for (std::size_t i = 0; i < count; ++i)
            if (!s.Workers[i].Ended && (i == muxed || s.WaitingBytes < WaitingBytesLimit))
                wanted.push_back(i);
        s.ReceiveFrom(wanted);
    }
}
