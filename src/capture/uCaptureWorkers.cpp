// uCaptureWorkers: worker threads that draw and encode whole segments, and the
// in-order muxing of what they encode on the caller's thread.
#include "uCaptureWorkers.h"

#include "uCaptureScene.h"
#include "uInterruptCleanup.h"
#include "uOffscreen.h"
#include "uSegmentEncoder.h"
#include "uStopSignals.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

// What a capture on workers holds at its peak, measured (maximum resident set,
// Mesa's llvmpipe, FFmpeg 5.1): the process without workers; each worker's
// context, scene and encoder, a base and so much a pixel (x264's frames in
// flight, FFV1's and the read-back's buffers); and the encoded pictures waiting
// to be muxed (WaitingBytesLimit). The workers are as many as fit in
// CaptureMemoryBytes, well under the memory of the machines it runs on.
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t CaptureMemoryBytes = 8192 * MiB;
constexpr std::int64_t CaptureBaseBytes = 320 * MiB;
constexpr std::int64_t WorkerBaseBytes = 200 * MiB;
constexpr std::int64_t Mp4WorkerBytesPerPixel = 100;
constexpr std::int64_t MkvWorkerBytesPerPixel = 175;
// Encoded pictures waiting to be muxed, in bytes, beyond which a worker ahead of
// the segment being muxed waits (a lossless 3840x2160 picture is several MiB;
// an .mp4's pictures never come near it).
constexpr std::int64_t WaitingBytesLimit = 1024 * MiB;
// How often the muxing thread, waiting for a picture, looks for a stop signal.
constexpr auto StopPoll = std::chrono::milliseconds(20);
// Loadings at once: each holds a private directory and one start-up file in the
// interrupt's table of paths, which must have room for all of them.
constexpr std::ptrdiff_t LoadingsAtOnce = TCleanupRegistry::Capacity / 2;

// The GL of the workers' contexts, one worker at a time: Mesa's llvmpipe (22.3)
// crashed now and then with several contexts drawing at once on their threads
// (in the sun's draw; every run with the heap's contents perturbed, none with
// the drawing taken in turn). Its rasterizer threads still work for every
// context at once; what waits here is each frame's submission and read-back.
std::mutex GLTurn;

// One segment between the worker that encodes it and the muxing.
struct TSegmentSlot {
    std::vector<TSegmentPicture> Pictures; // encoded, not yet taken for muxing
    bool Done = false;                     // its encoder has given back every picture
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
    return WorkerBaseBytes + pixels * (options.Kind == TCaptureKind::Mp4 ? Mp4WorkerBytesPerPixel : MkvWorkerBytesPerPixel);
}

std::int32_t WorkerCount(const TCaptureOptions& options, std::int32_t jobs)
{
    const std::int64_t segments = SegmentCount(options.FirstFrame(), options.FrameCount(), options.Fps);
    const std::int64_t fit = (CaptureMemoryBytes - CaptureBaseBytes - WaitingBytesLimit) / WorkerBytes(options);
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min({std::int64_t{jobs}, segments, fit})));
}

struct TCaptureWorkers::TState {
    TCaptureOptions Options;
    std::string DemoPath;
    TLogSink Log;
    std::int64_t Segments = 0;

    // What each worker keeps: its context and scene live on its thread, but stay
    // until the workers are gone (the first scene's song is the writer's).
    struct TWorker {
        std::thread Thread;
        std::unique_ptr<TOffscreen> Offscreen;
        std::unique_ptr<TCaptureScene> Scene;
        std::vector<std::uint8_t> Frame; // the last frame read back, out of the GL's turn
        std::exception_ptr Error;
        bool Loaded = false;
    };
    std::vector<TWorker> Workers;
    std::counting_semaphore<LoadingsAtOnce> Loadings{LoadingsAtOnce};

    std::mutex Mutex;
    std::condition_variable Changed;
    bool Go = false;          // every worker has loaded and the writer is ready
    bool Abandoned = false;   // stop where you are
    std::exception_ptr Error; // the first failure of a worker while drawing
    std::int64_t NextSegment = 0;
    std::int64_t Head = 0;    // the segment being muxed
    std::int64_t WaitingBytes = 0;
    std::map<std::int64_t, TSegmentSlot> Slots;

    void Run(std::size_t index);
    void Load(TWorker& worker, bool first);
    bool Draw(TWorker& worker);
    std::int64_t Take();
    void Deliver(std::int64_t segment, TSegmentPicture&& picture);
    void Finished(std::int64_t segment);
    bool Stopping();
    void StopAll();
};

