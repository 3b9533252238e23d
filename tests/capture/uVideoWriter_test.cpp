// Tests of the video writer on synthetic pictures and a short synthetic song: the
// streams as asked, lossless pictures and samples in .mkv (looped and cut exactly),
// H.264 and AAC in .mp4, the same bytes from the same input, and every failure
// leaving no partial OUTPUT and no temporary file.
#include "uVideoWriter.h"

#include "TestPictures.h"
#include "support/TestOrdinaryUser.h"
#include "TestScratchDir.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A song of distinct, full-range samples (a fixed pseudo-random sequence, so a
// shifted loop or a dropped sample shows).
struct TSyntheticSong {
    std::vector<std::int16_t> Data;
    TSongSamples Samples;
    TSyntheticSong(std::int64_t frames, std::int32_t rate, std::int32_t channels)
    {
        Data.resize(static_cast<std::size_t>(frames * channels));
        std::uint32_t x = 12345;
        for (std::int16_t& s : Data) {
            x = x * 1664525u + 1013904223u;
            s = static_cast<std::int16_t>(x >> 16);
        }
        Data[0] = -32768;
        Data[1] = 32767;
        Samples = {Data.data(), frames, rate, channels};
    }
};

// A song of one tone, for the lossy encoder.
std::vector<std::int16_t> Tone(std::int64_t frames, std::int32_t rate)
{
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
        data[2 * i] = s;
        data[2 * i + 1] = s;
    }
    return data;
}

TCaptureOptions Options(const std::string& output, int width, int height, int fps, std::int64_t frames)
{
    TCaptureOptions o;
    o.Width = width;
    o.Height = height;
    o.Fps = fps;
    o.Seconds = static_cast<double>(frames) / fps;
    o.Output = output;
    o.Kind = output.ends_with(".mp4") ? TCaptureKind::Mp4 : TCaptureKind::Mkv;
    return o;
}

// Writes frames of noise and finishes; returns the pictures written.
std::vector<std::vector<std::uint8_t>> WriteNoise(const TCaptureOptions& o, const TSongSamples& song,
                                                  std::int64_t* size = nullptr)
{
    std::vector<std::vector<std::uint8_t>> pictures;
    TVideoWriter writer(o, song);
    for (int n = 0; n < o.FrameCount(); ++n) {
        pictures.push_back(NoisePicture(o.Width, o.Height, n));
        writer.WriteVideoFrame(pictures.back().data());
    }
    const std::int64_t written = writer.Finish();
    if (size)
        *size = written;
    return pictures;
}

TEST(VideoWriter, MkvKeepsEveryPixelAndSampleAndLoopsTheSongCutToThePicture)
{
    TScratchDir dir;
    // Odd sides: no row padding or alignment may creep in.
    const TCaptureOptions o = Options(dir / "take.mkv", 47, 31, 24, 10);
    // 1000 sound frames at 8000 Hz; ten pictures at 24 fps last 3333.3 of them: three loops and a bit.
    const TSyntheticSong song(1000, 8000, 2);
    std::int64_t size = 0;
    const auto pictures = WriteNoise(o, song.Samples, &size);

    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mkv"});
    EXPECT_EQ(size, static_cast<std::int64_t>(fs::file_size(o.Output)));
    const TDecodedVideo video = DecodeVideo(o.Output);
    EXPECT_EQ(video.VideoStreams, 1);
    EXPECT_EQ(video.AudioStreams, 1);
    EXPECT_EQ(video.VideoCodec, "ffv1");
    EXPECT_EQ(video.PixelFormat, "bgr0");
    EXPECT_EQ(video.Width, 47);
    EXPECT_EQ(video.Height, 31);
    EXPECT_EQ(video.RateNum, 24);
    EXPECT_EQ(video.RateDen, 1);
    ASSERT_EQ(video.Pictures.size(), pictures.size());
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        EXPECT_EQ(video.Pictures[n], TopDownRgb(pictures[n], 47, 31)) << "picture " << n;
        EXPECT_EQ(video.PictureTimesMs[n], std::llround(static_cast<double>(n) * 1000.0 / 24)) << "picture " << n;
    }
    EXPECT_EQ(video.AudioCodec, "flac");
    EXPECT_EQ(video.SampleFormat, "s16");
    EXPECT_EQ(video.SampleRate, 8000);
    EXPECT_EQ(video.Channels, 2);
    std::vector<std::int16_t> expected;
    for (std::int64_t i = 0; i < 3333; ++i)
        for (int c = 0; c < 2; ++c)
            expected.push_back(song.Data[static_cast<std::size_t>((i % 1000) * 2 + c)]);
    ASSERT_EQ(video.Samples.size(), expected.size());
    EXPECT_TRUE(video.Samples == expected) << "the decoded song differs from the looped input";
}

