// Tests of the playback write loop against a scripted stream and clock (periods,
// the last short write, looping from byte 0, underruns, write errors, and a lost
// device opened again where time has taken the song), and of the device set-up
// and reopening on ALSA's "null" device and an unknown name (no sound server needed).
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

// The loop's whole world, scripted: a stream and a clock that note every call in
// one trace. Each write takes the next scripted result (0 in the script means
// "accept all frames") and, when it succeeds, moves the clock on by the time its
// frames take to play; pauses move it on by their length. After StopAfter writes
// or at the StopInPause-th pause it raises the stop request, as the destructor would.
class TScript final : public IPcmSink, public IPlaybackClock {
public:
    TScript(const std::uint8_t* base, std::atomic<bool>& stop, std::uint32_t rate)
        : Base(base), Stop(stop), Rate(rate)
    {
    }

    snd_pcm_sframes_t Write(const std::uint8_t* frames, snd_pcm_uframes_t count) override
    {
        Trace.push_back("write " + std::to_string(frames - Base) + "+" + std::to_string(count));
        ++Writes;
        if (Writes >= StopAfter || Trace.size() > 200)
            Stop.store(true); // the second test ends a runaway loop instead of hanging it
        const snd_pcm_sframes_t result = Next(WriteResults);
        if (result < 0)
            return result;
        const snd_pcm_uframes_t written = result == 0 ? count : static_cast<snd_pcm_uframes_t>(result);
        Now += written * 1000 / Rate;
        return static_cast<snd_pcm_sframes_t>(written);
    }
    int Prepare() override
    {
        Trace.emplace_back("prepare");
        return PrepareResult;
    }
    int Recover(int error) override
    {
        Trace.push_back("recover " + std::to_string(error));
        return RecoverResult;
    }
    void Close() override { Trace.emplace_back("close"); }
    int Reopen() override
    {
        Trace.emplace_back("reopen");
        return static_cast<int>(Next(ReopenResults));
    }
    const std::string& DeviceName() const override { return Name; }
    snd_pcm_uframes_t BufferFrames() const override { return Buffer; }

    std::uint64_t NowMilliseconds() override { return Now; }
    void Pause(std::uint64_t milliseconds, const std::atomic<bool>& stop) override
    {
        Trace.push_back("pause " + std::to_string(milliseconds));
        Now += milliseconds;
        if (++Pauses == StopInPause)
            Stop.store(true);
        EXPECT_EQ(&stop, &Stop) << "the pause does not watch the stop request";
    }

    const std::uint8_t* Base;
    std::atomic<bool>& Stop;
    std::uint32_t Rate;
    std::uint64_t Now = 5000; // an arbitrary origin: only differences count
    std::deque<snd_pcm_sframes_t> WriteResults;
    std::deque<snd_pcm_sframes_t> ReopenResults;
    std::size_t StopAfter = 1000;
    std::size_t StopInPause = 0;
    int PrepareResult = 0;
    int RecoverResult = 0;
    std::string Name = "fakedevice";
    snd_pcm_uframes_t Buffer = 0;
    std::vector<std::string> Trace;

private:
    static snd_pcm_sframes_t Next(std::deque<snd_pcm_sframes_t>& results)
    {
        if (results.empty())
            return 0;
        const snd_pcm_sframes_t r = results.front();
        results.pop_front();
        return r;
    }
    std::size_t Writes = 0;
    std::size_t Pauses = 0;
};

struct TLoopCase {
    const char* Name;
    std::uint32_t Length;              // bytes in the buffer (4-byte frames)
    std::uint64_t PeriodFrames;
    bool Loop;
    std::vector<std::string> Trace;    // every call the loop made, in order
    std::string Lines;                 // what it printed
    std::size_t StopAfter = 1000;      // writes until the stop request
    std::vector<snd_pcm_sframes_t> Results = {};
    std::vector<snd_pcm_sframes_t> Reopens = {};
    int PrepareResult = 0;
    int RecoverResult = 0;
    std::size_t StopInPause = 0;
    std::uint32_t Rate = 1000;         // frames per second: one frame a millisecond
    snd_pcm_uframes_t Buffer = 0;      // the frames the device's buffer holds
};

