// uALSA: plays a block of interleaved PCM bytes on an ALSA playback device from a
// thread of its own, one blocking period-sized write at a time, optionally looping.
// Depends on uShared (arrays, logging, Halt) and libasound.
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
};

// IPcmSink over an open ALSA PCM handle (not owned).
class TALSAPcmSink final : public IPcmSink {
public:
    explicit TALSAPcmSink(snd_pcm_t* pcm) : Pcm(pcm) {}
    snd_pcm_sframes_t Write(const std::uint8_t* frames, snd_pcm_uframes_t count) override;
    int Prepare() override;
    int Recover(int error) override;

private:
    snd_pcm_t* Pcm;
};

// Writes the bytes to the sink a period at a time (fewer frames at the end), from
// byte 0 again after the last while loop is set, until the end is reached with
// loop clear or stop is set. An underrun is reported and its frames written again;
// another error is handed to the sink's recovery, and one that cannot be recovered
// (or comes back before any write succeeds) is reported once, clears loop and ends
// the playback. Allocates nothing.
void PlayPcmBytes(IPcmSink& sink, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t frameBytes,
                  std::uint64_t periodFrames, std::atomic<bool>& loop, const std::atomic<bool>& stop);

// The playback thread: the device is opened and configured on construction (any
// refusal ends the program with exit code 110); PlayBuffer hands it the bytes and
// starts the thread.
class TALSA {
public:
    explicit TALSA(TALSAConfig& config);
    // Only for tests that create and drop players: asks a running thread to stop
    // after its current write and waits for it. The program never destroys its player.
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

    struct TPcmCloser {
        void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
    };
    struct THwParamsFree {
        void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
    };

    std::unique_ptr<snd_pcm_t, TPcmCloser> PcmHandle;
    std::unique_ptr<snd_pcm_hw_params_t, THwParamsFree> HwParams;
    TUInt8DynArray Buffer;
    std::thread Thread;
    std::atomic<bool> StopRequested{false}; // set by the destructor only
};
