// uALSA: device set-up, the playback thread and its write loop, which opens a lost
// device again.
// Depends on uShared and libasound.
#include "uALSA.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// Every line the unit prints, listed once (those that take a value end where it goes).
constexpr std::string_view LineUsingDevice = "[uALSA] using audio device: ";
constexpr std::string_view LineCantOpen = "[uALSA] ERROR: can't open PCM Device \"";
constexpr std::string_view LineCantSetAccess = "[uALSA] ERROR: Can't set interleaved mode: ";
constexpr std::string_view LineCantSetFormat = "[uALSA] ERROR: Can't set format: ";
constexpr std::string_view LineCantSetChannels = "[uALSA] ERROR: Can't set channels number: ";
constexpr std::string_view LineCantSetRate = "[uALSA] ERROR: Can't set rate: ";
constexpr std::string_view LineCantSetHwParams = "[uALSA] ERROR: Can't set hardware parameters: ";
constexpr std::string_view LineRateDiffers = "[uALSA] WARNING: samplerate ";
constexpr std::string_view LineSetupDone = "[uALSA] INFO: ALSA setup done";
constexpr std::string_view LinePlayWhilePlaying = "[uALSA] ERROR: PlayBuffer called whilst thread not finished.";
constexpr std::string_view LineStartWhilePlaying = "[uALSA] ERROR: Start called whilst thread not finished.";
constexpr std::string_view LineEmptyBuffer = "[uALSA] WARNING: pcm buffer is empty!";
constexpr std::string_view LineUnderrun = "[uALSA] WARNING: Buffer underrun during playback (-EPIPE)";
constexpr std::string_view LineCantWrite = "[uALSA] ERROR: Can't write to PCM device: ";
constexpr std::string_view LineDeviceBack = "[uALSA] INFO: PCM device \"";
constexpr std::string_view LineDeviceBackEnd = "\" is back; the song plays on";

// The enumerator name of a sample format as the ALSA headers spell it.
std::string FormatEnumeratorName(snd_pcm_format_t format)
{
    const char* name = snd_pcm_format_name(format);
    if (name == nullptr)
        return std::to_string(static_cast<int>(format));
    return std::string("SND_PCM_FORMAT_") + name;
}

// Ends the program when a set-up step failed: its line with ALSA's reason, then 110.
void HaltOnSetupError(int result, std::string_view line)
{
    if (result >= 0)
        return;
    std::string text(line);
    text += snd_strerror(result);
    LogLine(text);
    Halt(ExitCode::AudioSetup);
}

// A set-up step that the device refused: ALSA's error and the step's line.
struct TSetupRefusal {
    int Error = 0;
    std::string_view Line;
};

// Fills params with the device's whole configuration space and narrows it to
// interleaved frames of the configured format and channels at the rate nearest
// to rate, which is written back. Nothing is installed yet.
TSetupRefusal ChooseParameters(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const TALSAConfig& config,
                               unsigned int& rate)
{
    snd_pcm_hw_params_any(pcm, params);
    if (const int e = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED); e < 0)
        return {e, LineCantSetAccess};
    if (const int e = snd_pcm_hw_params_set_format(pcm, params, config.SampleFormat); e < 0)
        return {e, LineCantSetFormat};
    if (const int e = snd_pcm_hw_params_set_channels(pcm, params, config.Channels); e < 0)
        return {e, LineCantSetChannels};
    if (const int e = snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr); e < 0)
        return {e, LineCantSetRate};
    return {};
}

// The one owner of the song's place while the device is lost: where the song
// would be now, in frames since its start, had it never stopped.
std::uint64_t FramesSince(std::uint64_t startedMs, std::uint64_t nowMs, std::uint32_t rate)
{
    return (nowMs - startedMs) * rate / 1000;
}

// Opens the lost device again, pausing longer after each attempt that failed;
// false when stop is set first. failedAttempts carries on from earlier calls until
// the device plays again, so a device that opens but will not play is not hammered.
bool ReopenUntilStopped(IPcmSink& sink, IPlaybackClock& clock, const std::atomic<bool>& stop,
                        unsigned& failedAttempts)
{
    for (;;) {
        if (failedAttempts > 0)
            clock.Pause(ReopenPauseMilliseconds(failedAttempts - 1), stop);
        if (stop.load())
            return false;
        if (sink.Reopen() == 0)
            return true;
        ++failedAttempts;
    }
}

} // namespace

// alsa-lib 1.2.8 declares snd_lib_error_set_local after the end of its extern "C"
// block, so C++ would look for a mangled name: this declaration names the C symbol.
extern "C" snd_local_error_handler_t SetThreadAlsaErrorHandler(snd_local_error_handler_t handler) __asm__(
    "snd_lib_error_set_local");

namespace {

// While one lives, ALSA's own error lines on this thread go nowhere.
class TQuietAlsaErrors {
public:
    TQuietAlsaErrors() : Previous(SetThreadAlsaErrorHandler(&Ignore)) {}
    ~TQuietAlsaErrors() { SetThreadAlsaErrorHandler(Previous); }
    TQuietAlsaErrors(const TQuietAlsaErrors&) = delete;
    TQuietAlsaErrors& operator=(const TQuietAlsaErrors&) = delete;

private:
    static void Ignore(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, va_list /*args*/)
    {
    }
    snd_local_error_handler_t Previous;
};

} // namespace

