// The capture's parts and their join, end to end at 320x180: for each row of the
// table, the whole capture of a range, its parts (--part K/N) and their join
// (given in any order). A joined .mkv or .mp4 is byte for byte the whole
// capture. A part is an ordinary file that holds the
// whole capture's pictures and sound of its share and its tags. Beside them, the
// joins refused with 2 and one line naming the part and the fault, leaving any
// older OUTPUT as it was and no temporary file.
#include "TestProcess.h"
#include "TestResourcePatch.h"
#include "TestScratchDir.h"
#include "TestVideo.h"
#include "uCaptureOptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string CapturePath = MORVEL_CAPTURE_PATH;
constexpr auto RunLimit = 300s;
constexpr std::int32_t SampleRate = 44100;

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
    bool Exited(int code) const { return WIFEXITED(Status) && WEXITSTATUS(Status) == code; }
};

// Runs a program to its end with no X server in reach.
TRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    TTestProcess process(program, argv, {"DISPLAY="});
    const auto status = process.Wait(RunLimit);
    EXPECT_TRUE(status) << program << " did not end";
    return {status.value_or(-1), process.Stdout(), process.Stderr()};
}

// Runs the capture with args in little address space (600 MB; a whole join of
// these parts takes less): a join that allocated for a count it had not
// checked would fail for want of memory, not refuse with 2. Sanitizers reserve
// far more address space for themselves, so their builds run it unbounded.
TRun RunSmall(const std::vector<std::string>& args)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return RunProgram(CapturePath, args);
#else
    std::vector<std::string> bounded{"-c", R"(ulimit -v 600000; exec "$0" "$@")", CapturePath};
    bounded.insert(bounded.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", bounded);
#endif
}

// Runs the commands two at a time (the parts of a farm run side by side too);
// each must end with 0.
void RunAll(const std::vector<std::vector<std::string>>& commands)
{
    for (std::size_t i = 0; i < commands.size(); i += 2) {
        std::vector<std::unique_ptr<TTestProcess>> running;
        for (std::size_t j = i; j < std::min(i + 2, commands.size()); ++j) {
            std::vector<std::string> argv{CapturePath};
            argv.insert(argv.end(), commands[j].begin(), commands[j].end());
            running.push_back(std::make_unique<TTestProcess>(CapturePath, argv, std::vector<std::string>{"DISPLAY="}));
        }
        for (std::size_t j = 0; j < running.size(); ++j) {
            const auto status = running[j]->Wait(RunLimit);
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << commands[i + j].back() << ": " << running[j]->Stderr();
        }
    }
}

// ffprobe's answer for a file; fails the test when it does not answer.
std::string Probe(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    const TRun run = RunProgram("/usr/bin/ffprobe", all);
    EXPECT_TRUE(run.Exited(0)) << run.Err;
    return run.Out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A copy of part at path with its tags set as given, remuxed by FFmpeg without
// touching a picture (a part from someone who changed its tags).
std::string Retagged(const std::string& part, const std::string& path, const std::vector<std::string>& tags)
{
    std::vector<std::string> args{"-nostdin", "-v", "error", "-y", "-i", part, "-map", "0", "-c", "copy"};
    for (const std::string& tag : tags)
        args.insert(args.end(), {"-metadata", tag});
    args.insert(args.end(), {"-fflags", "+bitexact", path});
    EXPECT_TRUE(RunProgram("/usr/bin/ffmpeg", args).Exited(0)) << path;
    return path;
}

// Where the video packets of a file lie: each one's position and size.
std::vector<std::pair<std::int64_t, std::int64_t>> VideoPackets(const std::string& path)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> packets;
    for (const std::string& line : Lines(Probe({"-select_streams", "v", "-show_entries", "packet=pos,size", "-of",
                                                "flat", path}))) {
        // packets.packet.0.size="123" then packets.packet.0.pos="456"
        const std::size_t eq = line.find('=');
        const std::int64_t value = std::stoll(line.substr(eq + 2));
        if (line.find(".size=") != std::string::npos)
            packets.emplace_back(0, value);
        else if (line.find(".pos=") != std::string::npos && !packets.empty())
            packets.back().first = value;
    }
    return packets;
}

