// Tests of the WAV loader: the strict header checks with their messages, the good
// file's fields and bytes, lying lengths, and the temporary file of the resource load.
#include "uWAV.h"

#include "uFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Stores v with its low byte first, the order RIFF uses for numbers, whatever the host's own
// order. PutU16(b, 34, 16) gives 0x10 at 34 and 0x00 at 35. The vector must already reach at + 1,
// because indexing does not grow it.
void PutU16(TBytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Byte i takes bits 8 * i and up, so 44100 (0xAC44) is stored as 44 AC 00 00.
void PutU32(TBytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies four characters and no terminator, so id needs at least four; "fmt " therefore carries
// its trailing space.
void PutId(TBytes& b, std::size_t at, const char* id)
{
    std::memcpy(&b[at], id, 4);
}

// A canonical 16-bit stereo 44.1 kHz file with 12 frames of distinct sample bytes.
TBytes TwelveFrameWav()
{
    // Two channels of two bytes make a 4-byte frame, so 12 frames are 48 bytes and the file is 92
    // long. The tests repeat 48 and 92 as plain numbers, which must follow a change here.
    constexpr std::uint32_t dataLength = 12 * 4;
    TBytes b(44 + dataLength);
    PutId(b, 0, "RIFF");
    // The RIFF size leaves out the id and the size field itself: 92 - 8 = 84 = 36 + 48.
    PutU32(b, 4, 36 + dataLength);
    PutId(b, 8, "WAVE");
    PutId(b, 12, "fmt ");
    PutU32(b, 16, 16);
    PutU16(b, 20, 1);
    PutU16(b, 22, 2);
    PutU32(b, 24, 44100);
    PutU32(b, 28, 176400);
    PutU16(b, 32, 4);
    PutU16(b, 34, 16);
    PutId(b, 36, "data");
    PutU32(b, 40, dataLength);
    // The samples run from 0xA0 to 0xCF without a repeat, so data copied from a wrong offset
    // cannot compare equal.
    for (std::uint32_t i = 0; i < dataLength; ++i)
        b[44 + i] = static_cast<std::uint8_t>(0xA0 + i);
    return b;
}

// A fresh private directory for one test, removed afterwards.
class WavFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern must be writable and holds the real
        // directory name afterwards.
        std::string pattern = ::testing::TempDir() + "morvel-wav-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test writes relative to
        // an empty Dir.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Write(const std::string& name, const TBytes& bytes)
    {
        std::string path = Dir + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a loader opens the returned path. Opening also truncates, so a table of
        // cases can reuse one name without keeping the tail of a longer file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string Dir;
};

// Expects the load of the bytes to fail with exactly this message, and to leave
// the object as it was.
void ExpectLoadFails(const std::string& path, const std::string& message)
{
    // A new object has zero fields and no data, so the checks at the end need no saved copy to
    // compare with.
    TWAV wav;
    try {
        wav.LoadFromFile(path);
        // This failure is not fatal, so the state checks below still run. An exception of an
        // unrelated type is not caught here and fails the whole test.
        ADD_FAILURE() << "no error for " << message;
    } catch (const EAssertionFailed& e) {
        // The comparison includes the unit and number in parentheses, so changing them in the
        // loader's message means changing the table too.
        EXPECT_EQ(std::string(e.what()), message);
    }
    // In cases such as "fact before data" the RIFF and format parts are good, yet these fields
    // must still be zero: the object may take over nothing until the whole file is accepted.
    EXPECT_EQ(wav.FmtChunk.SampleRate, 0u);
    EXPECT_EQ(wav.RiffHeader.ChunkSize, 0u);
    EXPECT_TRUE(wav.Data.Empty());
}

// One way to break a good file: Spoil edits the bytes in place, Name labels a failure in the test
// output, and Message is the full text expected.
struct TMalformed {
    const char* Name;
    std::function<void(TBytes&)> Spoil;
    const char* Message;
};

TEST_F(WavFiles, EveryMalformedHeaderFailsItsCheck)
{
    // Apart from the empty file, the cuts fall one byte before a boundary: 11 of 12 for the RIFF
    // header, 35 of 36 for the format chunk, 39 of 40 for the data id, 43 of 44 for its length and
    // 91 of 92 for the samples. An off-by-one in a length check therefore shows.
    const std::vector<TMalformed> cases = {
        {"empty", [](TBytes& b) { b.clear(); }, "file too short (riff chunk) (uWAV, line 125)"},
        {"eleven bytes", [](TBytes& b) { b.resize(11); }, "file too short (riff chunk) (uWAV, line 125)"},
        {"RIFX", [](TBytes& b) { PutId(b, 0, "RIFX"); }, "first 4 bytes not RIFF (uWAV, line 135)"},
        // RIFF is checked before WAVE when both are wrong.
        {"both ids wrong", [](TBytes& b) { PutId(b, 0, "riff"); PutId(b, 8, "AVI "); },
         "first 4 bytes not RIFF (uWAV, line 135)"},
        {"AVI form", [](TBytes& b) { PutId(b, 8, "AVI "); }, "riff type not WAVE (uWAV, line 136)"},
        {"ends in fmt", [](TBytes& b) { b.resize(35); }, "file too short (\"fmt \" chunk) (uWAV, line 139)"},
        {"LIST before fmt", [](TBytes& b) { PutId(b, 12, "LIST"); },
         "no \"fmt \" chunk where expected (uWAV, line 158)"},
        {"ends before data id", [](TBytes& b) { b.resize(39); }, "file too short (data chunk) (uWAV, line 165)"},
        {"fact before data", [](TBytes& b) { PutId(b, 36, "fact"); },
         "no data chunk where expected (uWAV, line 174)"},
        // A longer format chunk shifts "data" away from its fixed place.
        {"18-byte fmt chunk",
         [](TBytes& b) {
             // The two inserted bytes move "data" from 36 to 38, so the id read at 36 is 00 00 'd'
             // 'a'. The format chunk itself passes, and the error names the data chunk.
             PutU32(b, 16, 18);
             b.insert(b.begin() + 36, {0, 0});
         },
         "no data chunk where expected (uWAV, line 174)"},
        {"ends in data length", [](TBytes& b) { b.resize(43); },
         "file too short (data chunk length) (uWAV, line 181)"},
        {"one sample byte missing", [](TBytes& b) { b.pop_back(); }, "file too short (data) (uWAV, line 194)"},
        // A header that claims nearly 4 GiB must fail before anything that size is allocated.
        {"lying data length", [](TBytes& b) { PutU32(b, 40, 0xFFFFFFF0u); },
         "file too short (data) (uWAV, line 194)"},
    };
    for (const TMalformed& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting again from the good file keeps one row's damage out of the next.
        TBytes bytes = TwelveFrameWav();
        c.Spoil(bytes);
        ExpectLoadFails(Write("bad.wav", bytes), c.Message);
    }
}

TEST_F(WavFiles, GoodFileKeepsHeadersAndSampleBytes)
{
    TBytes bytes = TwelveFrameWav();
    // Trailing chunks are never read.
    const char id3[] = "id3 \x06\x00\x00\x00ID3tag";
    // The minus one drops the literal's terminator. These 14 bytes lie after byte 92, and the RIFF
    // size stays 84, so it does not cover them.
    bytes.insert(bytes.end(), id3, id3 + sizeof id3 - 1);
    TWAV wav;
    ASSERT_TRUE(wav.LoadFromFile(Write("good.wav", bytes)));
    EXPECT_EQ(std::memcmp(wav.RiffHeader.ChunkID, "RIFF", 4), 0);
    EXPECT_EQ(wav.RiffHeader.ChunkSize, 36u + 48u);
    EXPECT_EQ(std::memcmp(wav.RiffHeader.Format, "WAVE", 4), 0);
    EXPECT_EQ(std::memcmp(wav.FmtChunk.ChunkID, "fmt ", 4), 0);
    EXPECT_EQ(wav.FmtChunk.ChunkSize, 16u);
    EXPECT_EQ(wav.FmtChunk.AudioFormat, 1u);
    EXPECT_EQ(wav.FmtChunk.NumChannels, 2u);
    EXPECT_EQ(wav.FmtChunk.SampleRate, 44100u);
    EXPECT_EQ(wav.FmtChunk.ByteRate, 176400u);
    EXPECT_EQ(wav.FmtChunk.BlockAlign, 4u);
    EXPECT_EQ(wav.FmtChunk.BitsPerSample, 16u);
    // Fatal, because the comparison below reads 48 bytes from Data and would run past the end of a
    // shorter block.
    ASSERT_EQ(wav.Data.Length(), 48u);
    // The range stops at 92 and not at bytes.end(), which would take in the appended tag.
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.begin() + 92, wav.Data.Data()));
    // A file of someone else's may change or shrink later: its samples are copied.
    EXPECT_FALSE(wav.Data.ViewsFile());
}

