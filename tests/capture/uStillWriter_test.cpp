// Tests of the still writer: every pixel of the picture kept in an RGB PNG, the
// same bytes from the same picture, and a failure or a still given up leaving
// neither a partial OUTPUT nor a temporary file.
#include "uStillWriter.h"

#include "TestPictures.h"
#include "TestScratchDir.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TCaptureOptions StillOptions(const std::string& output, int width, int height)
{
    TCaptureOptions o;
    o.Width = width;
    o.Height = height;
    o.Fps = 24;
    o.From = 2.0;
    o.Output = output;
    o.Kind = TCaptureKind::Png;
    return o;
}

// Writes the picture as a still at output; returns the size Finish reported.
std::int64_t WriteStill(const TCaptureOptions& o, const std::vector<std::uint8_t>& rgba)
{
    TStillWriter writer(o);
    writer.WritePicture(rgba.data());
    return writer.Finish();
}

TEST(StillWriter, APngOfRgbWithEveryPixelAsGivenAndTheTopRowFirst)
{
    TScratchDir dir;
    // Odd sides: no row padding or alignment may creep in.
    const TCaptureOptions o = StillOptions(dir / "still.png", 47, 31);
    const std::vector<std::uint8_t> rgba = NoisePicture(47, 31, 3);
    const std::int64_t size = WriteStill(o, rgba);

    EXPECT_EQ(dir.Names(), std::vector<std::string>{"still.png"});
    EXPECT_EQ(size, static_cast<std::int64_t>(fs::file_size(o.Output)));
    EXPECT_EQ(ReadWholeFile(o.Output).substr(0, 8), "\x89PNG\r\n\x1a\n");
    const TDecodedVideo still = DecodeVideo(o.Output);
    EXPECT_EQ(still.VideoStreams, 1);
    EXPECT_EQ(still.AudioStreams, 0);
    EXPECT_EQ(still.VideoCodec, "png");
    // RGB, 8 bits a channel, no alpha.
    EXPECT_EQ(still.PixelFormat, "rgb24");
    EXPECT_EQ(still.Width, 47);
    EXPECT_EQ(still.Height, 31);
    ASSERT_EQ(still.Pictures.size(), 1u);
    EXPECT_TRUE(still.Pictures[0] == TopDownRgb(rgba, 47, 31)) << "the decoded pixels differ";
}

TEST(StillWriter, TheSamePictureMakesTheSameBytes)
{
    TScratchDir dir;
    const std::vector<std::uint8_t> rgba = NoisePicture(32, 18, 5);
    WriteStill(StillOptions(dir / "a.png", 32, 18), rgba);
    WriteStill(StillOptions(dir / "b.png", 32, 18), rgba);
    EXPECT_TRUE(ReadWholeFile(dir / "a.png") == ReadWholeFile(dir / "b.png")) << "the files differ";
}

TEST(StillWriter, OutputAppearsOnlyWhenFinishedAndFailuresLeaveNothing)
{
    TScratchDir dir;
    std::ofstream(dir / "still.png") << "an older still";
    const std::vector<std::uint8_t> rgba = NoisePicture(8, 8, 0);
    {
        TStillWriter writer(StillOptions(dir / "still.png", 8, 8));
        EXPECT_EQ(fs::path(writer.TemporaryPath()).parent_path(), dir.Path);
        writer.WritePicture(rgba.data());
        // Written but not finished: the old still stays, and the temporary file goes with the writer.
        EXPECT_EQ(ReadWholeFile(dir / "still.png"), "an older still");
        EXPECT_EQ(dir.Names().size(), 2u);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"still.png"});
    EXPECT_EQ(ReadWholeFile(dir / "still.png"), "an older still");

    try {
        WriteStill(StillOptions(dir / "missing/still.png", 8, 8), rgba);
        ADD_FAILURE() << "a still into a missing directory was written";
    } catch (const ECaptureError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + (dir / "missing/still.png") + ": No such file or directory");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"still.png"});

    WriteStill(StillOptions(dir / "still.png", 8, 8), rgba);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"still.png"});
    EXPECT_EQ(DecodeVideo(dir / "still.png").Pictures.size(), 1u);
}

} // namespace
