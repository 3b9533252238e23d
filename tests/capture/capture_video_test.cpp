// The capture program end to end, with no X server: short captures checked with
// FFmpeg's own tools. The streams have the size, rate and count asked for; the
// sound decodes to the song's first samples; chosen frames equal, byte for byte,
// the plain reference frame drawn at the same clock readings (and differ from it
// one frame earlier or later); the same capture twice decodes to the same frame
// checksums; a still equals its frame of the video and a part the video's frames
// and sound from its moment; an .mp4 decodes as H.264 and AAC; --help and
// --version answer on standard output; no EGL platform ends with one line.
#include "uCaptureOptions.h"
#include "uCaptureScene.h"
#include "uOffscreen.h"
#include "uScroller.h"
#include "uWater.h"

#include "support/TestReferenceFrame.h"
#include "support/TestSupport.h"
#include "TestProcess.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t Width = 320;
constexpr std::int32_t Height = 180;
constexpr std::int32_t Fps = 24;
constexpr std::int64_t Frames = 60; // 2.5 s

// The whole of a file's bytes.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program to its end; fails the test on a time-out or a non-zero status.
std::string RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    TTestProcess process(program, argv, env);
    const auto status = process.Wait(300s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << program << " " << args.back() << " ended with " << (status ? *status : -1) << "\n"
        << process.Stdout() << process.Stderr();
    return process.Stdout();
}

// One capture at 320x180 and 24 fps into output with no X server in reach; the
// options pick the part of the run or the still.
void CaptureWith(const std::vector<std::string>& options, const std::string& output)
{
    std::vector<std::string> args{"--size", "320x180", "--fps", "24"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output);
    RunTool(MORVEL_CAPTURE_PATH, args, {"DISPLAY="});
}

// The first seconds of the run.
void Capture(const std::string& seconds, const std::string& output)
{
    CaptureWith({"--seconds", seconds}, output);
}

// The streams of a file as ffprobe lists them: one map of fields per stream.
std::vector<std::map<std::string, std::string>> Streams(const std::string& path)
{
    const std::string fields = "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt,"
                               "sample_rate,channels,sample_fmt";
    const std::string out =
        RunTool("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-show_entries", fields, "-of", "flat", path});
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream in(out);
    // Lines like: streams.stream.0.codec_name="ffv1"
    for (std::string line; std::getline(in, line);) {
        const std::size_t index = line.find("stream.") + 7;
        const std::size_t dot = line.find('.', index);
        const std::size_t equals = line.find('=', dot);
        if (index < 7 || dot == std::string::npos || equals == std::string::npos)
            continue;
        const auto n = static_cast<std::size_t>(std::stoul(line.substr(index, dot - index)));
        if (streams.size() <= n)
            streams.resize(n + 1);
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        streams[n][line.substr(dot + 1, equals - dot - 1)] = value;
    }
    return streams;
}

// Every frame of a video decoded to RGB, three bytes a pixel, rows top-down.
std::string DecodedFrames(const std::string& video, const std::string& dir)
{
    const std::string out = dir + "frames.rgb";
    RunTool("/usr/bin/ffmpeg",
            {"-v", "error", "-y", "-i", video, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    return ReadFile(out);
}

class CaptureVideo : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = new TTempDir();
        Capture("2.5", Dir->Path + "first.mkv");
        Capture("2.5", Dir->Path + "second.mkv");
        Capture("1", Dir->Path + "short.mp4");
        CaptureWith({"--at", "2"}, Dir->Path + "still.png");
        CaptureWith({"--from", "1", "--seconds", "1"}, Dir->Path + "part.mkv");
        Whole = new TDecodedVideo(DecodeVideo(Dir->Path + "first.mkv"));
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
        delete Whole;
        Whole = nullptr;
    }
    static inline TTempDir* Dir = nullptr;
    // first.mkv decoded: the whole capture that a still and a part are taken from.
    static inline TDecodedVideo* Whole = nullptr;
};

TEST_F(CaptureVideo, OneVideoAndOneSoundStreamOfTheSizeRateAndCountAsked)
{
    const auto streams = Streams(Dir->Path + "first.mkv");
    ASSERT_EQ(streams.size(), 2u);
    std::map<std::string, std::string> video = streams[0], audio = streams[1];
    if (video["codec_type"] != "video")
        std::swap(video, audio);
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["codec_name"], "ffv1");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "180");
    EXPECT_EQ(video["r_frame_rate"], "24/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(Frames));
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["codec_name"], "flac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
}

TEST_F(CaptureVideo, TheSoundDecodesToTheSongsFirstSamplesCutToTheVideosLength)
{
    const std::string pcm = Dir->Path + "sound.s16";
    RunTool("/usr/bin/ffmpeg",
        {"-v", "error", "-y", "-i", Dir->Path + "first.mkv", "-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le", pcm});
    const std::string decoded = ReadFile(pcm);
    // 2.5 s of 44,100 frames a second, two 16-bit samples each.
    ASSERT_EQ(decoded.size(), std::size_t{110250} * 4);
    // The song's samples follow its 44-byte header.
    const std::string song = ReadFile(MORVEL_ASSET_DIR "/song.wav").substr(44, decoded.size());
    std::size_t first = 0;
    while (first < decoded.size() && decoded[first] == song[first])
        ++first;
    EXPECT_EQ(first, decoded.size()) << "the first differing byte";
}