TEST(VideoWriter, APartOfTheRunHasTheWholeCapturesPicturesAndSoundFromItsFirstFrame)
{
    // Frames 10 to 16 of a run at 24 fps, against the whole capture of frames 0 to 16.
    // At 8000 Hz a picture lasts 333.33 sound frames: the part's sound is the whole
    // capture's from sound frame 3333 to 5667, 2334 frames, where a part that counted
    // seven pictures from a start of its own would have 2333.
    TScratchDir dir;
    const TSyntheticSong song(1000, 8000, 2);
    const TCaptureOptions whole = Options(dir / "whole.mkv", 16, 8, 24, 17);
    TCaptureOptions part = Options(dir / "part.mkv", 16, 8, 24, 7);
    part.From = 10.0 / 24;
    ASSERT_EQ(part.FirstFrame(), 10);
    std::vector<std::vector<std::uint8_t>> pictures;
    {
        TVideoWriter writer(whole, song.Samples);
        for (int n = 0; n < 17; ++n) {
            pictures.push_back(NoisePicture(16, 8, n));
            writer.WriteVideoFrame(pictures.back().data());
        }
        writer.Finish();
    }
    {
        TVideoWriter writer(part, song.Samples);
        for (int n = 10; n < 17; ++n)
            writer.WriteVideoFrame(pictures[static_cast<std::size_t>(n)].data());
        writer.Finish();
    }
    const TDecodedVideo wholeVideo = DecodeVideo(whole.Output);
    const TDecodedVideo partVideo = DecodeVideo(part.Output);
    ASSERT_EQ(wholeVideo.Samples.size(), std::size_t{5667} * 2);
    ASSERT_EQ(partVideo.Pictures.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(partVideo.Pictures[k], wholeVideo.Pictures[10 + k]) << "picture " << k;
        // The part's own clock starts at its first picture.
        EXPECT_EQ(partVideo.PictureTimesMs[k], std::llround(static_cast<double>(k) * 1000.0 / 24)) << k;
    }
    const std::vector<std::int16_t> expected(wholeVideo.Samples.begin() + std::ptrdiff_t{3333} * 2,
                                             wholeVideo.Samples.end());
    ASSERT_EQ(partVideo.Samples.size(), expected.size());
    EXPECT_TRUE(partVideo.Samples == expected) << "the part's sound differs from the whole capture's";
}

TEST(VideoWriter, SoundIsCutToThePictureAtEveryRate)
{
    // Frame counts and rates whose sound lengths round differently; a song shorter
    // and one longer than the video.
    struct TCase {
        int Fps;
        std::int64_t Frames;
        std::int32_t Rate;
        std::int64_t SongFrames;
        std::int64_t Expected;
    };
    const std::vector<TCase> cases = {
        {7, 3, 44100, 100000, 18900},
        {24, 1, 44100, 500, 1838},
        {240, 5, 44100, 300, 919},
        {3, 4, 8000, 20000, 10667},
    };
    for (const TCase& c : cases) {
        TScratchDir dir;
        const TCaptureOptions o = Options(dir / "cut.mkv", 16, 8, c.Fps, c.Frames);
        const TSyntheticSong song(c.SongFrames, c.Rate, 2);
        WriteNoise(o, song.Samples);
        const TDecodedVideo video = DecodeVideo(o.Output);
        SCOPED_TRACE(std::to_string(c.Fps) + " fps, " + std::to_string(c.Frames) + " frames at " +
                     std::to_string(c.Rate) + " Hz");
        EXPECT_EQ(static_cast<std::int64_t>(video.Pictures.size()), c.Frames);
        ASSERT_EQ(static_cast<std::int64_t>(video.Samples.size()), c.Expected * 2);
        for (std::int64_t i = 0; i < c.Expected * 2; i += 997)
            EXPECT_EQ(video.Samples[i], song.Data[static_cast<std::size_t>(i % (c.SongFrames * 2))]) << i;
        EXPECT_EQ(video.Samples.back(), song.Data[static_cast<std::size_t>((c.Expected * 2 - 1) % (c.SongFrames * 2))]);
    }
}

