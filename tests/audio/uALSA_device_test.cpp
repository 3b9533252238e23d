// Tests of playback through a real, paced device: the harness's PulseAudio null
// sink behind the ALSA device "pulse". The sink's monitor is recorded with parec
// and the recording must hold the played frames in order.
#include "TestMonitorRecorder.h"
#include "uALSA.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A recognisable half second: a rising left channel and a scrambled right one,
// never silent, with a length that is not a multiple of any likely period.
constexpr std::size_t PatternFrames = 22050 + 333;

TFrame PatternFrame(std::size_t i)
{
    return {static_cast<std::int16_t>(1 + i), static_cast<std::int16_t>(-(1 + static_cast<int>((i * 37) % 30000)))};
}

TUInt8DynArray PatternBuffer()
{
    TUInt8DynArray buffer(PatternFrames * 4);
    for (std::size_t i = 0; i < PatternFrames; ++i) {
        const TFrame f = PatternFrame(i);
        std::memcpy(buffer.Data() + 4 * i, &f, 4);
    }
    return buffer;
}

// Where the first frame of the pattern appears in the recording (npos if never).
std::size_t FindPatternStart(const std::vector<TFrame>& rec)
{
    for (std::size_t i = 0; i < rec.size(); ++i)
        if (rec[i] == PatternFrame(0))
            return i;
    return std::string::npos;
}

// The first recorded frame from start on that differs from the pattern repeated
// (count frames are compared); count when all match.
std::size_t FirstMismatch(const std::vector<TFrame>& rec, std::size_t start, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j)
        if (start + j >= rec.size() || !(rec[start + j] == PatternFrame(j % PatternFrames)))
            return j;
    return count;
}

class PulsePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("MORVEL_SINK"), nullptr) << "run these tests under scripts/harness.sh";
        ASSERT_TRUE(Recorder.Running()) << "parec did not start";
        // Only once parec delivers frames is the monitor really being recorded.
        ASSERT_TRUE(Recorder.WaitForFrames(4410, 10s)) << "parec records nothing";
    }

    TMonitorRecorder Recorder;
    TALSAConfig Config{"pulse", 44100, 2, SND_PCM_FORMAT_S16_LE};
};

TEST_F(PulsePlayback, LoopPlaysTheFramesInOrderAndAgainFromByteZero)
{
    testing::internal::CaptureStdout();
    TALSA alsa(Config);
    ASSERT_NE(PatternFrames % alsa.PeriodFrames, 0u);
    ASSERT_TRUE(alsa.PlayBuffer(PatternBuffer(), true));
    EXPECT_NE(Recorder.WaitForPattern(PatternFrame(0), 2 * PatternFrames + 4410, 20s), std::string::npos);
    const std::vector<TFrame> rec = Recorder.Stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[uALSA] ERROR"), std::string::npos) << out;
    EXPECT_TRUE(alsa.Playing.load());

    const std::size_t start = FindPatternStart(rec);
    ASSERT_NE(start, std::string::npos) << "the pattern never reached the sink";
    // Two whole passes back to back: the second begins at byte 0 with no gap.
    ASSERT_GE(rec.size(), start + 2 * PatternFrames) << "recording too short";
    EXPECT_EQ(FirstMismatch(rec, start, 2 * PatternFrames), 2 * PatternFrames);
}

TEST_F(PulsePlayback, WithoutLoopOnePassThenSilence)
{
    testing::internal::CaptureStdout();
    TALSA alsa(Config);
    ASSERT_TRUE(alsa.PlayBuffer(PatternBuffer(), false));
    // The device takes all the frames at once; the thread then ends.
    for (int i = 0; i < 500 && alsa.Playing.load(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alsa.Playing.load());
    // Half a second after the pass must stay silent.
    EXPECT_NE(Recorder.WaitForPattern(PatternFrame(0), PatternFrames + 22050, 20s), std::string::npos);
    const std::vector<TFrame> rec = Recorder.Stop();
    testing::internal::GetCapturedStdout();

    const std::size_t start = FindPatternStart(rec);
    ASSERT_NE(start, std::string::npos) << "the pattern never reached the sink";
    ASSERT_GE(rec.size(), start + PatternFrames + 22050) << "recording too short";
    EXPECT_EQ(FirstMismatch(rec, start, PatternFrames), PatternFrames);
    for (std::size_t j = start + PatternFrames; j < rec.size(); ++j)
        ASSERT_EQ(rec[j], (TFrame{0, 0})) << "sound after the end at frame " << j - start;
}

TEST(PulseSetup, RefusedFormatOrChannelsEndWithExitCode110)
{
    ASSERT_NE(std::getenv("MORVEL_SINK"), nullptr) << "run these tests under scripts/harness.sh";
    struct TCase {
        TALSAConfig Config;
        std::string LastLine;
    };
    const std::vector<TCase> cases = {
        {{"pulse", 44100, 2, SND_PCM_FORMAT_MPEG},
         std::string("[uALSA] ERROR: Can't set format: ") + snd_strerror(-EINVAL) + "\n"},
        {{"pulse", 44100, 100, SND_PCM_FORMAT_S16_LE},
         std::string("[uALSA] ERROR: Can't set channels number: ") + snd_strerror(-EINVAL) + "\n"},
    };
    for (TCase c : cases) {
        SCOPED_TRACE(c.LastLine);
        testing::internal::CaptureStdout();
        int code = -1;
        try {
            TALSA alsa(c.Config);
            ADD_FAILURE() << "set-up did not end the program";
        } catch (const THalt& h) {
            code = h.ExitCode;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 110);
        ASSERT_GE(out.size(), c.LastLine.size());
        EXPECT_EQ(out.substr(out.size() - c.LastLine.size()), c.LastLine);
    }
}

TEST(PulseSetup, RateTheDeviceCannotPlayIsReplacedByItsNearest)
{
    ASSERT_NE(std::getenv("MORVEL_SINK"), nullptr) << "run these tests under scripts/harness.sh";
    TALSAConfig config{"pulse", 1000000, 2, SND_PCM_FORMAT_S16_LE};
    testing::internal::CaptureStdout();
    TALSA alsa(config);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(config.SampleRate, 1000000);
    EXPECT_GT(config.SampleRate, 0);
    EXPECT_NE(out.find("[uALSA] WARNING: samplerate 1000000 not available; the device plays at " +
                       std::to_string(config.SampleRate) + "\n"),
              std::string::npos)
        << out;
}

} // namespace
