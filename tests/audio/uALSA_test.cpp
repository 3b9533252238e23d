// Tests of the playback write loop against a scripted stream (periods, the last
// short write, looping from byte 0, underruns and write errors), and of the device
// set-up on ALSA's "null" device and an unknown name (no sound server needed).
#include "uALSA.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One write as the stream saw it: byte offset into the buffer and frame count.
struct TWrite {
    std::size_t Offset;
    std::uint64_t Frames;
    bool operator==(const TWrite&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TWrite& w)
{
    return os << "{" << w.Offset << ", " << w.Frames << "}";
}

// A stream that records every call and answers from a script: each write takes
// the next scripted result (0 in the script means "accept all frames"); after
// StopAfter writes it raises the stop request, as the destructor would.
class TScriptedSink final : public IPcmSink {
public:
    TScriptedSink(const std::uint8_t* base, std::atomic<bool>& stop) : Base(base), Stop(stop) {}

    snd_pcm_sframes_t Write(const std::uint8_t* frames, snd_pcm_uframes_t count) override
    {
        Writes.push_back({static_cast<std::size_t>(frames - Base), count});
        if (Writes.size() >= StopAfter)
            Stop.store(true);
        if (Writes.size() > 64)
            Stop.store(true); // a runaway loop ends the test instead of hanging it
        snd_pcm_sframes_t result = 0;
        if (!WriteResults.empty()) {
            result = WriteResults.front();
            WriteResults.pop_front();
        }
        return result == 0 ? static_cast<snd_pcm_sframes_t>(count) : result;
    }
    int Prepare() override
    {
        ++Prepares;
        return PrepareResult;
    }
    int Recover(int error) override
    {
        Recovered.push_back(error);
        return RecoverResult;
    }

    const std::uint8_t* Base;
    std::atomic<bool>& Stop;
    std::deque<snd_pcm_sframes_t> WriteResults;
    std::size_t StopAfter = 1000;
    int PrepareResult = 0;
    int RecoverResult = 0;
    std::vector<TWrite> Writes;
    int Prepares = 0;
    std::vector<int> Recovered;
};

struct TLoopCase {
    const char* Name;
    std::uint32_t Length;        // bytes in the buffer (4-byte frames)
    std::uint64_t PeriodFrames;
    bool Loop;
    std::size_t StopAfter;       // writes until the stop request (looping cases)
    std::vector<snd_pcm_sframes_t> Results;
    int PrepareResult;
    int RecoverResult;
    std::vector<TWrite> Writes;
    std::string Lines;
    int Prepares;
    std::vector<int> Recovered;
    bool LoopAfter;
};

const std::string Underrun = "[uALSA] WARNING: Buffer underrun during playback (-EPIPE)\n";

std::string CantWrite(int error)
{
    return std::string("[uALSA] ERROR: Can't write to PCM device: ") + snd_strerror(error) + "\n";
}

TEST(PlayPcmBytes, WritesPeriodsLoopsAndRecovers)
{
    const std::vector<TLoopCase> cases = {
        {"whole periods", 48, 4, false, 1000, {}, 0, 0, {{0, 4}, {16, 4}, {32, 4}}, "", 0, {}, false},
        {"last write carries the rest", 48, 5, false, 1000, {}, 0, 0, {{0, 5}, {20, 5}, {40, 2}}, "", 0, {}, false},
        {"period larger than the buffer", 48, 1024, false, 1000, {}, 0, 0, {{0, 12}}, "", 0, {}, false},
        {"a partial frame at the end is not played", 50, 5, false, 1000, {}, 0, 0,
         {{0, 5}, {20, 5}, {40, 2}}, "", 0, {}, false},
        {"looping starts again at byte 0", 50, 5, true, 5, {}, 0, 0,
         {{0, 5}, {20, 5}, {40, 2}, {0, 5}, {20, 5}}, "", 0, {}, true},
        {"a short write goes on from where it stopped", 48, 5, false, 1000, {3}, 0, 0,
         {{0, 5}, {12, 5}, {32, 4}}, "", 0, {}, false},
        {"empty buffer, looping", 0, 5, true, 1000, {}, 0, 0, {}, "", 0, {}, true},
        {"less than one frame, looping", 3, 5, true, 1000, {}, 0, 0, {}, "", 0, {}, true},
        {"underrun: same frames again", 48, 4, false, 1000, {0, -EPIPE}, 0, 0,
         {{0, 4}, {16, 4}, {16, 4}, {32, 4}}, Underrun, 1, {}, false},
        {"underruns apart are each recovered", 48, 4, true, 6, {-EPIPE, 0, 0, -EPIPE}, 0, 0,
         {{0, 4}, {0, 4}, {16, 4}, {32, 4}, {32, 4}, {0, 4}}, Underrun + Underrun, 2, {}, true},
        {"underrun straight after an underrun ends playback", 48, 4, true, 1000, {-EPIPE, -EPIPE}, 0, 0,
         {{0, 4}, {0, 4}}, Underrun + CantWrite(-EPIPE), 1, {}, false},
        {"underrun that cannot be prepared ends playback", 48, 4, true, 1000, {-EPIPE}, -EBADFD, 0, {{0, 4}},
         Underrun + CantWrite(-EBADFD), 1, {}, false},
        {"recovered error: same frames again, quietly", 48, 4, true, 5, {0, -EINTR}, 0, 0,
         {{0, 4}, {16, 4}, {16, 4}, {32, 4}, {0, 4}}, "", 0, {-EINTR}, true},
        {"unrecoverable error: one line, playback ends", 48, 4, true, 1000, {0, -ENODEV}, 0, -ENODEV,
         {{0, 4}, {16, 4}}, CantWrite(-ENODEV), 0, {-ENODEV}, false},
        {"an error that comes back is reported once", 48, 4, true, 1000, {-ESTRPIPE, -ESTRPIPE}, 0, 0,
         {{0, 4}, {0, 4}}, CantWrite(-ESTRPIPE), 0, {-ESTRPIPE}, false},
    };
    for (const TLoopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> bytes(c.Length + 64);
        std::atomic<bool> stop{false};
        std::atomic<bool> loop{c.Loop};
        TScriptedSink sink(bytes.data(), stop);
        sink.WriteResults.assign(c.Results.begin(), c.Results.end());
        sink.StopAfter = c.StopAfter;
        sink.PrepareResult = c.PrepareResult;
        sink.RecoverResult = c.RecoverResult;
        testing::internal::CaptureStdout();
        PlayPcmBytes(sink, bytes.data(), c.Length, 4, c.PeriodFrames, loop, stop);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Lines);
        EXPECT_EQ(sink.Writes, c.Writes);
        EXPECT_EQ(sink.Prepares, c.Prepares);
        EXPECT_EQ(sink.Recovered, c.Recovered);
        EXPECT_EQ(loop.load(), c.LoopAfter);
    }
}

