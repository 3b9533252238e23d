// uCaptureWorkers: a video capture drawn and encoded by several workers at once.
// Each worker is a thread with an offscreen context and a scene of its own; it
// takes the range's segments one at a time, lowest first, steps its scene to the
// segment's first frame, draws the segment and encodes it with a fresh segment
// encoder. The caller's thread muxes the segments' pictures in order as they
// come. What waits to be muxed is bounded, whatever the range's length. Depends
// on uCaptureOptions, uCaptureScene, uOffscreen, uSegmentEncoder, uVideoWriter
// and uStopSignals.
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

class TCaptureWorkers {
public:
    // Starts count workers (count >= 1) for the frames of options (FirstFrame(),
    // FrameCount()); each creates its offscreen context and loads the demo's
    // assets from demoPath into a scene of its own (the first worker's loading
    // lines go to log, the others' are the same and are dropped). Returns once
    // every worker has loaded; throws what a worker's loading threw, the first
    // worker's before the others'.
    TCaptureWorkers(const TCaptureOptions& options, std::int32_t count, const std::string& demoPath, TLogSink log);
    // Stops the workers where they are and waits for them. Never throws.
    ~TCaptureWorkers();
    TCaptureWorkers(const TCaptureWorkers&) = delete;
    TCaptureWorkers& operator=(const TCaptureWorkers&) = delete;

    // The song of the first worker's scene, for the writer; valid while this lives.
    TSongSamples Song() const;
    // Lets the workers draw, and muxes every picture of every segment, in order,
    // into writer (made with TEncodedPictures without a header), calling
    // pictureDone(n) after the nth. When a stop signal has arrived, tells the
    // workers to stop and calls stopped(), which is not to return: it ends the
    // process, and the workers with it. A worker's failure stops the others and
    // is thrown here.
    void Write(TVideoWriter& writer, const std::function<void()>& stopped,
               const std::function<void(std::int64_t)>& pictureDone);

private:
    struct TState;
    std::unique_ptr<TState> State;
};
