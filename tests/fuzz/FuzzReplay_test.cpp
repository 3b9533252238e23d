// Replays the committed fuzz corpus in the regular build (no libFuzzer) through
// the fuzz target's own entry point, which is linked in beside this file: an input
// that once crashed a parser, or broke one of the target's own checks, stays a
// test. MORVEL_FUZZ_CORPUS names the corpus folder; MORVEL_FUZZ_EXTRA, when not
// empty, one more input made by the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Every regular file of the corpus folder, in name order, then the extra input.
// A target without committed inputs has no folder (git keeps no empty ones).
std::vector<fs::path> Inputs()
{
    std::vector<fs::path> inputs;
    if (fs::is_directory(MORVEL_FUZZ_CORPUS))
        for (const auto& entry : fs::directory_iterator(MORVEL_FUZZ_CORPUS))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    if (!std::string(MORVEL_FUZZ_EXTRA).empty())
        inputs.emplace_back(MORVEL_FUZZ_EXTRA);
    return inputs;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(FuzzReplay, EveryCorpusInputPassesTheTarget)
{
    const std::vector<fs::path> inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "no input in " << MORVEL_FUZZ_CORPUS;
    for (const fs::path& path : inputs) {
        const std::vector<std::uint8_t> bytes = ReadAll(path);
        ASSERT_TRUE(fs::file_size(path) == bytes.size()) << "cannot read " << path;
        // The target traps on a broken check: this line names the input that did it.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush(stderr);
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << path;
    }
}