TEST_F(WavFiles, UnvalidatedFieldsAreStoredAsFound)
{
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Change;
        std::function<void(const TWAV&)> Check;
    };
    const std::vector<TCase> cases = {
        {"wrong RIFF size", [](TBytes& b) { PutU32(b, 4, 7); },
         [](const TWAV& w) { EXPECT_EQ(w.RiffHeader.ChunkSize, 7u); }},
        {"float format, 8 bits, mono 8 kHz",
         [](TBytes& b) {
             // Byte rate and block align keep 176400 and 4, which contradict mono 8-bit sound at 8
             // kHz. The load must succeed all the same, and the 48 bytes of data follow from the
             // data chunk's length alone.
             PutU16(b, 20, 3);
             PutU16(b, 22, 1);
             PutU32(b, 24, 8000);
             PutU16(b, 34, 8);
         },
         [](const TWAV& w) {
             EXPECT_EQ(w.FmtChunk.AudioFormat, 3u);
             EXPECT_EQ(w.FmtChunk.NumChannels, 1u);
             EXPECT_EQ(w.FmtChunk.SampleRate, 8000u);
             EXPECT_EQ(w.FmtChunk.BitsPerSample, 8u);
             EXPECT_EQ(w.Data.Length(), 48u);
         }},
        {"no samples",
         [](TBytes& b) {
             // The file now ends right after the length field, at byte 44: the shortest form that
             // is accepted, one byte more than the "ends in data length" case that fails.
             PutU32(b, 40, 0);
             b.resize(44);
         },
         [](const TWAV& w) { EXPECT_TRUE(w.Data.Empty()); }},
        {"shorter data length than the file holds", [](TBytes& b) { PutU32(b, 40, 6); },
         [](const TWAV& w) {
             // Six bytes are one and a half frames, so the length is not rounded to whole frames.
             // The last byte is 0xA0 + 5 = 0xA5.
             ASSERT_EQ(w.Data.Length(), 6u);
             EXPECT_EQ(w.Data[5], 0xA5);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes bytes = TwelveFrameWav();
        c.Change(bytes);
        TWAV wav;
        ASSERT_TRUE(wav.LoadFromFile(Write("odd.wav", bytes)));
        c.Check(wav);
    }
}

// An absent file is reported through the return value, unlike a malformed one, which throws.
TEST_F(WavFiles, MissingFileReturnsFalseSilently)
{
    TWAV wav;
    testing::internal::CaptureStdout();
    const bool loaded = wav.LoadFromFile(Dir + "absent.wav");
    // Fetching the text also ends the capture. The result was kept in a variable so that it can be
    // checked once output goes to the real stdout again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(wav.Data.Empty());
}

TEST_F(WavFiles, ASongFromAPipeLoadsThoughItsSizeIsUnknown)
{
    const TBytes bytes = TwelveFrameWav();
    const std::string fifo = Dir + "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread; in this one, the test would wait for itself.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())); });
    TWAV wav;
    const bool loaded = wav.LoadFromFile(fifo);
    // The join must come before the fatal check below: leaving the test with a joinable thread
    // would end the program.
    writer.join();
    EXPECT_TRUE(loaded);
    ASSERT_EQ(wav.Data.Length(), 48u);
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), wav.Data.Data()));
}

