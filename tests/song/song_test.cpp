// Tests of the built song file: its byte layout read field by field here (not by
// the generator's writer), its sound (level, DC, width, loop seam, development)
// and that songgen renders the same bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FileSize = 17907310;
constexpr std::size_t DataBytes = 17907200;
// A frame is one left and one right sample of two bytes each, hence the 4, which makes 4476800
// frames.
constexpr std::size_t Frames = DataBytes / 4;
// The tag chunk follows the samples directly: 44 + 17907200 = 17907244. Its 8-byte chunk header
// and 58-byte body then end at 17907310, which is FileSize, so these constants must change
// together.
constexpr std::size_t TagChunk = 44 + DataBytes;
constexpr std::size_t TagBody = TagChunk + 8;
constexpr double Rate = 44100.0;

// A file that can't be opened yields an empty vector rather than an error, so callers notice it
// through the size.
std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Works from the highest byte down, so the stored bytes 44 AC (hex) become AC44, or 44100. There
// is no bounds check; the caller must know that the bytes exist.
std::uint32_t LE(const std::vector<std::uint8_t>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

// ID3 frame lengths are stored high byte first, unlike the RIFF fields. The casts keep a high byte
// from being shifted into the sign bit of an int.
std::uint32_t BE32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

std::string Text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n)
{
    return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

// The value after a directive word in the score ("title Nalvo Rumo").
std::string ScoreValue(const std::string& word)
{
    std::ifstream in(SONG_SCORE_PATH);
    for (std::string line; std::getline(in, line);) {
        // The word must start the line and be followed by a space, so an indented line or a longer
        // word with the same beginning is passed over.
        if (line.rfind(word + " ", 0) != 0)
            continue;
        std::size_t start = line.find_first_not_of(' ', word.size());
        // Trailing blanks and the carriage return of a CRLF line are dropped, since the tag is
        // compared with this value exactly.
        std::size_t end = line.find_last_not_of(" \r");
        return line.substr(start, end - start + 1);
    }
    // An absent directive gives an empty string, which the tag test rules out separately for the
    // title.
    return {};
}

// The built song, read once for every test.
class SongFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Bytes = ReadFile(fs::path(MORVEL_ASSET_DIR) / "song.wav");
        // A short file would be read past its end below. Returning leaves the channels empty, and
        // SetUp then fails every test of this fixture.
        if (Bytes.size() < 44 + DataBytes)
            return;
        Left.resize(Frames);
        Right.resize(Frames);
        for (std::size_t i = 0; i < Frames; ++i) {
            // The cast to 16 bits restores the sign: FFFF (hex) reads as 65535 and becomes -1.
            // Levels stay in sample units, so full scale is 32768 and not 1.
            Left[i] = std::int16_t(LE(Bytes, 44 + 4 * i, 2));
            Right[i] = std::int16_t(LE(Bytes, 46 + 4 * i, 2));
        }
    }
    // The vectors are static and would otherwise live until the program ends, holding about 90 MB.
    static void TearDownTestSuite()
    {
        Bytes = {};
        Left = {};
        Right = {};
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may index Bytes,
        // Left and Right without checking sizes.
        ASSERT_EQ(Bytes.size(), FileSize) << "song.wav missing or of the wrong size";
    }

    // Covers from up to but not including to. The range must not be empty, or the division is 0 /
    // 0.
    static double Rms(const std::vector<double>& x, std::size_t from, std::size_t to)
    {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += x[i] * x[i];
        return std::sqrt(sum / double(to - from));
    }

    // Decibels relative to full scale: 32768 gives 0, 3276.8 gives -20, and silence gives minus
    // infinity.
    static double Db(double level) { return 20.0 * std::log10(level / 32768.0); }

    static std::vector<std::uint8_t> Bytes;
    static std::vector<double> Left, Right;
};
std::vector<std::uint8_t> SongFile::Bytes;
std::vector<double> SongFile::Left, SongFile::Right;

// An entry is text when Chars is set and a number when it is null; the unused members are left at
// 0 or null.
struct TField {
    const char* Name;
    std::size_t Offset;
    int Width;              // bytes of a little-endian number; 0 for text
    std::uint32_t Number;
    const char* Chars;
};