// One row: a range of the run at a rate, split into Parts parts, in one kind.
struct TJoinCase {
    std::string Name;        // also the files' stem
    std::string Extension;   // ".mkv" or ".mp4"
    std::int32_t Fps;
    std::string From;
    std::string Seconds;
    std::int32_t Parts;

    std::vector<std::string> RangeOptions() const
    {
        return {"--size", "320x180", "--fps", std::to_string(Fps), "--from", From, "--seconds", Seconds};
    }
    TCaptureOptions Options(std::int32_t part = 0) const
    {
        TCaptureOptions o;
        o.Fps = Fps;
        o.From = std::stod(From);
        o.Seconds = std::stod(Seconds);
        if (part > 0)
            o.Part = TCapturePart{part, Parts};
        return o;
    }
};

// Parts split at the run's segment boundaries (every 2 s), ranges that start
// and end between them; rates with whole and with broken numbers of samples a
// frame (44100 / 11 = 4009.09); later starts.
const std::vector<TJoinCase> JoinCases = {
    {"mkv-24-two", ".mkv", 24, "0", "2.5", 2},           // split at frame 48
    {"mkv-24-three-from-1", ".mkv", 24, "1", "5", 3},    // frames 24-143, split at 48 and 96
    {"mkv-60-three", ".mkv", 60, "1.9", "2.3", 3},       // frames 114-251, split at 120 and 240
    {"mkv-11-three-from-3", ".mkv", 11, "3", "4", 3},    // frames 33-76, split at 44 and 66
    {"mp4-24-two-from-1", ".mp4", 24, "1", "2.5", 2},    // frames 24-83, split at 48
    {"mp4-11-three", ".mp4", 11, "0", "5", 3},           // frames 0-54, split at 22 and 44
    {"mp4-60-three-from-11", ".mp4", 60, "11.9", "2.2", 3}, // frames 714-845, split at 720 and 840
};

class CaptureJoin : public testing::Test {
protected:
    static std::string Whole(const TJoinCase& c) { return (*Dir) / (c.Name + "-whole" + c.Extension); }
    static std::string Part(const TJoinCase& c, std::int32_t k)
    {
        return (*Dir) / (c.Name + "-p" + std::to_string(k) + c.Extension);
    }
    static std::string Joined(const TJoinCase& c) { return (*Dir) / (c.Name + "-joined" + c.Extension); }
    static const TJoinCase& Case(const std::string& name)
    {
        return *std::find_if(JoinCases.begin(), JoinCases.end(), [&](const TJoinCase& c) { return c.Name == name; });
    }

