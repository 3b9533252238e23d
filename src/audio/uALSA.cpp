// uALSA: device set-up, the playback thread and its write loop.
// Depends on uShared and libasound.
#include "uALSA.h"

#include <cerrno>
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
constexpr std::string_view LineCantSetHwParams = "[uALSA] ERROR: Can't set harware parameters: ";
constexpr std::string_view LineRateDiffers = "[uALSA] WARNING: samplerate ";
constexpr std::string_view LineSetupDone = "[uALSA] INFO: ALSA setup done";
constexpr std::string_view LinePlayWhilePlaying = "[uALSA] ERROR: PlayBuffer called whilst thread not finished.";
constexpr std::string_view LineStartWhilePlaying = "[uALSA] ERROR: Start called whilst thread not finished.";
constexpr std::string_view LineEmptyBuffer = "[uALSA] WARNING: pcm buffer is empty!";
constexpr std::string_view LineUnderrun = "[uALSA] WARNING: Buffer underrun during playback (-EPIPE)";
constexpr std::string_view LineCantWrite = "[uALSA] ERROR: Can't write to PCM device: ";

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

} // namespace

snd_pcm_sframes_t TALSAPcmSink::Write(const std::uint8_t* frames, snd_pcm_uframes_t count)
{
    return snd_pcm_writei(Pcm, frames, count);
}

int TALSAPcmSink::Prepare()
{
    return snd_pcm_prepare(Pcm);
}

int TALSAPcmSink::Recover(int error)
{
    return snd_pcm_recover(Pcm, error, 1);
}

void PlayPcmBytes(IPcmSink& sink, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t frameBytes,
                  std::uint64_t periodFrames, std::atomic<bool>& loop, const std::atomic<bool>& stop)
{
    // Less than one whole frame is nothing to play, looping or not.
    if (frameBytes == 0 || length < frameBytes || periodFrames == 0)
        return;
    std::uint32_t position = 0;
    // True while the last write failed: an error that comes back before any write
    // succeeds is not going away, and retrying it would only repeat its line.
    bool failing = false;
    while (!stop.load() && (length - position >= frameBytes || loop.load())) {
        if (length - position < frameBytes)
            position = 0;
        const std::uint64_t framesLeft = (length - position) / frameBytes;
        const std::uint64_t frames = framesLeft < periodFrames ? framesLeft : periodFrames;
        const snd_pcm_sframes_t result = sink.Write(bytes + position, static_cast<snd_pcm_uframes_t>(frames));
        if (result >= 0) {
            position += static_cast<std::uint32_t>(result) * frameBytes;
            failing = false;
            continue;
        }
        int error = static_cast<int>(result);
        if (!failing && error == -EPIPE) {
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
        std::string text(LineCantWrite);
        text += snd_strerror(error);
        LogLine(text);
        loop.store(false);
        return;
    }
}

TALSA::TALSA(TALSAConfig& config)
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
    snd_pcm_hw_params_any(pcm, params);

    HaltOnSetupError(snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED), LineCantSetAccess);
    HaltOnSetupError(snd_pcm_hw_params_set_format(pcm, params, config.SampleFormat), LineCantSetFormat);
    HaltOnSetupError(snd_pcm_hw_params_set_channels(pcm, params, config.Channels), LineCantSetChannels);
    const std::int32_t requestedRate = config.SampleRate;
    unsigned int rate = static_cast<unsigned int>(config.SampleRate);
    HaltOnSetupError(snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr), LineCantSetRate);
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
    TALSAPcmSink sink(PcmHandle.get());
    const auto frameBytes = static_cast<std::uint32_t>(snd_pcm_frames_to_bytes(PcmHandle.get(), 1));
    PlayPcmBytes(sink, Buffer.Data(), static_cast<std::uint32_t>(Buffer.Length()), frameBytes, PeriodFrames, Loop,
                 StopRequested);
    Playing.store(false);
}