void TCaptureWorkers::TState::Load(TWorker& worker, bool first)
{
    Loadings.acquire();
    try {
        const std::lock_guard<std::mutex> turn(GLTurn);
        worker.Offscreen = std::make_unique<TOffscreen>(Options.Width, Options.Height);
        worker.Scene = std::make_unique<TCaptureScene>(DemoPath, Options.Fps,
                                                       first ? Log : TLogSink([](std::string_view) {}));
    } catch (...) {
        Loadings.release();
        throw;
    }
    Loadings.release();
    worker.Frame.resize(static_cast<std::size_t>(Options.Width) * Options.Height * 4);
}

// A worker's whole life: loading, then segments until none is left or it is told
// to stop; its context is released before it ends, whichever way it ends.
void TCaptureWorkers::TState::Run(std::size_t index)
{
    TWorker& worker = Workers[index];
    struct TReleaseAtEnd {
        TWorker& Worker;
        ~TReleaseAtEnd()
        {
            const std::lock_guard<std::mutex> turn(GLTurn);
            if (Worker.Offscreen)
                Worker.Offscreen->Release();
        }
    } releaseAtEnd{worker};
    try {
        Load(worker, index == 0);
    } catch (...) {
        const std::lock_guard<std::mutex> lock(Mutex);
        worker.Error = std::current_exception();
        worker.Loaded = true;
        Changed.notify_all();
        return;
    }
    {
        std::unique_lock<std::mutex> lock(Mutex);
        worker.Loaded = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Go || Abandoned; });
        if (Abandoned)
            return;
    }
    try {
        while (Draw(worker)) {
        }
    } catch (...) {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (!Error)
            Error = std::current_exception();
        Abandoned = true;
        Changed.notify_all();
    }
}

// Draws and encodes the next segment; false when there is none or the worker is to stop.
bool TCaptureWorkers::TState::Draw(TWorker& worker)
{
    const std::int64_t segment = Take();
    if (segment < 0)
        return false;
    const std::int64_t first = SegmentBoundary(Options.FirstFrame(), Options.FrameCount(), Options.Fps, segment);
    const std::int64_t end = SegmentBoundary(Options.FirstFrame(), Options.FrameCount(), Options.Fps, segment + 1);
    TCaptureScene& scene = *worker.Scene;
    // The layers' state at a frame is that of every frame before it.
    while (scene.FramesDrawn() < first) {
        if (Stopping())
            return false;
        const std::lock_guard<std::mutex> turn(GLTurn);
        scene.StepNextFrame(Options.Width, Options.Height);
    }
    TSegmentEncoder encoder(Options);
    const TSegmentSink deliver = [&](TSegmentPicture&& picture) { Deliver(segment, std::move(picture)); };
    // A frame read back is copied out in the GL's turn and encoded after it.
    bool copied = false;
    const TFrameSink copy = [&](const std::uint8_t* pixels) {
        std::copy_n(pixels, worker.Frame.size(), worker.Frame.data());
        copied = true;
    };
    const auto encodeCopied = [&] {
        if (copied)
            encoder.Encode(worker.Frame.data(), deliver);
        copied = false;
    };
    for (std::int64_t frame = first; frame < end; ++frame) {
        if (Stopping())
            return false;
        {
            const std::lock_guard<std::mutex> turn(GLTurn);
            scene.DrawNextFrame(Options.Width, Options.Height);
            worker.Offscreen->EndFrame(copy);
        }
        encodeCopied();
    }
    {
        const std::lock_guard<std::mutex> turn(GLTurn);
        worker.Offscreen->Flush(copy);
    }
    encodeCopied();
    encoder.Finish(deliver);
    Finished(segment);
    return true;
}

// The lowest segment nobody has taken, or -1 when none is left or the workers stop.
std::int64_t TCaptureWorkers::TState::Take()
{
    const std::lock_guard<std::mutex> lock(Mutex);
    if (Abandoned || NextSegment >= Segments)
        return -1;
    Slots[NextSegment];
    return NextSegment++;
}

// Hands a picture of segment to the muxing; a worker ahead of it waits while too
// much waits already (the segment being muxed is taken as it comes, so it never waits).
void TCaptureWorkers::TState::Deliver(std::int64_t segment, TSegmentPicture&& picture)
{
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [&] { return segment == Head || WaitingBytes < WaitingBytesLimit || Abandoned; });
    WaitingBytes += static_cast<std::int64_t>(picture.Data.size());
    Slots[segment].Pictures.push_back(std::move(picture));
    Changed.notify_all();
}