    static void SetUpTestSuite()
    {
        Dir = new TScratchDir();
        std::vector<std::vector<std::string>> commands;
        for (const TJoinCase& c : JoinCases) {
            std::vector<std::string> whole = c.RangeOptions();
            whole.push_back(Whole(c));
            commands.push_back(whole);
            for (std::int32_t k = 1; k <= c.Parts; ++k) {
                std::vector<std::string> part = c.RangeOptions();
                part.insert(part.end(), {"--part", std::to_string(k) + "/" + std::to_string(c.Parts), Part(c, k)});
                commands.push_back(part);
            }
        }
        // A part of the same range as mkv-24-three-from-1 at another size.
        commands.push_back({"--size", "160x90", "--fps", "24", "--from", "1", "--seconds", "5", "--part", "2/3",
                            (*Dir) / "small.mkv"});
        RunAll(commands);
        // Part 2 of mkv-24-three-from-1 again, by a demo built with another boot
        // picture (never drawn: the same pictures, another demo).
        const fs::path bin = (*Dir) / "other-build";
        fs::create_directory(bin);
        fs::copy_file(CapturePath, bin / "nalvo-rumo-mrvel-capture");
        fs::copy_file(MORVEL_DEMO_PATH, bin / "nalvo-rumo-mrvel");
        Patch(bin / "nalvo-rumo-mrvel", ResourceOffset(bin / "nalvo-rumo-mrvel", "TEX_BOOT") + 100, "x");
        std::vector<std::string> otherBuild = Case("mkv-24-three-from-1").RangeOptions();
        otherBuild.insert(otherBuild.begin(), bin / "nalvo-rumo-mrvel-capture");
        otherBuild.insert(otherBuild.end(), {"--part", "2/3", (*Dir) / "other-build.mkv"});
        const TRun other = RunProgram(otherBuild.front(), {otherBuild.begin() + 1, otherBuild.end()});
        ASSERT_TRUE(other.Exited(0)) << other.Err;
        fs::remove_all(bin);
        // The joins, each with its parts given last first.
        for (const TJoinCase& c : JoinCases) {
            std::vector<std::string> join{"--join", Joined(c)};
            for (std::int32_t k = c.Parts; k >= 1; --k)
                join.push_back(Part(c, k));
            Joins->emplace(c.Name, RunProgram(CapturePath, join));
        }
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
        Joins->clear();
    }

    static inline TScratchDir* Dir = nullptr;
    static inline std::map<std::string, TRun>* Joins = new std::map<std::string, TRun>();
};

TEST_F(CaptureJoin, EveryJoinEndsWithZeroAndSaysWhatItWrote)
{
    for (const TJoinCase& c : JoinCases) {
        SCOPED_TRACE(c.Name);
        const TRun& join = Joins->at(c.Name);
        ASSERT_TRUE(join.Exited(0)) << join.Err;
        const std::vector<std::string> lines = Lines(join.Err);
        ASSERT_GE(lines.size(), 2u) << join.Err;
        const TCaptureOptions whole = c.Options();
        EXPECT_EQ(lines.front().rfind("joining " + std::to_string(c.Parts) + " parts, " +
                                          std::to_string(whole.FrameCount()) + " frames",
                                      0),
                  0u)
            << lines.front();
        EXPECT_EQ(lines.back().rfind("wrote " + Joined(c) + ": ", 0), 0u) << lines.back();
    }
}

// An .mp4's pictures are encoded a segment at a time, each from a fresh
// encoder, and an .mkv's frame by frame: parts split at segment boundaries hold
// the whole capture's very packets.
TEST_F(CaptureJoin, AJoinedFileIsByteForByteTheWholeCapture)
{
    for (const TJoinCase& c : JoinCases) {
        SCOPED_TRACE(c.Name);
        const std::string whole = ReadWholeFile(Whole(c));
        const std::string joined = ReadWholeFile(Joined(c));
        ASSERT_GT(whole.size(), 0u);
        ASSERT_EQ(joined.size(), whole.size());
        const auto differ = std::mismatch(whole.begin(), whole.end(), joined.begin());
        EXPECT_TRUE(differ.first == whole.end()) << "first differing byte at " << (differ.first - whole.begin());
        EXPECT_TRUE(RunProgram("/usr/bin/cmp", {Whole(c), Joined(c)}).Exited(0));
    }
}

