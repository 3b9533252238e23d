// Tests of the output file: written beside OUTPUT under a name of its own, moved
// about as a muxer does, renamed onto OUTPUT only by Commit, removed otherwise, and
// refused with the path and the reason.
#include "uOutputFile.h"

#include "TestScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

int WriteText(TOutputFile& file, std::string_view text)
{
    return file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(OutputFile, CommitRenamesTheCompleteFileOntoOutputAndReplacesTheOldOne)
{
    TScratchDir dir;
    const std::string output = dir / "take.mkv";
    std::ofstream(output) << "an older take";
    TOutputFile file(output);
    const std::string temporary = file.TemporaryPath();
    EXPECT_EQ(fs::path(temporary).parent_path(), dir.Path);
    EXPECT_EQ(fs::path(temporary).filename().string().rfind(".take.mkv.", 0), 0u) << temporary;
    {
        // A second file for the same OUTPUT at the same time gets a name of its own.
        const TOutputFile other(output);
        EXPECT_NE(other.TemporaryPath(), temporary);
    }
    EXPECT_EQ(WriteText(file, "0123456789"), 0);
    // A muxer goes back to fill in a size, then on to the end.
    EXPECT_EQ(file.Seek(2, SEEK_SET), 2);
    EXPECT_EQ(WriteText(file, "ab"), 0);
    EXPECT_EQ(file.Seek(0, SEEK_END), 10);
    EXPECT_EQ(WriteText(file, "!"), 0);
    EXPECT_EQ(file.Size(), 11);
    EXPECT_EQ(ReadWholeFile(output), "an older take");

    EXPECT_EQ(file.Commit(), 11);
    EXPECT_EQ(ReadWholeFile(output), "01ab456789!");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mkv"});
}

TEST(OutputFile, WithoutCommitTheTemporaryFileGoesAndTheOldOutputStays)
{
    TScratchDir dir;
    const std::string output = dir / "take.mkv";
    std::ofstream(output) << "an older take";
    {
        TOutputFile file(output);
        EXPECT_EQ(WriteText(file, "half a take"), 0);
        EXPECT_EQ(dir.Names().size(), 2u);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"take.mkv"});
    EXPECT_EQ(ReadWholeFile(output), "an older take");
}

TEST(OutputFile, APlaceThatCannotBeWrittenIsNamedWithTheReason)
{
    TScratchDir dir;
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "old.mkv");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "missing/take.mkv", "No such file or directory"},
        {dir / "file/take.mkv", "Not a directory"},
        {dir / "old.mkv", "Is a directory"},
    };
    for (const auto& [output, reason] : cases) {
        try {
            const TOutputFile file(output);
            ADD_FAILURE() << output << " was opened";
        } catch (const ECaptureError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot write ").append(output).append(": ").append(reason));
        }
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "old.mkv"})) << output;
    }
}

} // namespace