void TCaptureWorkers::TState::Finished(std::int64_t segment)
{
    const std::lock_guard<std::mutex> lock(Mutex);
    Slots[segment].Done = true;
    Changed.notify_all();
}

// Whether the worker is to stop at once: the capture is given up, or a signal came.
bool TCaptureWorkers::TState::Stopping()
{
    if (StopRequested())
        return true;
    const std::lock_guard<std::mutex> lock(Mutex);
    return Abandoned;
}

// Tells every worker to stop and waits for them all.
void TCaptureWorkers::TState::StopAll()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Abandoned = true;
        Changed.notify_all();
    }
    for (TWorker& worker : Workers)
        if (worker.Thread.joinable())
            worker.Thread.join();
}

TCaptureWorkers::TCaptureWorkers(const TCaptureOptions& options, std::int32_t count, const std::string& demoPath,
                                 TLogSink log)
    : State(std::make_unique<TState>())
{
    TState& s = *State;
    s.Options = options;
    s.DemoPath = demoPath;
    s.Log = std::move(log);
    s.Segments = SegmentCount(options.FirstFrame(), options.FrameCount(), options.Fps);
    s.Workers.resize(static_cast<std::size_t>(count));
    // The stop signals reach this thread alone, which looks for them between
    // pictures: the workers, and the GL's and the encoders' threads that they
    // start, inherit a mask that blocks them, so no signal breaks into their waits.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : InterruptSignals)
        sigaddset(&stops, signal);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    try {
        for (std::size_t i = 0; i < s.Workers.size(); ++i)
            s.Workers[i].Thread = std::thread([&s, i] { s.Run(i); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        s.StopAll();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::unique_lock<std::mutex> lock(s.Mutex);
    s.Changed.wait(lock, [&s] {
        for (const TState::TWorker& worker : s.Workers)
            if (!worker.Loaded)
                return false;
        return true;
    });
    for (const TState::TWorker& worker : s.Workers)
        if (worker.Error) {
            const std::exception_ptr error = worker.Error;
            lock.unlock();
            s.StopAll();
            std::rethrow_exception(error);
        }
}

TCaptureWorkers::~TCaptureWorkers()
{
    State->StopAll();
}

TSongSamples TCaptureWorkers::Song() const
{
    const TCaptureScene& scene = *State->Workers.front().Scene;
    return {scene.Samples(), scene.SampleFrames(), scene.SampleRate(), scene.Channels()};
}

void TCaptureWorkers::Write(TVideoWriter& writer, const std::function<void()>& stopped,
                            const std::function<void(std::int64_t)>& pictureDone)
{
    TState& s = *State;
    {
        const std::lock_guard<std::mutex> lock(s.Mutex);
        s.Go = true;
        s.Changed.notify_all();
    }
    const std::int64_t first = s.Options.FirstFrame();
    std::int64_t written = 0;
    std::vector<TSegmentPicture> taken;
    for (std::int64_t segment = 0; segment < s.Segments; ++segment) {
        // The segment's pictures in the whole capture's frames.
        const std::int64_t offset =
            SegmentBoundary(first, s.Options.FrameCount(), s.Options.Fps, segment) - first;
        for (bool done = false; !done;) {
            {
                std::unique_lock<std::mutex> lock(s.Mutex);
                s.Changed.wait_for(lock, StopPoll, [&] {
                    const auto slot = s.Slots.find(segment);
                    return s.Error || (slot != s.Slots.end() && (slot->second.Done || !slot->second.Pictures.empty()));
                });
                if (s.Error) {
                    const std::exception_ptr error = s.Error;
                    lock.unlock();
                    s.StopAll();
                    std::rethrow_exception(error);
                }
                if (StopRequested()) {
                    // The workers are told to stop, not waited for: the signal
                    // ends them with the process once the file is removed.
                    s.Abandoned = true;
                    s.Changed.notify_all();
                    lock.unlock();
                    stopped();
                    return;
                }
                const auto slot = s.Slots.find(segment);
                if (slot == s.Slots.end())
                    continue;
                taken.swap(slot->second.Pictures);
                done = slot->second.Done;
                for (const TSegmentPicture& picture : taken)
                    s.WaitingBytes -= static_cast<std::int64_t>(picture.Data.size());
                if (done) {
                    s.Slots.erase(slot);
                    s.Head = segment + 1;
                }
                s.Changed.notify_all();
            }
            for (const TSegmentPicture& picture : taken) {
                writer.WriteEncodedPicture(
                    {picture.Data.data(), picture.Data.size(), picture.Key, picture.Pts + offset, picture.Dts + offset});
                pictureDone(++written);
            }
            taken.clear();
        }
    }
}