const std::string Underrun = "[uALSA] WARNING: Buffer underrun during playback (-EPIPE)\n";
const std::string Back = "[uALSA] INFO: PCM device \"fakedevice\" is back; the song plays on\n";

std::string CantWrite(int error)
{
    return std::string("[uALSA] ERROR: Can't write to PCM device: ") + snd_strerror(error) + "\n";
}

// Attempts to open the device again with the pauses between them, the last one
// succeeding: "reopen", then "pause 100", "reopen", and so on.
std::vector<std::string> FailedReopens(std::initializer_list<int> pauses)
{
    std::vector<std::string> trace = {"reopen"};
    for (const int p : pauses) {
        trace.push_back("pause " + std::to_string(p));
        trace.emplace_back("reopen");
    }
    return trace;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void RunLoopCases(const std::vector<TLoopCase>& cases)
{
    for (const TLoopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> bytes(c.Length + 64);
        std::atomic<bool> stop{false};
        const std::atomic<bool> loop{c.Loop};
        TScript script(bytes.data(), stop, c.Rate);
        script.WriteResults.assign(c.Results.begin(), c.Results.end());
        script.ReopenResults.assign(c.Reopens.begin(), c.Reopens.end());
        script.StopAfter = c.StopAfter;
        script.StopInPause = c.StopInPause;
        script.PrepareResult = c.PrepareResult;
        script.RecoverResult = c.RecoverResult;
        script.Buffer = c.Buffer;
        testing::internal::CaptureStdout();
        PlayPcmBytes(script, script, {bytes.data(), c.Length, 4, c.PeriodFrames, c.Rate}, loop, stop);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Lines);
        EXPECT_EQ(script.Trace, c.Trace);
    }
}

TEST(PlayPcmBytes, WritesPeriodsLoopsAndRecovers)
{
    RunLoopCases({
        {"whole periods", 48, 4, false, {"write 0+4", "write 16+4", "write 32+4"}, ""},
        {"last write carries the rest", 48, 5, false, {"write 0+5", "write 20+5", "write 40+2"}, ""},
        {"period larger than the buffer", 48, 1024, false, {"write 0+12"}, ""},
        {"a partial frame at the end is not played", 50, 5, false, {"write 0+5", "write 20+5", "write 40+2"}, ""},
        {"looping starts again at byte 0", 50, 5, true,
         {"write 0+5", "write 20+5", "write 40+2", "write 0+5", "write 20+5"}, "", 5},
        {"a short write goes on from where it stopped", 48, 5, false, {"write 0+5", "write 12+5", "write 32+4"}, "",
         1000, {3}},
        {"empty buffer, looping", 0, 5, true, {}, ""},
        {"less than one frame, looping", 3, 5, true, {}, ""},
        {"underrun: same frames again, the device stays open", 48, 4, false,
         {"write 0+4", "write 16+4", "prepare", "write 16+4", "write 32+4"}, Underrun, 1000, {0, -EPIPE}},
        {"underruns apart are each recovered", 48, 4, true,
         {"write 0+4", "prepare", "write 0+4", "write 16+4", "write 32+4", "prepare", "write 32+4", "write 0+4"},
         Underrun + Underrun, 6, {-EPIPE, 0, 0, -EPIPE}},
        {"recovered error: same frames again, quietly", 48, 4, true,
         {"write 0+4", "write 16+4", "recover -4", "write 16+4", "write 32+4", "write 0+4"}, "", 5, {0, -EINTR}},
        // Errors that do not go away: the device is lost and opened again.
        {"underrun straight after an underrun", 48, 4, true,
         {"write 0+4", "prepare", "write 0+4", "close", "reopen", "write 0+4"}, Underrun + CantWrite(-EPIPE) + Back,
         3, {-EPIPE, -EPIPE}},
        {"underrun that cannot be prepared", 48, 4, true, {"write 0+4", "prepare", "close", "reopen", "write 0+4"},
         Underrun + CantWrite(-EBADFD) + Back, 2, {-EPIPE}, {}, -EBADFD},
        {"unrecoverable error", 48, 4, true,
         {"write 0+4", "write 16+4", "recover -19", "close", "reopen", "write 16+4"}, CantWrite(-ENODEV) + Back, 3,
         {0, -ENODEV}, {}, 0, -ENODEV},
        {"an error that comes back after its recovery is reported once", 48, 4, true,
         {"write 0+4", "recover -86", "write 0+4", "close", "reopen", "write 0+4"}, CantWrite(-ESTRPIPE) + Back, 3,
         {-ESTRPIPE, -ESTRPIPE}},
    });
}