TEST_F(SongFile, HeaderAndChunkFields)
{
    const TField fields[] = {
        {"RIFF id", 0, 0, 0, "RIFF"},
        {"RIFF size (file size - 8)", 4, 4, FileSize - 8, nullptr},
        {"form type", 8, 0, 0, "WAVE"},
        {"fmt id", 12, 0, 0, "fmt "},
        {"fmt size", 16, 4, 16, nullptr},
        {"audio format PCM", 20, 2, 1, nullptr},
        {"channels", 22, 2, 2, nullptr},
        {"frames per second", 24, 4, 44100, nullptr},
        {"byte rate", 28, 4, 176400, nullptr},
        {"block align", 32, 2, 4, nullptr},
        {"bits per sample", 34, 2, 16, nullptr},
        {"data id", 36, 0, 0, "data"},
        {"data length", 40, 4, DataBytes, nullptr},
        {"id3 chunk id", TagChunk, 0, 0, "id3 "},
        {"id3 chunk length", TagChunk + 4, 4, 58, nullptr},
        {"ID3 magic", TagBody, 0, 0, "ID3"},
        {"ID3 major version", TagBody + 3, 1, 3, nullptr},
        {"ID3 revision", TagBody + 4, 1, 0, nullptr},
        {"ID3 flags", TagBody + 5, 1, 0, nullptr},
    };
    // The length of Chars decides how many bytes are compared, so "ID3" reads three bytes and
    // "RIFF" four.
    for (const TField& f : fields) {
        if (f.Chars)
            EXPECT_EQ(Text(Bytes, f.Offset, std::string(f.Chars).size()), f.Chars) << f.Name;
        else
            EXPECT_EQ(LE(Bytes, f.Offset, f.Width), f.Number) << f.Name;
    }
}

TEST_F(SongFile, TagHoldsTitleAndArtistThenZeros)
{
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = Bytes[TagBody + 6 + i];
        // The tag size carries seven bits per byte with the top bit clear. The bytes 0, 0, 0, 48
        // give 48, the chunk body without the 10-byte tag header.
        ASSERT_LT(byte, 0x80) << "syncsafe byte " << i;
        size = (size << 7) | byte;
    }
    EXPECT_EQ(size, 58u - 10u);

    std::vector<std::pair<std::string, std::string>> frames;
    std::size_t at = TagBody + 10;
    const std::size_t end = TagBody + 58;
    // A frame header takes ten bytes: id, length and two flag bytes. A zero where an id should
    // start marks the padding.
    while (at + 10 <= end && Bytes[at] != 0) {
        std::string id = Text(Bytes, at, 4);
        std::uint32_t length = BE32(Bytes, at + 4);
        // The length counts the encoding byte, so it is at least 1; with 0, length - 1 below would
        // wrap to a huge count.
        ASSERT_GE(length, 1u) << id;
        ASSERT_LE(at + 10 + length, end) << id << " runs past the chunk";
        EXPECT_EQ(Bytes[at + 10], 0) << id << " text encoding";
        frames.emplace_back(id, Text(Bytes, at + 11, length - 1));
        // A ten-character title has length 11, so the next frame starts 21 bytes further on.
        at += 10 + length;
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, "TIT2");
    EXPECT_EQ(frames[0].second, ScoreValue("title"));
    EXPECT_EQ(frames[1].first, "TPE1");
    EXPECT_EQ(frames[1].second, ScoreValue("artist"));
    // Without this, an empty title in the tag would match a score whose title wasn't found.
    EXPECT_FALSE(frames[0].second.empty());
    for (; at < end; ++at)
        EXPECT_EQ(Bytes[at], 0) << "padding at " << at - TagBody;
}

TEST_F(SongFile, LevelsLeaveHeadroomWithoutDcAndAreNeitherSilentNorCrushed)
{
    // About 29204 in sample units. The peak must lie between 70 percent of that, about 20443, and
    // the ceiling itself.
    const double ceiling = 32768.0 * std::pow(10.0, -1.0 / 20.0); // -1 dBFS
    for (const auto* channel : {&Left, &Right}) {
        const auto& x = *channel;
        double peak = 0, sum = 0;
        for (double s : x) {
            peak = std::max(peak, std::fabs(s));
            sum += s;
        }
        EXPECT_LE(peak, ceiling);
        EXPECT_GT(peak, ceiling * 0.7) << "the master stage should use the headroom";
        EXPECT_LT(std::fabs(sum / double(Frames)), 0.001 * 32768.0) << "DC offset";
        double rms = Db(Rms(x, 0, Frames));
        EXPECT_GT(rms, -24.0) << "too quiet";
        EXPECT_LT(rms, -9.0) << "crushed (too little crest)";
    }
}