// The layers' state in frame n of a capture at Fps, from what frame n is: the
// clock at n/N s, every layer stepped once per frame before it.
TReferenceState FrameState(std::int64_t n)
{
    TReferenceState state;
    state.Clock = TVirtualClock::Milliseconds(n, Fps);
    state.BoatPosition = -400.0 + 0.25 * static_cast<double>(n);
    for (std::int64_t k = 0; k <= n; ++k)
        state.WaterOffset += WaterOffsetStep(static_cast<double>(TVirtualClock::Milliseconds(k, Fps)));
    state.ScrollPen = 2160 - 10 * n;
    return state;
}

TEST_F(CaptureVideo, ChosenFramesEqualTheReferenceAtTheSameClockReadingsAndNoNeighbour)
{
    const TOffscreen context(Width, Height);
    TCaptureScene assets(MORVEL_DEMO_PATH, Fps, [](std::string_view) {});
    std::string greeting;
    for (const IRendererRef& r : assets.Scene->Renderers)
        if (auto* scroller = dynamic_cast<TScrollerRenderer*>(r.get()))
            greeting = scroller->Text;
    const TReferenceFrame reference(*assets.Scene, greeting);
    const std::string frames = DecodedFrames(Dir->Path + "first.mkv", Dir->Path);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(Frames) * Width * Height * 3);

    // The first frame, and one with the greeting on the screen.
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{47}}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        reference.Draw(FrameState(n), Width, Height);
        const std::vector<std::uint8_t> rgba = ReadBackRGBA(Width, Height);
        // The reference's rows bottom-up as RGB, turned top-down as decoded.
        std::string expected(static_cast<std::size_t>(Width) * Height * 3, '\0');
        for (std::int32_t row = 0; row < Height; ++row)
            for (std::int32_t x = 0; x < Width; ++x)
                for (int c = 0; c < 3; ++c)
                    expected[(static_cast<std::size_t>(Height - 1 - row) * Width + x) * 3 + c] =
                        static_cast<char>(rgba[(static_cast<std::size_t>(row) * Width + x) * 4 + c]);
        const std::string frame = frames.substr(static_cast<std::size_t>(n) * expected.size(), expected.size());
        ASSERT_EQ(frame.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < frame.size(); i += 3)
            differing += frame.compare(i, 3, expected, i, 3) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "pixels differ";
        if (n == 0)
            continue;
        // A frame early or late is told apart: the greeting moves by 10 units a frame.
        for (const std::int64_t neighbour : {n - 1, n + 1})
            EXPECT_NE(frames.substr(static_cast<std::size_t>(neighbour) * expected.size(), expected.size()), expected)
                << "frame " << neighbour;
    }
}

TEST_F(CaptureVideo, TheSameCaptureTwiceDecodesToTheSameFrameChecksums)
{
    const auto checksums = [](const std::string& video) {
        const std::string out = Dir->Path + std::filesystem::path(video).stem().string() + ".framemd5";
        RunTool("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", Dir->Path + video, "-f", "framemd5", out});
        return ReadFile(out);
    };
    const std::string first = checksums("first.mkv");
    const std::string second = checksums("second.mkv");
    EXPECT_EQ(first, second);
    // Both streams were checked, the pictures all 60 of them.
    std::map<std::string, std::size_t> linesOfStream;
    std::istringstream in(first);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            ++linesOfStream[line.substr(0, line.find(','))];
    ASSERT_EQ(linesOfStream.size(), 2u) << first;
    EXPECT_TRUE(linesOfStream.begin()->second == Frames || linesOfStream.rbegin()->second == Frames) << first;
}

TEST_F(CaptureVideo, AStillAtTwoSecondsIsFrame48OfTheVideoPixelForPixel)
{
    const TDecodedVideo still = DecodeVideo(Dir->Path + "still.png");
    EXPECT_EQ(still.VideoCodec, "png");
    EXPECT_EQ(still.PixelFormat, "rgb24");
    EXPECT_EQ(still.Width, Width);
    EXPECT_EQ(still.Height, Height);
    ASSERT_EQ(still.Pictures.size(), 1u);
    ASSERT_EQ(Whole->Pictures.size(), static_cast<std::size_t>(Frames));
    EXPECT_TRUE(still.Pictures[0] == Whole->Pictures[48]) << "the still differs from frame 48";
    // Not a neighbour: the greeting moves from frame to frame.
    EXPECT_FALSE(still.Pictures[0] == Whole->Pictures[47]);
    EXPECT_FALSE(still.Pictures[0] == Whole->Pictures[49]);
}