TEST(PlayPcmBytes, OpensALostDeviceAgainAndGoesOnWhereTimeHasTakenTheSong)
{
    // One frame a millisecond, 100-frame periods: the failing write is the
    // second, at 100 ms, at byte 400.
    const std::vector<std::string> lost = {"write 0+100", "write 400+100", "recover -5", "close"};
    RunLoopCases({
        {"back at the first attempt", 16000, 100, true, Join({lost, {"reopen", "write 400+100"}}),
         CantWrite(-EIO) + Back, 3, {0, -EIO}, {}, 0, -EIO},
        {"back after two failed attempts: 300 ms later, 300 frames further", 16000, 100, true,
         Join({lost, FailedReopens({100, 200}), {"write 1600+100"}}), CantWrite(-EIO) + Back, 3, {0, -EIO},
         {-ECONNREFUSED, -ECONNREFUSED}, 0, -EIO},
        {"the place is taken modulo the song's length", 4000, 100, true,
         Join({lost, FailedReopens({100, 200, 400, 800, 1600}), {"write 800+100"}}), CantWrite(-EIO) + Back, 3,
         {0, -EIO}, {-ENOENT, -ENOENT, -ENOENT, -ENOENT, -ENOENT}, 0, -EIO},
        {"the pause doubles up to two seconds and stays there", 4000, 100, true,
         Join({lost, FailedReopens({100, 200, 400, 800, 1600, 2000, 2000, 2000}), {"write 800+100"}}),
         CantWrite(-EIO) + Back, 3, {0, -EIO}, {-5, -5, -5, -5, -5, -5, -5, -5}, 0, -EIO},
        {"the stop request ends the loop during a pause", 16000, 100, true,
         Join({lost, {"reopen", "pause 100", "reopen", "pause 200"}}), CantWrite(-EIO), 1000, {0, -EIO},
         {-5, -5, -5, -5}, 0, -EIO, 2},
        {"a device that opens but does not play is still lost, and no line says so", 16000, 100, true,
         Join({lost, {"reopen", "write 400+100", "close", "pause 100", "reopen", "write 800+100"}}),
         CantWrite(-EIO) + Back, 4, {0, -EIO, -EIO}, {}, 0, -EIO},
        {"lost again after coming back: each outage has its lines, the pauses start over", 16000, 100, true,
         Join({lost, FailedReopens({100}), {"write 800+100", "write 1200+100", "recover -5", "close"},
               FailedReopens({100}), {"write 1600+100"}}),
         CantWrite(-EIO) + Back + CantWrite(-EIO) + Back, 5, {0, -EIO, 0, -EIO}, {-5, 0, -5}, 0, -EIO},
        // Writes into the empty buffer of a device opened again succeed whether it
        // plays or not: only more frames than its buffer holds say it is back.
        {"a device that takes a buffer's worth and then fails is still lost: no line, the pauses grow", 16000, 100,
         true,
         Join({lost, {"reopen", "write 400+100", "write 800+100", "write 1200+100", "close", "pause 100", "reopen",
                      "write 1600+100", "write 2000+100", "write 2400+100", "write 2800+100"}}),
         CantWrite(-EIO) + Back, 9, {0, -EIO, 0, 0, -EIO}, {}, 0, -EIO, 0, 1000, 300},
        {"without loop a song whose time is over when the device is back ends there", 4000, 100, false,
         Join({lost, FailedReopens({100, 200, 400, 800})}), CantWrite(-EIO), 1000, {0, -EIO}, {-5, -5, -5, -5},
         0, -EIO},
        {"at another rate the place follows that rate", 16000, 100, true,
         Join({lost, FailedReopens({100}), {"write 1200+100"}}), CantWrite(-EIO) + Back, 3, {0, -EIO}, {-5}, 0,
         -EIO, 0, 2000},
    });
}