TEST_F(CaptureJoin, APartHoldsTheWholeCapturesPicturesAndSoundOfItsShareAndItsTags)
{
    // 44 frames from frame 33 at 11 fps, in three: frames 33-43, 44-65 and 66-76.
    const TJoinCase& c = Case("mkv-11-three-from-3");
    const TDecodedVideo whole = DecodeVideo(Whole(c));
    ASSERT_EQ(whole.Pictures.size(), 44u);
    const std::int64_t songStart = c.Options().SongFrameStart(SampleRate);
    for (std::int32_t k = 1; k <= c.Parts; ++k) {
        SCOPED_TRACE("part " + std::to_string(k));
        const TCaptureOptions part = c.Options(k);
        const TDecodedVideo decoded = DecodeVideo(Part(c, k));
        const auto first = static_cast<std::size_t>(part.FirstFrame() - 33);
        ASSERT_EQ(decoded.Pictures.size(), static_cast<std::size_t>(part.FrameCount()));
        for (std::size_t n = 0; n < decoded.Pictures.size(); ++n)
            EXPECT_TRUE(decoded.Pictures[n] == whole.Pictures[first + n]) << "picture " << n;
        const auto samplesFrom = static_cast<std::size_t>((part.SongFrameStart(SampleRate) - songStart) * 2);
        const auto samples = static_cast<std::size_t>(part.SongFrameCount(SampleRate) * 2);
        ASSERT_EQ(decoded.Samples.size(), samples);
        EXPECT_TRUE(std::equal(decoded.Samples.begin(), decoded.Samples.end(), whole.Samples.begin() + samplesFrom))
            << "the part's sound differs from the whole capture's";
        const std::string tags = Probe({"-show_entries", "format_tags", "-of", "flat", Part(c, k)});
        for (const std::string& tag :
             {"format.tags.NALVO_RUMO_MRVEL_PART=\"" + std::to_string(k) + "/3\"",
              std::string("format.tags.NALVO_RUMO_MRVEL_RANGE_FIRST=\"33\""),
              std::string("format.tags.NALVO_RUMO_MRVEL_RANGE_FRAMES=\"44\""),
              std::string("format.tags.NALVO_RUMO_MRVEL_SIZE=\"320x180\""),
              std::string("format.tags.NALVO_RUMO_MRVEL_FPS=\"11\""),
              std::string("format.tags.NALVO_RUMO_MRVEL_KIND=\"mkv\"")})
            EXPECT_NE(tags.find(tag + "\n"), std::string::npos) << tag << " in\n" << tags;
        EXPECT_NE(tags.find("format.tags.NALVO_RUMO_MRVEL_FFMPEG=\"libavutil "), std::string::npos) << tags;
    }
    // The whole capture carries none.
    EXPECT_EQ(Probe({"-show_entries", "format_tags", "-of", "flat", Whole(c)}).find("NALVO"), std::string::npos);
    // An .mp4 part keeps its tags too, and plays on its own.
    const TJoinCase& mp4 = Case("mp4-11-three");
    EXPECT_NE(Probe({"-show_entries", "format_tags", "-of", "flat", Part(mp4, 2)})
                  .find("format.tags.NALVO_RUMO_MRVEL_PART=\"2/3\"\n"),
              std::string::npos);
    const TDecodedVideo mp4Part = DecodeVideo(Part(mp4, 2));
    EXPECT_EQ(mp4Part.Pictures.size(), static_cast<std::size_t>(mp4.Options(2).FrameCount()));
}