// Constructs a player and expects the set-up to end the program with 110 after
// printing exactly these lines.
void ExpectSetupHalts(TALSAConfig config, const std::string& lines)
{
    testing::internal::CaptureStdout();
    try {
        TALSA alsa(config);
        ADD_FAILURE() << "set-up did not end the program";
    } catch (const THalt& h) {
        EXPECT_EQ(h.ExitCode, 110);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
}

TEST(TALSA, UnknownDeviceEndsWithExitCode110)
{
    ExpectSetupHalts({"morvel-no-such-device", 44100, 2, SND_PCM_FORMAT_S16_LE},
                     "[uALSA] using audio device: morvel-no-such-device; samplerate: 44100; channels: 2; "
                     "format: SND_PCM_FORMAT_S16_LE\n"
                     "[uALSA] ERROR: can't open PCM Device \"morvel-no-such-device\": " +
                         std::string(snd_strerror(-ENOENT)) + "\n");
}

TEST(TALSA, RefusedChannelCountEndsWithExitCode110)
{
    ExpectSetupHalts({"null", 44100, 0, SND_PCM_FORMAT_S16_LE},
                     "[uALSA] using audio device: null; samplerate: 44100; channels: 0; format: SND_PCM_FORMAT_S16_LE\n"
                     "[uALSA] ERROR: Can't set channels number: " +
                         std::string(snd_strerror(-EINVAL)) + "\n");
}

TEST(TALSA, SetupOnNullDevice)
{
    TALSAConfig config{"null", 44100, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[uALSA] using audio device: null; samplerate: 44100; channels: 2; format: SND_PCM_FORMAT_S16_LE\n"
              "[uALSA] INFO: ALSA setup done\n");
    EXPECT_EQ(config.SampleRate, 44100);
    EXPECT_GT(alsa.PeriodFrames, 0u);
    EXPECT_GT(alsa.PeriodTime, 0u);
    EXPECT_FALSE(alsa.Playing.load());
}

TEST(TALSA, RateTheDeviceCannotMatchIsWrittenBackWithAWarning)
{
    // The null device's lowest rate is 1 frame per second.
    TALSAConfig config{"null", 0, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[uALSA] using audio device: null; samplerate: 0; channels: 2; format: SND_PCM_FORMAT_S16_LE\n"
              "[uALSA] WARNING: samplerate 0 not available; the device plays at 1\n"
              "[uALSA] INFO: ALSA setup done\n");
    EXPECT_EQ(config.SampleRate, 1);
}

// Waits (up to two seconds) until the playback thread has ended.
bool WaitUntilStopped(const TALSA& alsa)
{
    for (int i = 0; i < 200 && alsa.Playing.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alsa.Playing.load();
}

TEST(TALSA, PlaysToTheEndAndCanPlayAgain)
{
    TALSAConfig config{"null", 44100, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    TUInt8DynArray song(4 * 1000 + 2);
    ASSERT_TRUE(alsa.PlayBuffer(song, false));
    EXPECT_TRUE(WaitUntilStopped(alsa));
    // The buffer is shared, not copied.
    EXPECT_GE(song.UseCount(), 2);
    ASSERT_TRUE(alsa.PlayBuffer(song, false));
    EXPECT_TRUE(WaitUntilStopped(alsa));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[uALSA] ERROR"), std::string::npos) << out;
}

TEST(TALSA, EmptyBufferWarnsAndEndsAtOnceEvenWhenLooping)
{
    TALSAConfig config{"null", 44100, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(alsa.PlayBuffer(TUInt8DynArray(), true));
    EXPECT_TRUE(WaitUntilStopped(alsa));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[uALSA] WARNING: pcm buffer is empty!\n");
}

TEST(TALSA, SecondPlayWhilePlayingIsRefused)
{
    TALSAConfig config{"null", 44100, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    testing::internal::GetCapturedStdout();
    TUInt8DynArray song(std::size_t{4} * 4410);
    ASSERT_TRUE(alsa.PlayBuffer(song, true));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(alsa.PlayBuffer(song, false));
    alsa.Start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[uALSA] ERROR: PlayBuffer called whilst thread not finished.\n"
              "[uALSA] ERROR: Start called whilst thread not finished.\n");
    // Still looping: nothing changed.
    EXPECT_TRUE(alsa.Playing.load());
    EXPECT_TRUE(alsa.Loop.load());
}

} // namespace