// A sink whose stream is closed has nothing to write to: its calls fail the way
// ALSA's do on a stream in the wrong state, so the loop treats it as lost.
snd_pcm_sframes_t TALSAPcmSink::Write(const std::uint8_t* frames, snd_pcm_uframes_t count)
{
    return Pcm ? snd_pcm_writei(Pcm.get(), frames, count) : -EBADFD;
}

int TALSAPcmSink::Prepare()
{
    return Pcm ? snd_pcm_prepare(Pcm.get()) : -EBADFD;
}

int TALSAPcmSink::Recover(int error)
{
    return Pcm ? snd_pcm_recover(Pcm.get(), error, 1) : error;
}

snd_pcm_uframes_t TALSAPcmSink::BufferFrames() const
{
    snd_pcm_uframes_t frames = 0;
    return Pcm && snd_pcm_hw_params_get_buffer_size(Params, &frames) == 0 ? frames : 0;
}

void TALSAPcmSink::Close()
{
    Pcm.reset();
}

int TALSAPcmSink::Reopen()
{
    Pcm.reset();
    const TQuietAlsaErrors quiet;
    snd_pcm_t* pcm = nullptr;
    if (const int e = snd_pcm_open(&pcm, Config.Device.c_str(), SND_PCM_STREAM_PLAYBACK, 0); e < 0)
        return e;
    TPcmHandle opened(pcm);
    auto rate = static_cast<unsigned int>(Config.SampleRate);
    if (const TSetupRefusal refusal = ChooseParameters(pcm, Params, Config, rate); refusal.Error < 0)
        return refusal.Error;
    // Another rate would play the song at another speed and pitch: not the same device.
    if (rate != static_cast<unsigned int>(Config.SampleRate))
        return -EINVAL;
    if (const int e = snd_pcm_hw_params(pcm, Params); e < 0)
        return e;
    Pcm = std::move(opened);
    return 0;
}

std::uint64_t TMonotonicPlaybackClock::NowMilliseconds()
{
    return MonotonicMilliseconds();
}

void TMonotonicPlaybackClock::Pause(std::uint64_t milliseconds, const std::atomic<bool>& stop)
{
    // Short naps, so that a stop request ends the pause within one of them.
    constexpr std::uint64_t Nap = 10;
    const std::uint64_t until = NowMilliseconds() + milliseconds;
    for (std::uint64_t now = NowMilliseconds(); now < until && !stop.load(); now = NowMilliseconds())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Nap, until - now)));
}

IPlaybackClock& SystemPlaybackClock()
{
    static TMonotonicPlaybackClock clock;
    return clock;
}

std::uint64_t ReopenPauseMilliseconds(unsigned failedAttempts)
{
    constexpr std::uint64_t First = 100;
    constexpr std::uint64_t Longest = 2000;
    std::uint64_t pause = First;
    for (unsigned i = 0; i < failedAttempts && pause < Longest; ++i)
        pause *= 2;
    return std::min(pause, Longest);
}

void PlayPcmBytes(IPcmSink& sink, IPlaybackClock& clock, const TPcmPlayback& playback,
                  const std::atomic<bool>& loop, const std::atomic<bool>& stop)
{
    const std::uint32_t length = playback.Length;
    const std::uint32_t frameBytes = playback.FrameBytes;
    // Less than one whole frame is nothing to play, looping or not.
    if (frameBytes == 0 || length < frameBytes || playback.PeriodFrames == 0)
        return;
    const std::uint64_t songFrames = length / frameBytes;
    const std::uint64_t started = clock.NowMilliseconds();
    std::uint32_t position = 0;
    // True while the last write failed: an error that comes back before any write
    // succeeds is not going away, and retrying it would only repeat its line.
    bool failing = false;
    // True from opening the lost device again until it has played: until it has
    // taken more frames than its buffer holds (framesSinceReopen), which a device
    // that accepts a buffer and then fails every write never does.
    bool reopened = false;
    std::uint64_t framesSinceReopen = 0;
    unsigned failedAttempts = 0;
    while (!stop.load() && (length - position >= frameBytes || loop.load())) {
        if (length - position < frameBytes)
            position = 0;
        const std::uint64_t framesLeft = (length - position) / frameBytes;
        const std::uint64_t frames = std::min(framesLeft, playback.PeriodFrames);
        snd_pcm_sframes_t result = sink.Write(playback.Bytes + position, static_cast<snd_pcm_uframes_t>(frames));
        // A blocking write that takes nothing plays nothing: retried at once, it would spin.
        if (result == 0)
            result = -EIO;
        if (result > 0) {
            position += static_cast<std::uint32_t>(result) * frameBytes;
            failing = false;
            if (reopened) {
                framesSinceReopen += static_cast<std::uint64_t>(result);
                if (framesSinceReopen > sink.BufferFrames()) {
                    std::string text(LineDeviceBack);
                    text += sink.DeviceName();
                    text += LineDeviceBackEnd;
                    LogLine(text);
                    reopened = false;
                    failedAttempts = 0;
                }
            }
            continue;
        }
        int error = static_cast<int>(result);
        if (reopened) {
            // Opened, but it does not play: still lost, and that was one more attempt.
            ++failedAttempts;
        } else if (!failing && error == -EPIPE) {
            // The device ran dry; once it is prepared the same frames go out again.
            LogLine(LineUnderrun);
            const int prepared = sink.Prepare();
            if (prepared == 0) {
                failing = true;
                continue;
            }
            error = prepared;
        } else if (!failing && sink.Recover(error) == 0) {
            failing = true;
            continue;
        }
        if (!reopened) {
            std::string text(LineCantWrite);
            text += snd_strerror(error);
            LogLine(text);
        }
        // The device is lost (a sound server that went away, a headset pulled out):
        // a fresh stream is the only way back.
        sink.Close();
        if (!ReopenUntilStopped(sink, clock, stop, failedAttempts))
            return;
        reopened = true;
        framesSinceReopen = 0;
        failing = false;
        // The song goes on where time has taken it, so the music stays with the scene.
        const std::uint64_t now = FramesSince(started, clock.NowMilliseconds(), playback.Rate);
        if (!loop.load() && now >= songFrames)
            return;
        position = static_cast<std::uint32_t>((now % songFrames) * frameBytes);
    }
}