TEST_F(CaptureJoin, RefusedJoinsNameThePartAndTheFaultAndLeaveNoFile)
{
    const TJoinCase& c = Case("mkv-24-three-from-1");
    const std::string p1 = Part(c, 1), p2 = Part(c, 2), p3 = Part(c, 3);
    const std::string copy = (*Dir) / "copy.mkv";
    fs::copy_file(p2, copy, fs::copy_options::overwrite_existing);
    const std::string notes = (*Dir) / "notes.mkv";
    std::ofstream(notes) << "not a video\n";
    // Part 2 cut short by a remux that keeps its tags and header.
    const std::string cut = (*Dir) / "cut.mkv";
    ASSERT_TRUE(RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", p2, "-map", "0", "-c", "copy",
                                        "-frames:v", "19", "-fflags", "+bitexact", cut})
                    .Exited(0));
    // Parts changed as an attacker, or a failing disk or network, would change them.
    const auto crafted = [&](const std::string& name, const std::vector<std::string>& tags) {
        return Retagged(p2, (*Dir) / name, tags);
    };
    const std::string overflow = crafted("overflow.mkv", {"NALVO_RUMO_MRVEL_RANGE_FIRST=9223372036854772808"});
    const std::string manyParts = crafted("many.mkv", {"NALVO_RUMO_MRVEL_PART=2/2147483647"});
    const std::string negative = crafted("negative.mkv", {"NALVO_RUMO_MRVEL_RANGE_FIRST=-24"});
    const std::string otherRate = crafted("rate.mkv", {"NALVO_RUMO_MRVEL_FPS=25"});
    const std::string otherSize = crafted("size.mkv", {"NALVO_RUMO_MRVEL_SIZE=322x180"});
    // A byte of a picture in the middle of part 2 changed.
    const std::string flipped = (*Dir) / "flipped.mkv";
    fs::copy_file(p2, flipped, fs::copy_options::overwrite_existing);
    {
        const auto packets = VideoPackets(p2);
        ASSERT_GT(packets.size(), 10u);
        const auto [pos, size] = packets[10];
        std::string bytes = ReadWholeFile(flipped);
        bytes[static_cast<std::size_t>(pos + size / 2)] ^= 0x20;
        std::ofstream(flipped, std::ios::binary) << bytes;
    }
    // An .mp4 part cut inside its last picture.
    const TJoinCase& mp4 = Case("mp4-24-two-from-1");
    const std::string cutMp4 = (*Dir) / "cut.mp4";
    fs::copy_file(Part(mp4, 2), cutMp4, fs::copy_options::overwrite_existing);
    {
        const auto packets = VideoPackets(cutMp4);
        const auto last = *std::max_element(packets.begin(), packets.end());
        fs::resize_file(cutMp4, static_cast<std::uintmax_t>(last.first + last.second / 2));
    }
    // A FIFO, and a playlist that would have FFmpeg fetch an address, given as parts.
    const std::string fifo = (*Dir) / "fifo.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string playlist = (*Dir) / "playlist.mkv";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/p.ts\n";
    const std::string otherBuild = (*Dir) / "other-build.mkv";
    const std::string notAPart = " is not a part of a capture: ";
    const std::string other = " is a part of another capture than " + p1 + ": ";
    struct TCase {
        std::vector<std::string> Parts;
        std::string Output;
        std::string Reason;
    };
    const std::vector<TCase> cases = {
        {{p1, p3}, "out.mkv", "part 2 of 3 of the capture of " + p1 + " is missing"},
        {{p3, p2}, "out.mkv", "part 1 of 3 of the capture of " + p3 + " is missing"},
        {{p1, p2, p2, p3}, "out.mkv", p2 + " is given twice"},
        {{p1, p2, p3, copy}, "out.mkv", copy + " is part 2 of 3 again: " + p2 + " is that part too"},
        {{p1, Part(Case("mkv-24-two"), 2), p3}, "out.mkv",
         Part(Case("mkv-24-two"), 2) + other + "range frames 0 to 59, not frames 24 to 143"},
        {{p1, (*Dir) / "small.mkv", p3}, "out.mkv", (*Dir) / "small.mkv" + other + "size 160x90, not 320x180"},
        {{p1, Part(Case("mkv-11-three-from-3"), 2), p3}, "out.mkv",
         Part(Case("mkv-11-three-from-3"), 2) + other + "rate 11 fps, not 24 fps"},
        {{p1, Part(Case("mp4-24-two-from-1"), 2), p3}, "out.mkv",
         Part(Case("mp4-24-two-from-1"), 2) + other + "kind .mp4, not .mkv"},
        {{p1, p2, p3}, "out.mp4", p1 + " is a part of an .mkv capture: OUTPUT " + (*Dir) / "out.mp4" +
                                      " must end in .mkv too"},
        // Files that are no part.
        {{p1, Whole(c), p3}, "out.mkv", Whole(c) + " is not a part of a capture: its metadata has no NALVO_RUMO_MRVEL_PART"},
        {{p1, notes, p3}, "out.mkv",
         notes + " is not a part of a capture: FFmpeg reads no video in it (Invalid data found when processing input)"},
        {{p1, (*Dir) / "p4.mkv", p3}, "out.mkv", "cannot read " + (*Dir) / "p4.mkv" + ": No such file or directory"},
        // The OUTPUT would replace a part.
        {{p1, p2, p3}, fs::path(p2).filename().string(),
         "OUTPUT " + p2 + " is one of the parts: join into another file"},
        // Found before the file is begun: every picture is read first.
        {{p1, cut, p3}, "out.mkv", cut + " holds 19 pictures where part 2 of 3 has 48"},
        // Tags that no capture writes: each names the part and the tag, and
        // nothing is allocated for a count before it is checked.
        {{p1, overflow, p3}, "out.mkv",
         overflow + notAPart + "its NALVO_RUMO_MRVEL_RANGE_FIRST 9223372036854772808 and "
                               "NALVO_RUMO_MRVEL_RANGE_FRAMES 120 at 24 fps do not fit the run's 2280 frames or its 3 parts"},
        {{p1, manyParts, p3}, "out.mkv",
         manyParts + notAPart + "its NALVO_RUMO_MRVEL_RANGE_FIRST 24 and NALVO_RUMO_MRVEL_RANGE_FRAMES 120 at 24 fps "
                                "do not fit the run's 2280 frames or its 2147483647 parts"},
        {{p1, negative, p3}, "out.mkv",
         negative + notAPart + "its NALVO_RUMO_MRVEL_RANGE_FIRST '-24' is not what a capture writes"},
        {{p1, otherRate, p3}, "out.mkv", otherRate + notAPart + "its video is not the one its metadata describes"},
        {{p1, otherSize, p3}, "out.mkv", otherSize + notAPart + "its video is not the one its metadata describes"},
        // Pictures that are not the ones the part was made with.
        {{p1, flipped, p3}, "out.mkv", flipped + " is damaged: its pictures' digest is "},
        {{Part(mp4, 1), cutMp4}, "out.mp4", cutMp4 + " is damaged: its pictures' digest is "},
        {{p1, otherBuild, p3}, "out.mkv", otherBuild + other + "made from the demo's assets of digest "},
        // Files that must not be read as parts at all.
        {{p1, fifo, p3}, "out.mkv", fifo + notAPart + "it is not a regular file"},
        {{p1, playlist, p3}, "out.mkv",
         playlist + notAPart + "FFmpeg reads no video in it (Invalid data found when processing input)"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Reason);
        const std::string output = (*Dir) / row.Output;
        const std::string older = fs::exists(output) ? ReadWholeFile(output) : "an older take";
        if (!fs::exists(output))
            std::ofstream(output) << older;
        const std::vector<std::string> before = Dir->Names();
        std::vector<std::string> args{"--join", output};
        args.insert(args.end(), row.Parts.begin(), row.Parts.end());
        const TRun run = RunSmall(args);
        EXPECT_TRUE(run.Exited(2)) << run.Status << "\n" << run.Err;
        std::vector<std::string> errors;
        for (const std::string& line : Lines(run.Err))
            if (line.rfind(std::string(CaptureProgramName) + ": ", 0) == 0)
                errors.push_back(line);
        // A digest in the line is the part's own: only what comes before it is known here.
        if (row.Reason.ends_with("digest is ") || row.Reason.ends_with("digest ")) {
            ASSERT_EQ(errors.size(), 1u) << run.Err;
            EXPECT_EQ(errors[0].rfind(CaptureErrorLine(row.Reason), 0), 0u) << errors[0];
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{CaptureErrorLine(row.Reason)}) << run.Err;
        }
        EXPECT_EQ(run.Err.find("usage:"), std::string::npos) << run.Err;
        EXPECT_EQ(Dir->Names(), before);
        EXPECT_TRUE(ReadWholeFile(output) == older);
        if (older == "an older take")
            fs::remove(output);
    }
}

} // namespace