TEST(VideoWriter, Mp4HoldsH264AndAacThatDecodeToThePicture)
{
    TScratchDir dir;
    const int width = 64;
    const int height = 48;
    const TCaptureOptions o = Options(dir / "take.mp4", width, height, 30, 15);
    const std::vector<std::int16_t> tone = Tone(44100, 44100);
    const TSongSamples song{tone.data(), 44100, 44100, 2};
    // Bottom half (the first rows given) orange, top half blue: upside down shows.
    const std::uint8_t bottom[4] = {240, 120, 20, 255};
    const std::uint8_t top[4] = {20, 60, 200, 255};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(y < height / 2 ? bottom : top, 4, &rgba[(static_cast<std::size_t>(y) * width + x) * 4]);
    {
        TVideoWriter writer(o, song);
        for (int n = 0; n < 15; ++n)
            writer.WriteVideoFrame(rgba.data());
        const std::int64_t size = writer.Finish();
        EXPECT_EQ(size, static_cast<std::int64_t>(fs::file_size(o.Output)));
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mp4"});
    const TDecodedVideo video = DecodeVideo(o.Output);
    EXPECT_EQ(video.VideoStreams, 1);
    EXPECT_EQ(video.AudioStreams, 1);
    EXPECT_EQ(video.VideoCodec, "h264");
    EXPECT_EQ(video.PixelFormat, "yuv420p");
    EXPECT_EQ(video.ColourSpace, "bt709");
    EXPECT_EQ(video.Width, width);
    EXPECT_EQ(video.Height, height);
    EXPECT_EQ(video.RateNum, 30);
    EXPECT_EQ(video.RateDen, 1);
    ASSERT_EQ(video.Pictures.size(), 15u);
    // Away from the edge between the halves, every pixel is close to what was given.
    for (const auto& picture : video.Pictures)
        for (int y : {0, 10, 37, 47})
            for (int x : {0, 31, 63})
                for (int c = 0; c < 3; ++c) {
                    const int want = (y < height / 2 ? top : bottom)[c];
                    const int got = picture[(static_cast<std::size_t>(y) * width + x) * 3 + c];
                    EXPECT_NEAR(got, want, 6) << "x " << x << " y " << y << " channel " << c;
                }
    EXPECT_EQ(video.AudioCodec, "aac");
    EXPECT_EQ(video.SampleFormat, "fltp");
    EXPECT_EQ(video.SampleRate, 44100);
    EXPECT_EQ(video.Channels, 2);
    // Half a second of sound; AAC ends on whole blocks of 1024, and the tone is heard.
    const auto frames = static_cast<std::int64_t>(video.Samples.size() / 2);
    EXPECT_GE(frames, 22050);
    EXPECT_LT(frames, 22050 + 1024);
    const auto loudest = std::max_element(video.Samples.begin(), video.Samples.end());
    ASSERT_NE(loudest, video.Samples.end());
    EXPECT_GT(*loudest, 9000);
    EXPECT_LT(*loudest, 15000);
}

TEST(VideoWriter, TheSameInputMakesTheSameFrameChecksumsAndBytes)
{
    for (const std::string name : {"a.mkv", "a.mp4"}) {
        TScratchDir dir;
        const TSyntheticSong song(5000, 44100, 2);
        const TCaptureOptions first = Options(dir / name, 32, 18, 25, 12);
        TCaptureOptions second = first;
        std::string otherName = name;
        otherName.front() = 'b';
        second.Output = dir / otherName;
        WriteNoise(first, song.Samples);
        WriteNoise(second, song.Samples);
        SCOPED_TRACE(name);
        const std::string sums = FrameChecksums(first.Output);
        EXPECT_NE(sums.find("#hash: MD5"), std::string::npos) << sums;
        EXPECT_EQ(sums, FrameChecksums(second.Output));
        EXPECT_TRUE(ReadWholeFile(first.Output) == ReadWholeFile(second.Output)) << "the files differ";
    }
}

TEST(VideoWriter, OutputAppearsOnlyWhenFinishedAndReplacesTheOldOne)
{
    TScratchDir dir;
    const std::string output = dir / "take.mkv";
    WriteFile(output, "an older take");
    const TSyntheticSong song(100, 8000, 2);
    const TCaptureOptions o = Options(output, 8, 8, 10, 3);
    TVideoWriter writer(o, song.Samples);
    // Beside OUTPUT, and a second writer of the same OUTPUT gets a name of its own.
    const std::string temporary = writer.TemporaryPath();
    EXPECT_EQ(fs::path(temporary).parent_path(), dir.Path);
    EXPECT_NE(temporary, output);
    EXPECT_TRUE(fs::exists(temporary));
    {
        TVideoWriter other(o, song.Samples);
        EXPECT_NE(other.TemporaryPath(), temporary);
    }
    for (int n = 0; n < 3; ++n) {
        const auto picture = NoisePicture(8, 8, n);
        writer.WriteVideoFrame(picture.data());
    }
    EXPECT_EQ(ReadWholeFile(output), "an older take");
    writer.Finish();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mkv"});
    EXPECT_EQ(DecodeVideo(output).Pictures.size(), 3u);
}

// What one failed capture left: the error's text (empty if none), then the directory.
struct TFailure {
    std::string Message;
    std::vector<std::string> Left;
};

// Writes three pictures into output and finishes, catching the error.
std::string TryCapture(const std::string& output, bool finish = true)
{
    const TSyntheticSong song(3000, 8000, 2);
    try {
        TVideoWriter writer(Options(output, 48, 32, 24, 12), song.Samples);
        for (int n = 0; n < 12; ++n) {
            const auto picture = NoisePicture(48, 32, n);
            writer.WriteVideoFrame(picture.data());
        }
        if (finish)
            writer.Finish();
    } catch (const ECaptureError& e) {
        return e.what();
    }
    return {};
}

TEST(VideoWriter, FailuresLeaveNoPartialOutputAndNoTemporaryFile)
{
    TScratchDir dir;
    WriteFile(dir / "file", "x");
    fs::create_directory(dir / "old.mkv");
    WriteFile(dir / "take.mkv", "an older take");
    struct TCase {
        std::string Output;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {dir / "missing/take.mkv", "cannot write " + (dir / "missing/take.mkv") + ": No such file or directory"},
        {dir / "file/take.mkv", "cannot write " + (dir / "file/take.mkv") + ": Not a directory"},
        {dir / "old.mkv", "cannot write " + (dir / "old.mkv") + ": Is a directory"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TryCapture(c.Output), c.Message);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "old.mkv", "take.mkv"})) << c.Output;
    }
    // Given up before Finish (an interrupted capture): the old take stays, nothing else.
    EXPECT_EQ(TryCapture(dir / "take.mkv", false), "");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "old.mkv", "take.mkv"}));
    EXPECT_EQ(ReadWholeFile(dir / "take.mkv"), "an older take");
}

