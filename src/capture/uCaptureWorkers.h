// uCaptureWorkers: a video capture drawn and encoded by several workers at once.
// Each worker is a process with an offscreen context and a scene of its own
// (processes share nothing of the GL's implementation: Mesa's llvmpipe crashed
// now and then with several contexts drawing at once on threads of one process).
// Of J workers, worker i takes the segments i, i + J, i + 2J, ...: it steps its
// scene to each segment's first frame, draws the segment, encodes it with a
// fresh segment encoder and sends the encoded pictures through its pipe. The
// caller's thread checks every message and muxes the segments' pictures in
// order. What waits to be muxed is bounded, whatever the range's length: beyond
// it the workers ahead wait on their pipes. Depends
// on uCaptureOptions, uCaptureScene, uOffscreen, uSegmentEncoder, uVideoWriter,
// uWorkerPipe (the messages and their checks), uInterruptCleanup and uStopSignals.
#pragma once

#include "uCaptureOptions.h"
#include "uShared.h"
#include "uVideoWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The number of CPUs this process may run on (its affinity mask, which taskset
// and a cgroup's cpuset set): the default number of workers.
std::int32_t UsableCores();

// The memory one worker holds at its peak for a capture of options' size and kind.
std::int64_t WorkerBytes(const TCaptureOptions& options);

// How many workers a capture of options uses when asked for jobs: no more than
// its segments, since a worker draws whole segments, nor than fit with what
// waits to be muxed in 8 GiB (at 3840x2160, 6 for an .mp4, 4 for an .mkv).
std::int32_t WorkerCount(const TCaptureOptions& options, std::int32_t jobs);

// How many workers a capture of options uses when no number is asked for, on
// cores CPUs: WorkerCount's, unless their last round of segments would be at
// most half full; then no more than finish the segments in as many rounds.
// Fifteen segments on 13 cores, say, take two rounds either way: on 8 workers
// both are full, or nearly, where on 13 the second is two segments on an idle machine
// (measured: 12.2 s against 14.5 s for 30 s at 1920x1080 and 60 fps).
std::int32_t DefaultWorkerCount(const TCaptureOptions& options, std::int32_t cores);

class TCaptureWorkers {
public:
    // Starts count workers (count >= 1) for the frames of options (FirstFrame(),
    // FrameCount()); each creates its offscreen context and loads the demo's
    // assets from demoPath into a scene of its own (the first worker's loading
    // lines go to log, the others' are the same and are dropped). To be made
    // while the process has no thread but its first, with the stop signals
    // installed (InstallStopSignals). Returns once every worker has loaded;
    // throws the failure of a worker's loading, the first worker's before the
    // others'. On a stop signal, ends every worker and then the process with it.
    TCaptureWorkers(const TCaptureOptions& options, std::int32_t count, const std::string& demoPath, TLogSink log);
    // Ends the workers where they are and waits for them. Never throws.
    ~TCaptureWorkers();
    TCaptureWorkers(const TCaptureWorkers&) = delete;
    TCaptureWorkers& operator=(const TCaptureWorkers&) = delete;

    // The song of the first worker's scene, for the writer; valid while this lives.
    TSongSamples Song() const;
    // Lets the workers draw, and muxes every picture of every segment, in order,
    // into writer (made with TEncodedPictures without a header), calling
    // pictureDone(n) after the nth. When a stop signal has arrived, ends every
    // worker and calls stopped(), which is not to return: it ends the process. A
    // worker's failure (its own line, or how it ended) is thrown here; the
    // others end with this object.
    void Write(TVideoWriter& writer, const std::function<void()>& stopped,
               const std::function<void(std::int64_t)>& pictureDone);

private:
    struct TState;
    std::unique_ptr<TState> State;
};