TEST_F(SongFile, StereoHasWidth)
{
    double mid = 0, side = 0;
    for (std::size_t i = 0; i < Frames; ++i) {
        mid += (Left[i] + Right[i]) * (Left[i] + Right[i]);
        side += (Left[i] - Right[i]) * (Left[i] - Right[i]);
    }
    // The halves usual in mid and side are left out because they cancel in the ratio. Identical
    // channels give side 0 and minus infinity, which fails the first check; -20 dB means side
    // energy of one percent of the middle.
    double sideToMidDb = 10.0 * std::log10(side / mid);
    EXPECT_GT(sideToMidDb, -20.0) << "left and right are nearly the same";
    EXPECT_LT(sideToMidDb, 0.0) << "more side than middle: out of phase";
}

// The jump from the last frame to the first must look like any other step of
// the music around it, or the loop clicks.
TEST_F(SongFile, LoopSeamIsNoLargerThanTheNeighbouringSteps)
{
    const std::size_t window = 4410;
    for (const auto* channel : {&Left, &Right}) {
        const auto& x = *channel;
        double typical = 0;
        // Each pass adds one step from the start and one from the end, 4409 of each, hence the
        // division by 2 * (window - 1).
        for (std::size_t i = 0; i + 1 < window; ++i)
            typical += std::fabs(x[i + 1] - x[i]) + std::fabs(x[Frames - 1 - i] - x[Frames - 2 - i]);
        typical /= 2.0 * double(window - 1);
        double seam = std::fabs(x[0] - x[Frames - 1]);
        EXPECT_LE(seam, 2.0 * typical) << "seam " << seam << ", typical step " << typical;
        // In silence both seam and typical are 0 and the check above would pass.
        EXPECT_GT(typical, 1.0) << "the seam lies in silence, which proves nothing";
    }
}

// Eight-bar sections: the quietest (the intro) and the loudest must differ,
// or the arrangement does not develop.
TEST_F(SongFile, ArrangementChangesLevelBetweenSections)
{
    // The division rounds down to 639542 frames, so the last six frames of the song belong to no
    // section.
    const std::size_t section = Frames / 7;
    double quietest = 1e9, loudest = -1e9;
    for (std::size_t s = 0; s < 7; ++s) {
        double level = Db(Rms(Left, s * section, (s + 1) * section));
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(loudest - quietest, 6.0);
}

TEST(SongGenerator, RendersTheSameBytesEveryTime)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/songgen-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::vector<std::uint8_t>> renders;
    for (const char* name : {"a.wav", "b.wav"}) {
        std::string command = std::string("'") + SONGGEN_PATH + "' '" + SONG_SCORE_PATH + "' '" +
                              (dir / name).string() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        renders.push_back(ReadFile(dir / name));
    }
    // Both renders are in memory by now, and the assertion below may leave the test early, so the
    // directory goes first.
    fs::remove_all(dir);
    // Two empty reads would compare equal; the size check rules that out.
    ASSERT_EQ(renders[0].size(), FileSize);
    EXPECT_TRUE(renders[0] == renders[1]) << "two renders differ";
    EXPECT_TRUE(renders[0] == ReadFile(fs::path(MORVEL_ASSET_DIR) / "song.wav"))
        << "the built song differs from a fresh render";
}

TEST(SongGenerator, FailsOnAMissingScoreWithoutWritingAFile)
{
    char pattern[] = "/tmp/songgen-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::string command = std::string("'") + SONGGEN_PATH + "' '" + (dir / "none.score").string() +
                          "' '" + (dir / "out.wav").string() + "' 2>/dev/null";
    int status = std::system(command.c_str());
    // system returns a wait status, not the exit code itself. Asking for exactly 1 also tells a
    // refusal by songgen from a shell that can't find the program, which exits with 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    fs::remove_all(dir);
}

} // namespace
