// uALSA: plays a block of interleaved PCM bytes on an ALSA playback device from a
// thread of its own, one blocking period-sized write at a time, optionally looping,
// and opens a device that went away again.
// Depends on uShared (arrays, logging, Halt, the monotonic clock) and libasound.
#pragma once

#include "uShared.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// What the playback is asked for. The constructor of TALSA writes back the rate
// that the device accepted.
struct TALSAConfig {
    std::string Device;
    std::int32_t SampleRate = 0;
    std::uint32_t Channels = 0;
    snd_pcm_format_t SampleFormat = SND_PCM_FORMAT_S16_LE;
};

// What the write loop needs from a playback stream: the ALSA device in the
// program, a scripted stand-in in tests. Results are ALSA's (negative errno).
class IPcmSink {
public:
    virtual ~IPcmSink() = default;
    // Writes count whole frames (blocking); the frames written or an error.
    virtual snd_pcm_sframes_t Write(const std::uint8_t* frames, snd_pcm_uframes_t count) = 0;
    // Makes the stream ready again after an underrun.
    virtual int Prepare() = 0;
    // Lets ALSA repair the stream after a write error; 0 when it did.
    virtual int Recover(int error) = 0;
    // Lets go of a stream that is lost.
    virtual void Close() = 0;
    // Opens the device again by the same name with the same parameters; 0 when
    // it is ready to play, else the stream stays closed.
    virtual int Reopen() = 0;
    // The device's name, for the line that says it is back.
    virtual const std::string& DeviceName() const = 0;
    // The frames the opened stream's buffer holds: writes of that many succeed
    // before the device has played anything.
    virtual snd_pcm_uframes_t BufferFrames() const = 0;
};

// The time the write loop keeps: a monotonic clock, and a pause that a stop
// request cuts short. Passed in, so tests can script both.
class IPlaybackClock {
public:
    virtual ~IPlaybackClock() = default;
    // Milliseconds from an arbitrary origin; never goes back.
    virtual std::uint64_t NowMilliseconds() = 0;
    // Waits this long, or returns soon after stop is set.
    virtual void Pause(std::uint64_t milliseconds, const std::atomic<bool>& stop) = 0;
};

// The system's monotonic clock (MonotonicMilliseconds) and real sleeps.
class TMonotonicPlaybackClock final : public IPlaybackClock {
public:
    std::uint64_t NowMilliseconds() override;
    void Pause(std::uint64_t milliseconds, const std::atomic<bool>& stop) override;
};

// The clock of the program's playback.
IPlaybackClock& SystemPlaybackClock();

// The pause before the next attempt to open a lost device again, after attempts
// that failed: 100 ms, doubled each time, at most 2 s.
std::uint64_t ReopenPauseMilliseconds(unsigned failedAttempts);

// What the write loop plays: interleaved frames, how many go in one write, and
// the rate that turns time since the start into a place in the bytes.
struct TPcmPlayback {
    const std::uint8_t* Bytes = nullptr;
    std::uint32_t Length = 0;     // bytes; a partial frame at the end is not played
    std::uint32_t FrameBytes = 0;
    std::uint64_t PeriodFrames = 0;
    std::uint32_t Rate = 0;       // frames per second
};

// Writes the bytes to the sink a period at a time (fewer frames at the end), from
// byte 0 again after the last while loop is set, until the end is reached with
// loop clear or stop is set. An underrun is reported and its frames written again;
// another error is handed to the sink's recovery. One that cannot be recovered (or
// comes back before any write succeeds) means the device is lost: its line once,
// the stream closed, then opened again after pauses that grow (see
// ReopenPauseMilliseconds) until it plays or stop is set. Once it plays, one line
// says so and the song goes on where it would be had it never stopped: at the
// time since the start, modulo the song's length (without loop, a song whose time
// is over ends there). Allocates nothing.
void PlayPcmBytes(IPcmSink& sink, IPlaybackClock& clock, const TPcmPlayback& playback,
                  const std::atomic<bool>& loop, const std::atomic<bool>& stop);

// Owners of the ALSA objects: each closed or freed once, by its holder.
struct TPcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using TPcmHandle = std::unique_ptr<snd_pcm_t, TPcmCloser>;
struct THwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using THwParamsBlock = std::unique_ptr<snd_pcm_hw_params_t, THwParamsFree>;

// IPcmSink over an ALSA device: plays on the handle it is given (not owned) and,
// when the stream is lost, opens the configuration's device into that handle
// again with the same parameters, keeping ALSA's own error lines quiet meanwhile
// (a server that is down would otherwise print one for every attempt).
class TALSAPcmSink final : public IPcmSink {
public:
    TALSAPcmSink(TPcmHandle& pcm, snd_pcm_hw_params_t* params, const TALSAConfig& config)
        : Pcm(pcm), Params(params), Config(config)
    {
    }
    snd_pcm_sframes_t Write(const std::uint8_t* frames, snd_pcm_uframes_t count) override;
    int Prepare() override;
    int Recover(int error) override;
    void Close() override;
    int Reopen() override;
    const std::string& DeviceName() const override { return Config.Device; }
    snd_pcm_uframes_t BufferFrames() const override;

private:
    TPcmHandle& Pcm;
    snd_pcm_hw_params_t* Params;
    const TALSAConfig& Config;
};

// The playback thread: the device is opened and configured on construction (any
// refusal ends the program with exit code 110); PlayBuffer hands it the bytes and
// starts the thread. A device lost while playing is opened again by the thread
// (see PlayPcmBytes), which the main thread never waits for.
class TALSA {
public:
    explicit TALSA(TALSAConfig& config, IPlaybackClock& clock = SystemPlaybackClock());
    // Only for tests that create and drop players: asks a running thread to stop
    // after its current write or pause and waits for it. The program never
    // destroys its player.
    ~TALSA();
    TALSA(const TALSA&) = delete;
    TALSA& operator=(const TALSA&) = delete;

    // Plays the caller's bytes (shared, not copied) from the first frame; false
    // (and a line) when a playback is still running.
    bool PlayBuffer(TUInt8DynArray buffer, bool loop);
    // Starts the thread on the current buffer, unless one is still running.
    void Start();

    std::uint64_t PeriodFrames = 0; // frames in each write, as the device chose
    std::uint32_t PeriodTime = 0;   // microseconds per period, as the device chose
    std::atomic<bool> Loop{false};
    std::atomic<bool> Playing{false};

private:
    // The thread body: plays Buffer, then clears Playing.
    void Execute();

    TALSAConfig Config; // with the rate the device accepted: what a reopened stream gets
    IPlaybackClock& Clock;
    TPcmHandle PcmHandle;
    THwParamsBlock HwParams;
    TUInt8DynArray Buffer;
    std::thread Thread;
    std::atomic<bool> StopRequested{false}; // set by the destructor only
};
