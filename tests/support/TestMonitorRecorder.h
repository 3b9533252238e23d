// A recording of a sink's monitor (16-bit stereo at 44.1 kHz), the harness's null
// sink unless another is named, through a parec child process, with the time at
// which each frame arrived. Depends on parec (pulseaudio-utils) and the
// harness's MORVEL_SINK.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct TFrame {
    std::int16_t Left;
    std::int16_t Right;
    bool operator==(const TFrame&) const = default;
};

// Records from construction until Stop (or until the sound server goes away),
// at most capacitySeconds of sound; only this object ends its parec. It records
// the harness's sink, or the one named.
class TMonitorRecorder {
public:
    explicit TMonitorRecorder(std::size_t capacitySeconds = 20, const std::string& sink = "");
    ~TMonitorRecorder();
    TMonitorRecorder(const TMonitorRecorder&) = delete;
    TMonitorRecorder& operator=(const TMonitorRecorder&) = delete;

    bool Running() const { return Pid > 0; }
    std::size_t FramesSoFar() const { return Received.load() / 4; }

    // Waits until the recording holds at least this many frames.
    bool WaitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const;

    // The frame at index i, for i below FramesSoFar() (the reader wrote it
    // before it published the count).
    TFrame FrameAt(std::size_t i) const;

    // When the frame at index i (below FramesSoFar()) was recorded, as far as this
    // process can tell: each read is stamped, and its frames are placed before
    // the stamp at the pace of 44.1 kHz.
    std::chrono::steady_clock::time_point ArrivalOf(std::size_t i) const;

    // Waits until the first frame of the pattern has been recorded and then
    // framesAfter more; returns where the pattern starts (npos on timeout).
    std::size_t WaitForPattern(TFrame first, std::size_t framesAfter, std::chrono::milliseconds timeout) const;

    // Ends parec and returns the frames recorded.
    std::vector<TFrame> Stop();

private:
    // One read: how many bytes the recording held after it, and when.
    struct TArrival {
        std::size_t Bytes;
        std::chrono::steady_clock::time_point Time;
    };

    pid_t Pid = -1;
    int Fd = -1;
    std::vector<std::uint8_t> Bytes;
    std::atomic<std::size_t> Received{0};
    std::vector<TArrival> Arrivals;         // one a read: at most one a frame
    std::atomic<std::size_t> ArrivalCount{0}; // those written, published before Received
    std::thread Reader;
};