// The two lines of the resource load for a temporary file at path.
std::string ResourceLoadLines(const std::string& path)
{
    return "[uWAV] Loading song from resource (laziness hack)\n"
           "[uWAV] LoadFromResourceLazinessHack: Creating temporary song file: " +
           path + "\n";
}

TEST_F(WavFiles, ResourceLoadUsesAndRemovesTheTemporaryFile)
{
    const TBytes bytes = TwelveFrameWav();
    TResource song = ResourceFromFile("SONG", Write("song.wav", bytes));
    // The directory has to exist before the load, which does not create it. Keeping it apart from
    // song.wav also separates the temporary file from the source.
    fs::create_directory(Dir + "exe");
    const std::string temp = Dir + "exe/" + TempWaveformFileName;
    TWAV wav;
    testing::internal::CaptureStdout();
    wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, Dir + "exe/"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ResourceLoadLines(temp));
    // symlink_status does not follow links, so even a dangling link left under this name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_EQ(wav.FmtChunk.SampleRate, 44100u);
    ASSERT_EQ(wav.Data.Length(), 48u);
    // The samples stay a view of the temporary file's pages, which outlive its name.
    EXPECT_TRUE(wav.Data.ViewsFile());
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), wav.Data.Data()));
}

TEST_F(WavFiles, ADirectoryPathLongerThan255BytesIsUsedWhole)
{
    TResource song = ResourceFromFile("SONG", Write("song.wav", TwelveFrameWav()));
    std::string dir = Dir;
    // Each round adds 41 characters. The path grows to 300 or more while a single name stays at
    // 40, well under the usual limit for one name.
    while (dir.size() < 300)
        dir += std::string(40, 'd') + "/";
    fs::create_directories(dir);
    const std::string temp = dir + TempWaveformFileName;
    ASSERT_GT(temp.size(), 255u);
    TWAV wav;
    testing::internal::CaptureStdout();
    wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, dir));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ResourceLoadLines(temp));
    EXPECT_EQ(wav.Data.Length(), 48u);
    // Nothing was created at the place the cut path would name.
    const std::string cut = temp.substr(0, 255);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cut)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
}