TEST(ReopenPause, DoublesFromATenthOfASecondToTwoSeconds)
{
    const std::pair<unsigned, std::uint64_t> cases[] = {{0, 100},  {1, 200},  {2, 400},  {3, 800},
                                                        {4, 1600}, {5, 2000}, {6, 2000}, {4000000000U, 2000}};
    for (const auto& [failed, pause] : cases)
        EXPECT_EQ(ReopenPauseMilliseconds(failed), pause) << failed << " failed attempts";
}

TEST(MonotonicPlaybackClock, PausesAndAStopRequestCutsThePauseShort)
{
    TMonotonicPlaybackClock clock;
    std::atomic<bool> stop{false};
    const std::uint64_t before = clock.NowMilliseconds();
    clock.Pause(30, stop);
    const std::uint64_t after = clock.NowMilliseconds();
    EXPECT_GE(after - before, 30u);

    // A pause of a minute, ended by a stop request from another thread.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(true);
    });
    clock.Pause(60000, stop);
    stopper.join();
    EXPECT_LT(clock.NowMilliseconds() - after, 30000u) << "the pause did not see the stop request";
    // Already stopped: no pause at all, however long.
    const std::uint64_t stopped = clock.NowMilliseconds();
    clock.Pause(60000, stop);
    EXPECT_LT(clock.NowMilliseconds() - stopped, 30000u);
}

// The device's own sink, opened again as a lost stream would be: on ALSA's null
// device it plays again; a name that is not there (a server that is down, a
// headset pulled out) leaves it closed, and its writes fail without touching a
// stream. Either way ALSA prints nothing of its own, however often it is tried.
TEST(ALSAPcmSink, OpensTheDeviceAgainQuietlyOrLeavesItClosed)
{
    struct TCase {
        const char* Device;
        bool Opens;
    };
    for (const TCase c : {TCase{"null", true}, TCase{"morvel-no-such-device", false}}) {
        SCOPED_TRACE(c.Device);
        const TALSAConfig config{c.Device, 44100, 2, SND_PCM_FORMAT_S16_LE};
        snd_pcm_hw_params_t* params = nullptr;
        ASSERT_EQ(snd_pcm_hw_params_malloc(&params), 0);
        const THwParamsBlock paramsOwner(params);
        TPcmHandle pcm;
        TALSAPcmSink sink(pcm, params, config);
        EXPECT_EQ(sink.DeviceName(), c.Device);
        testing::internal::CaptureStderr();
        int result = 0;
        for (int attempt = 0; attempt < 3; ++attempt)
            result = sink.Reopen();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::uint8_t frames[16] = {};
        if (c.Opens) {
            EXPECT_EQ(result, 0);
            ASSERT_NE(pcm, nullptr);
            EXPECT_EQ(snd_pcm_state(pcm.get()), SND_PCM_STATE_PREPARED);
            EXPECT_EQ(sink.Write(frames, 4), 4);
        } else {
            EXPECT_EQ(result, -ENOENT);
            EXPECT_EQ(pcm, nullptr);
            EXPECT_EQ(sink.Write(frames, 4), -EBADFD);
            EXPECT_EQ(sink.Prepare(), -EBADFD);
        }
        sink.Close();
        EXPECT_EQ(pcm, nullptr);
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