TEST_F(CaptureVideo, APartFromOneSecondIsTheWholeCapturesFrames24To47AndItsSecondSecondOfSound)
{
    const TDecodedVideo part = DecodeVideo(Dir->Path + "part.mkv");
    ASSERT_EQ(part.Pictures.size(), 24u);
    ASSERT_EQ(Whole->Pictures.size(), static_cast<std::size_t>(Frames));
    for (std::size_t k = 0; k < 24; ++k)
        EXPECT_TRUE(part.Pictures[k] == Whole->Pictures[24 + k]) << "part frame " << k << " differs from frame "
                                                                  << 24 + k;
    // The second second: sound frames 44,100 to 88,199, two samples each.
    ASSERT_EQ(Whole->Samples.size(), std::size_t{110250} * 2);
    const std::vector<std::int16_t> second(Whole->Samples.begin() + std::ptrdiff_t{44100} * 2,
                                           Whole->Samples.begin() + std::ptrdiff_t{88200} * 2);
    ASSERT_EQ(part.Samples.size(), second.size());
    EXPECT_TRUE(part.Samples == second) << "the part's sound differs from the whole capture's second second";
}

// Every kind at the smallest and the largest size that its --size claims: one
// frame each, of that size (a picture beyond them is refused before loading).
TEST(CaptureSizes, EveryKindMakesItsSmallestAndLargestSize)
{
    const TTempDir dir;
    struct TCase {
        std::string Size;
        std::string Output;
    };
    const std::vector<TCase> cases = {
        {"2x2", "small.mkv"}, {"4096x4096", "large.mkv"}, {"2x2", "small.mp4"},
        {"8192x8192", "large.mp4"}, {"1x1", "small.png"}, {"8192x8192", "large.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string path = dir.Path + c.Output;
        std::vector<std::string> args{"--size", c.Size, "--fps", "1"};
        if (c.Output.ends_with(".png"))
            args.insert(args.end(), {"--at", "0"});
        else
            args.insert(args.end(), {"--seconds", "1"});
        args.push_back(path);
        RunTool(MORVEL_CAPTURE_PATH, args, {"DISPLAY="});
        const std::vector<std::map<std::string, std::string>> streams = Streams(path);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].at("width") + "x" + streams[0].at("height"), c.Size);
        EXPECT_EQ(streams[0].at("nb_read_frames"), "1");
        std::filesystem::remove(path);
    }
}

TEST(CaptureAnswers, HelpAndVersionGoToStandardOutputWithZero)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", CaptureHelp()},
        {"--version", CaptureVersion()},
    };
    for (const auto& [option, answer] : cases) {
        SCOPED_TRACE(option);
        // No X server, no EGL needed: nothing is opened for an answer.
        TTestProcess capture(MORVEL_CAPTURE_PATH, {MORVEL_CAPTURE_PATH, option}, {"DISPLAY="});
        const auto status = capture.Wait(30s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << capture.Stderr();
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(capture.Stdout(), answer);
        EXPECT_EQ(capture.Stderr(), "");
    }
    // An answer that cannot be written fails with its reason.
    TTestProcess full("/bin/sh", {"/bin/sh", "-c", "exec \"$0\" --version > /dev/full", MORVEL_CAPTURE_PATH});
    const auto status = full.Wait(30s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(full.Stderr(), "nalvo-rumo-mrvel-capture: cannot write to standard output: No space left on device\n");
}

TEST_F(CaptureVideo, AnMp4DecodesAsH264AndAac)
{
    const auto streams = Streams(Dir->Path + "short.mp4");
    ASSERT_EQ(streams.size(), 2u);
    std::map<std::string, std::string> video = streams[0], audio = streams[1];
    if (video["codec_type"] != "video")
        std::swap(video, audio);
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["nb_read_frames"], "24");
    EXPECT_EQ(audio["codec_name"], "aac");
    // Every packet decodes without a complaint.
    TTestProcess decode("/usr/bin/ffmpeg", {"/usr/bin/ffmpeg", "-v", "error", "-i", Dir->Path + "short.mp4", "-f",
                                            "null", "-"});
    const auto status = decode.Wait(120s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(decode.Stderr(), "");
}

TEST(CaptureWithoutEgl, NoEglPlatformEndsWithOneLineSayingWhatIsMissingAndLeavesNoFile)
{
    const TTempDir dir;
    // An EGL that finds no implementation to load.
    TTestProcess capture(MORVEL_CAPTURE_PATH,
                         {MORVEL_CAPTURE_PATH, "--size", "320x180", "--seconds", "1", dir.Path + "out.mkv"},
                         {"DISPLAY=", "__EGL_VENDOR_LIBRARY_FILENAMES=" + dir.Path + "no-such-vendor.json"});
    const auto status = capture.Wait(120s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << capture.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = capture.Stderr();
    EXPECT_EQ(err.rfind("nalvo-rumo-mrvel-capture: ", 0), 0u) << err;
    EXPECT_NE(err.find("EGL"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
}

} // namespace