// The test program lies in a folder of the build directory, without the build's
// marker: like an installed program, it writes nothing beside itself.
TEST_F(WavFiles, ResourceLoadOutsideABuildTreeUsesAPrivateDirectory)
{
    TResource song = ResourceFromFile("SONG", Write("song.wav", TwelveFrameWav()));
    const std::string beside = DirectoryOf(ExecutablePath());
    // What follows holds for a program without the marker beside it, so the test stops here if one
    // is found.
    ASSERT_FALSE(fs::exists(beside + BuildTreeMarker));
    fs::create_directory(Dir + "runtime");
    TWAV wav;
    testing::internal::CaptureStdout();
    {
        // The private directory goes under $XDG_RUNTIME_DIR first.
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        // Copied because setenv may invalidate the pointer that getenv returned.
        const std::string restore = saved ? saved : "";
        setenv("XDG_RUNTIME_DIR", (Dir + "runtime").c_str(), 1);
        // StartupFileDirectory has to be called while the variable is replaced, so it stands
        // inside this block.
        wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, StartupFileDirectory()));
        if (saved)
            setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string prefix = ResourceLoadLines(Dir + "runtime/nalvo-rumo-mrvel-");
    // Part of the directory's name is not known beforehand, so the log is compared by its start.
    // The substr drops the newline that ResourceLoadLines adds after the path, and rfind from
    // position 0 matches at the start or not at all.
    ASSERT_EQ(log.rfind(prefix.substr(0, prefix.size() - 1), 0), 0u) << log;
    EXPECT_TRUE(log.ends_with(std::string("/") + TempWaveformFileName + "\n")) << log;
    EXPECT_FALSE(fs::exists(fs::symlink_status(beside + TempWaveformFileName)));
    // Empty means that the private directory is gone too, not just the file in it.
    EXPECT_TRUE(fs::is_empty(Dir + "runtime"));
    EXPECT_EQ(wav.Data.Length(), 48u);
}

TEST_F(WavFiles, PlantedLinkIsReplacedNotWrittenThrough)
{
    TResource song = ResourceFromFile("SONG", Write("song.wav", TwelveFrameWav()));
    const std::string victim = Write("victim.txt", TBytes{'k', 'e', 'e', 'p'});
    const std::string temp = Dir + TempWaveformFileName;
    fs::create_symlink(victim, temp);
    TWAV wav;
    testing::internal::CaptureStdout();
    wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, Dir));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wav.Data.Length(), 48u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    std::ifstream in(victim, std::ios::binary);
    // Had the load written through the link, the victim would now hold the 92 bytes of the WAV.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(WavFiles, UncreatableTemporaryFileRaisesCreateError)
{
    TResource song = ResourceFromFile("SONG", Write("song.wav", TwelveFrameWav()));
    TWAV wav;
    testing::internal::CaptureStdout();
    try {
        wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, Dir + "no-such-dir/"));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find(Dir + "no-such-dir/" + TempWaveformFileName), std::string::npos)
            << e.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(wav.Data.Empty());
}

TEST_F(WavFiles, MalformedResourceLeavesTheTemporaryFileBehind)
{
    TBytes bytes = TwelveFrameWav();
    // The damage sits at the data id, so the load fails after the temporary file has been written.
    PutId(bytes, 36, "LIST");
    TResource song = ResourceFromFile("SONG", Write("song.wav", bytes));
    TWAV wav;
    testing::internal::CaptureStdout();
    EXPECT_THROW(wav.LoadFromResourceLazinessHack(song, TLoadingContext(LogLine, Dir)), EAssertionFailed);
    testing::internal::GetCapturedStdout();
    // Only a successful load removes it; the copy is the whole resource.
    EXPECT_EQ(fs::file_size(Dir + TempWaveformFileName), bytes.size());
    // Exactly 0600: the owner reads and writes, group and others get nothing.
    EXPECT_EQ(fs::status(Dir + TempWaveformFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
