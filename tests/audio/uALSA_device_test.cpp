// Tests of playback through a real, paced device: the harness's PulseAudio null
// sink behind the ALSA device "pulse". The sink's monitor is recorded with parec
// and the recording must hold the played frames in order.
#include "uALSA.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct TFrame {
    std::int16_t Left;
    std::int16_t Right;
    bool operator==(const TFrame&) const = default;
};

// Records the null sink's monitor (16-bit stereo at 44.1 kHz) from construction
// until Stop, through a parec child process that only this object ends.
class TMonitorRecorder {
public:
    TMonitorRecorder()
    {
        const char* sink = std::getenv("MORVEL_SINK");
        if (sink == nullptr)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string source = std::string("--device=") + sink + ".monitor";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const char* argv[] = {"parec", source.c_str(), "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                              nullptr};
        if (posix_spawnp(&Pid, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        Fd = fds[0];
        Bytes.resize(std::size_t{44100} * 4 * 20);
        Reader = std::thread([this] {
            for (;;) {
                const std::size_t have = Received.load();
                if (have == Bytes.size())
                    break;
                const ssize_t n = read(Fd, Bytes.data() + have, Bytes.size() - have);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                Received.store(have + static_cast<std::size_t>(n));
            }
        });
    }
    ~TMonitorRecorder() { Stop(); }

    bool Running() const { return Pid > 0; }
    std::size_t FramesSoFar() const { return Received.load() / 4; }

    // Waits until the recording holds at least this many frames.
    bool WaitForFrames(std::size_t frames, std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (FramesSoFar() < frames) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // The frame at index i, for i below FramesSoFar() (the reader wrote it
    // before it published the count).
    TFrame FrameAt(std::size_t i) const
    {
        TFrame f;
        std::memcpy(&f, Bytes.data() + 4 * i, 4);
        return f;
    }

    // Waits until the first frame of the pattern has been recorded and then
    // framesAfter more; returns where the pattern starts (npos on timeout).
    std::size_t WaitForPattern(TFrame first, std::size_t framesAfter, std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::size_t scanned = 0;
        std::size_t start = std::string::npos;
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t have = FramesSoFar();
            for (; start == std::string::npos && scanned < have; ++scanned)
                if (FrameAt(scanned) == first)
                    start = scanned;
            if (start != std::string::npos && have >= start + framesAfter)
                return start;
            std::this_thread::sleep_for(5ms);
        }
        return std::string::npos;
    }

    // Ends parec and returns the frames recorded.
    std::vector<TFrame> Stop()
    {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            if (Reader.joinable())
                Reader.join();
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
        if (Reader.joinable())
            Reader.join();
        if (Fd >= 0) {
            close(Fd);
            Fd = -1;
        }
        std::vector<TFrame> frames(Received.load() / 4);
        std::memcpy(frames.data(), Bytes.data(), frames.size() * 4);
        return frames;
    }

private:
    pid_t Pid = -1;
    int Fd = -1;
    std::vector<std::uint8_t> Bytes;
    std::atomic<std::size_t> Received{0};
    std::thread Reader;
};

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