TEST(VideoWriter, AFailedWriteNamesTheReasonAndKeepsTheOldOutput)
{
    // The file system refuses the bytes part way, as a full disk does; a file size
    // limit provokes that without special rights (the writer meets EFBIG, not ENOSPC).
    for (const std::string name : {"take.mkv", "take.mp4"}) {
        TScratchDir dir;
        const std::string output = dir / name;
        WriteFile(output, "an older take");
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 20000;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string message = TryCapture(output);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(message, "cannot write " + output + ": File too large");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
        EXPECT_EQ(ReadWholeFile(output), "an older take");
    }
}

TEST(VideoWriter, ADirectoryWithoutWriteRightsIsRefused)
{
    if (geteuid() == 0 && !MayBecomeOrdinaryUser())
        GTEST_SKIP() << "root may not become user " << OrdinaryUserId << " here (a user namespace?)";
    TScratchDir dir;
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere: the attempt runs in a child that gives up root first.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 && (setgid(OrdinaryUserId) != 0 || setuid(OrdinaryUserId) != 0))
            _exit(3);
        const std::string message = TryCapture(dir / "locked/take.mkv");
        const ssize_t written = write(pipeFds[1], message.data(), message.size());
        _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string message;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(message, "cannot write " + (dir / "locked/take.mkv") + ": Permission denied");
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

} // namespace