TALSA::TALSA(TALSAConfig& config, IPlaybackClock& clock) : Clock(clock)
{
    LogLine(std::string(LineUsingDevice) + config.Device + "; samplerate: " + std::to_string(config.SampleRate) +
            "; channels: " + std::to_string(config.Channels) +
            "; format: " + FormatEnumeratorName(config.SampleFormat));

    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, config.Device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (opened < 0) {
        LogLine(std::string(LineCantOpen) + config.Device + "\": " + snd_strerror(opened));
        Halt(ExitCode::AudioSetup);
    }
    PcmHandle.reset(pcm);

    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_malloc(&params);
    HwParams.reset(params);

    const std::int32_t requestedRate = config.SampleRate;
    auto rate = static_cast<unsigned int>(config.SampleRate);
    const TSetupRefusal refusal = ChooseParameters(pcm, params, config, rate);
    HaltOnSetupError(refusal.Error, refusal.Line);
    config.SampleRate = static_cast<std::int32_t>(rate);
    // The song then plays at the wrong speed and pitch; worth one line.
    if (config.SampleRate != requestedRate)
        LogLine(std::string(LineRateDiffers) + std::to_string(requestedRate) +
                " not available; the device plays at " + std::to_string(config.SampleRate));
    // Installing the parameters leaves the stream prepared.
    HaltOnSetupError(snd_pcm_hw_params(pcm, params), LineCantSetHwParams);

    snd_pcm_uframes_t periodFrames = 0;
    snd_pcm_hw_params_get_period_size(params, &periodFrames, nullptr);
    PeriodFrames = periodFrames;
    unsigned int periodTime = 0;
    snd_pcm_hw_params_get_period_time(params, &periodTime, nullptr);
    PeriodTime = periodTime;

    Config = config;
    Buffer = TUInt8DynArray();
    LogLine(LineSetupDone);
    Playing.store(false);
}

TALSA::~TALSA()
{
    StopRequested.store(true);
    if (Thread.joinable())
        Thread.join();
}

bool TALSA::PlayBuffer(TUInt8DynArray buffer, bool loop)
{
    if (Playing.load()) {
        LogLine(LinePlayWhilePlaying);
        return false;
    }
    Buffer = std::move(buffer);
    Loop.store(loop);
    Start();
    return true;
}

void TALSA::Start()
{
    if (Playing.load()) {
        LogLine(LineStartWhilePlaying);
        return;
    }
    if (Buffer.Empty())
        LogLine(LineEmptyBuffer);
    // A previous playback has ended (Playing is false): collect its thread first.
    if (Thread.joinable())
        Thread.join();
    Playing.store(true);
    try {
        Thread = std::thread(&TALSA::Execute, this);
    } catch (const std::system_error& e) {
        Playing.store(false);
        throw EThreadError(std::string("Cannot create the playback thread: ") + e.what());
    }
}

void TALSA::Execute()
{
    TALSAPcmSink sink(PcmHandle, HwParams.get(), Config);
    // From the configuration, not the stream: a stream lost in an earlier playback is closed.
    const auto frameBytes =
        static_cast<std::uint32_t>(snd_pcm_format_physical_width(Config.SampleFormat) / 8 * Config.Channels);
    const TPcmPlayback playback{Buffer.Data(), static_cast<std::uint32_t>(Buffer.Length()), frameBytes, PeriodFrames,
                                static_cast<std::uint32_t>(Config.SampleRate)};
    PlayPcmBytes(sink, Clock, playback, Loop, StopRequested);
    Playing.store(false);
}
