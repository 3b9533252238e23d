// Tests of a capture worker's pipe as the capture reads it: crafted messages, some
// of a misbehaving or dying worker, written raw into a pipe and received by the
// worker's receiver, which refuses each misfit with the worker's number and why.
#include "uWorkerPipe.h"

#include "uFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the test's sender writes: any header, then any bytes, whatever the header claims.
struct TRaw {
    // Sent as the raw bytes of the struct, in this process's own layout, so the fixture and the
    // receiver agree on field order and padding without any encoding step.
    TMessageHeader Header;
    std::vector<std::uint8_t> Bytes;
};

// Segment, pts, dts and key default to 0, so a message that carries no times sets just its type
// and bytes. The builders below go through here, except Claiming, whose size must not match its
// bytes.
TRaw Message(TMessage type, std::vector<std::uint8_t> bytes = {}, std::int64_t segment = 0, std::int64_t pts = 0,
             std::int64_t dts = 0, std::uint32_t key = 0)
{
    TRaw raw;
    raw.Header.Type = static_cast<std::uint32_t>(type);
    raw.Header.Key = key;
    raw.Header.Segment = segment;
    raw.Header.Pts = pts;
    raw.Header.Dts = dts;
    // Taken before the move on the next line: afterwards bytes no longer holds the payload and the
    // header would claim the wrong size.
    raw.Header.Size = bytes.size();
    raw.Bytes = std::move(bytes);
    return raw;
}

// A header of the raw type number, claiming size bytes, with none after it.
TRaw Claiming(std::uint32_t type, std::uint64_t size)
{
    TRaw raw;
    raw.Header.Type = type;
    // With no payload behind this size, a receiver that accepted the header and went on to read
    // would meet the pipe's end and give "cut short". The refusal text the cases expect therefore
    // shows that the header alone was enough.
    raw.Header.Size = size;
    return raw;
}

TRaw Line(const std::string& text) { return Message(TMessage::Line, {text.begin(), text.end()}); }

// Copies the samples in the machine's own byte order, two bytes each: {1, -2, 3, -4} becomes 8
// bytes, which is two stereo frames.
std::vector<std::uint8_t> SampleBytes(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(std::int16_t));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The header has no fields for a song's format: the rate travels as Pts and the channel count as
// Dts. Both are 64 bits wide here, so cases can send values such as -1 channels or 10^9 Hz
// unchanged.
TRaw Song(std::int64_t rate, std::int64_t channels, std::vector<std::uint8_t> bytes)
{
    return Message(TMessage::Song, std::move(bytes), 0, rate, channels);
}

TRaw Loaded() { return Message(TMessage::Loaded); }

// The default payload is four bytes because an empty picture is itself refused. The refusals quote
// that size, so changing the default changes every expected "(4 bytes, ...)" text.
TRaw Picture(std::int64_t segment, std::int64_t pts, std::int64_t dts, std::uint32_t key = 0,
             std::vector<std::uint8_t> bytes = {7, 7, 7, 7})
{
    return Message(TMessage::Picture, std::move(bytes), segment, pts, dts, key);
}

// Carries only the segment number. The receiver compares its own count of pictures with the frames
// owed, so the sender states no total.
TRaw SegmentEnd(std::int64_t segment) { return Message(TMessage::SegmentEnd, {}, segment); }

// Two workers and three segments: the first owes segments 0 (3 frames) and 2
// (2 frames), the second segment 1 (3 frames); a picture is at most 64 bytes.
constexpr std::uint64_t PictureLimit = 64;

// Each entry is a segment's number and its frame count, in the order the worker must send them.
// The index counts from 0 while the refusals count from 1: index 0 is "capture worker 1".
std::vector<TOwedSegment> Plan(std::size_t index)
{
    if (index == 0)
        return {{0, 3}, {2, 2}};
    return {{1, 3}};
}

// Copies the parts, so shared pieces such as the loading and segment 0 can be reused from case to
// case.
std::vector<TRaw> Joined(std::vector<std::vector<TRaw>> parts)
{
    std::vector<TRaw> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The first worker's loading: a line, the song (48 kHz, stereo, two frames), its end.
std::vector<TRaw> FirstLoading()
{
    // The order matters: the first worker must give its song before its loading's end, and lines
    // are taken only before that end. The second worker sends neither and starts with Loaded.
    return {Line("font loaded"), Song(48000, 2, SampleBytes({1, -2, 3, -4})), Loaded()};
}

// One pipe with the sender's bytes in it, less the last cut bytes, and the sender gone.
class TSentPipe {
public:
    // Leaves the pipe as a worker that has already exited would: bytes waiting, no writer. The
    // receiver can then run on the same thread without ever waiting for more.
    TSentPipe(const std::vector<TRaw>& messages, std::size_t cut)
    {
        std::vector<std::uint8_t> stream;
        for (const TRaw& raw : messages) {
            const auto* header = reinterpret_cast<const std::uint8_t*>(&raw.Header);
            stream.insert(stream.end(), header, header + sizeof raw.Header);
            stream.insert(stream.end(), raw.Bytes.begin(), raw.Bytes.end());
        }
        // The min keeps a cut longer than the stream from wrapping the unsigned size round; such a
        // cut simply leaves an empty pipe.
        stream.resize(stream.size() - std::min(cut, stream.size()));
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        ReadEnd = ends[0];
        // The fixture is far smaller than a pipe holds: the whole of it is written at once.
        const bool written = WriteAll(ends[1], stream.data(), stream.size()) == 0;
        // Without this close the receiver would wait for more bytes after the last message instead
        // of seeing the end of the pipe.
        close(ends[1]);
        if (!written)
            throw std::runtime_error("the fixture did not fit the pipe");
    }
    ~TSentPipe() { close(ReadEnd); }
    // The destructor closes ReadEnd, so a copy would close the same descriptor a second time,
    // perhaps after it had been given to another file.
    TSentPipe(const TSentPipe&) = delete;
    TSentPipe& operator=(const TSentPipe&) = delete;
    int ReadEnd = -1;
};

// Receives every message of worker index until the pipe ends: "ended", "cut
// short", or the refusal's line.
std::string Outcome(std::size_t index, const std::vector<TRaw>& messages, std::size_t cut = 0)
{
    const TSentPipe sent(messages, cut);
    TWorkerReceiver receiver(index, Plan(index), PictureLimit);
    try {
        // Accepted messages are dropped; the loop leaves only by the pipe's end or a refusal.
        // "ended" thus means that every message was accepted, not that the worker sent all it
        // owed, which is what SentAll tells.
        for (;;) {
            const TReceived received = receiver.Receive(sent.ReadEnd);
            if (received.Kind == TReceived::TKind::Ended)
                return "ended";
            if (received.Kind == TReceived::TKind::CutShort)
                return "cut short";
        }
    } catch (const ECaptureError& refusal) {
        // Only the receiver's refusal becomes an outcome. A fixture that could not be built throws
        // runtime_error, which passes through and fails the test instead of being compared as
        // text.
        return refusal.what();
    }
}

TEST(WorkerPipe, AMisbehavingSenderIsRefusedWithItsNumberAndWhy)
{
    const std::vector<TRaw> loaded = FirstLoading();
    const std::vector<TRaw> second = {Loaded()};
    // A whole segment in decoding order: decoding times run -1, 0, 1 while the pictures show at 0,
    // 2, 1, as when a later picture is coded before the one it helps to predict. The decoding time
    // may therefore start below 0.
    const std::vector<TRaw> segment0 = {Picture(0, 0, -1, 1), Picture(0, 2, 0), Picture(0, 1, 1)};
    struct TCase {
        const char* What;
        std::size_t Index;
        std::vector<TRaw> Messages;
        // Counted back from the end of the stream. With a last picture of 4 bytes, a cut of 1
        // stops inside its payload, and 4 + 1 takes the payload and the header's last byte. A cut
        // of 0 ends between messages and gives "ended".
        std::size_t Cut; // bytes missing at the end of what was sent
        std::string Outcome;
    };
    // The cases sit on both sides of the limits: 7999 Hz is refused and 8000 taken, 384000 taken
    // and 384001 refused. In a segment of 3 frames, decoding times -4 and 3 are both refused. A
    // segment end shares the picture's turn check, hence its "sent a picture of segment" text. In
    // the case counted afresh, segment 2 owes 2 frames and its third picture is refused with times
    // 1 and 1; a count carried over from segment 0 would already refuse the first, with times 0
    // and 0.
    const TCase cases[] = {
        {"type 0", 0, {Claiming(0, 0)}, 0, "capture worker 1 sent a message of unknown type 0"},
        {"type past the last", 1, {Claiming(8, 0)}, 0, "capture worker 2 sent a message of unknown type 8"},
        {"a line over its limit", 0, {Claiming(1, LineBytesLimit + 1)}, 0,
         "capture worker 1 sent a message of 65537 bytes, more than 65536"},
        {"a failure's line over its limit", 1, {Claiming(7, LineBytesLimit + 1)}, 0,
         "capture worker 2 sent a message of 65537 bytes, more than 65536"},
        {"a song over its limit", 0, {Claiming(2, SongBytesLimit + 1)}, 0,
         "capture worker 1 sent a message of 1073741825 bytes, more than 1073741824"},
        // Refused from the header alone: neither read nor allocated.
        {"a picture claiming 2^63 bytes", 0, Joined({loaded, {Claiming(4, std::uint64_t{1} << 63)}}), 0,
         "capture worker 1 sent a message of 9223372036854775808 bytes, more than 64"},
        {"a picture over its limit", 1, {Loaded(), Picture(1, 0, 0, 1, std::vector<std::uint8_t>(65))}, 0,
         "capture worker 2 sent a message of 65 bytes, more than 64"},
        {"a loading end with bytes", 1, {Message(TMessage::Loaded, {0})}, 0,
         "capture worker 2 sent a message of 1 bytes, more than 0"},
        {"a segment end with bytes", 1, {Loaded(), Message(TMessage::SegmentEnd, {0}, 1)}, 0,
         "capture worker 2 sent a message of 1 bytes, more than 0"},
        {"a header cut short", 1, {Loaded(), Picture(1, 0, 0)}, 4 + 1, "cut short"},
        {"a payload cut short", 1, {Loaded(), Picture(1, 0, 0)}, 1, "cut short"},
        {"a line from the second worker", 1, {Line("font loaded")}, 0,
         "capture worker 2 sent a loading line out of turn"},
        {"a line after the loading", 0, Joined({loaded, {Line("late")}}), 0,
         "capture worker 1 sent a loading line out of turn"},
        {"a song twice", 0, Joined({{Song(48000, 2, SampleBytes({0, 0}))}, loaded}), 0,
         "capture worker 1 sent a song out of turn"},
        {"a song from the second worker", 1, {Song(48000, 2, SampleBytes({0, 0}))}, 0,
         "capture worker 2 sent a song out of turn"},
        {"a song at 0 Hz", 0, {Song(0, 2, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 0 Hz and 2 channels"},
        {"a song just under the lowest rate", 0, {Song(7999, 2, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 7999 Hz and 2 channels"},
        {"a song at the lowest rate", 0, {Song(8000, 1, SampleBytes({0})), Loaded()}, 0, "ended"},
        {"a song at the highest rate", 0, {Song(384000, 8, SampleBytes({0, 0, 0, 0, 0, 0, 0, 0})), Loaded()}, 0,
         "ended"},
        {"a song just over the highest rate", 0, {Song(384001, 2, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 384001 Hz and 2 channels"},
        {"a song at 10^9 Hz", 0, {Song(1000000000, 2, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 1000000000 Hz and 2 channels"},
        {"a song of 0 channels", 0, {Song(48000, 0, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 48000 Hz and 0 channels"},
        {"a song of 9 channels", 0, {Song(48000, 9, SampleBytes(std::vector<std::int16_t>(9)))}, 0,
         "capture worker 1 sent a song of 48000 Hz and 9 channels"},
        {"a song of -1 channels", 0, {Song(48000, -1, SampleBytes({0, 0}))}, 0,
         "capture worker 1 sent a song of 48000 Hz and -1 channels"},
        {"a song of half a frame", 0, {Song(48000, 2, SampleBytes({0, 0, 0}))}, 0,
         "capture worker 1 sent a song of 6 bytes, not whole sample frames"},
        {"a song of an odd byte count", 0, {Song(48000, 1, {0, 0, 0})}, 0,
         "capture worker 1 sent a song of 3 bytes, not whole sample frames"},
        {"an empty song", 0, {Song(48000, 2, {})}, 0,
         "capture worker 1 sent a song of 0 bytes, not whole sample frames"},
        {"the loading's end before the song", 0, {Loaded()}, 0,
         "capture worker 1 sent its loading's end out of turn"},
        {"the loading's end twice", 1, {Loaded(), Loaded()}, 0, "capture worker 2 sent its loading's end out of turn"},
        {"a picture before the loading's end", 1, {Picture(1, 0, 0, 1)}, 0,
         "capture worker 2 sent a picture of segment 1 out of turn"},
        {"a segment end before the loading's end", 1, {SegmentEnd(1)}, 0,
         "capture worker 2 sent a picture of segment 1 out of turn"},
        {"a picture of a segment it does not owe", 1, {Loaded(), Picture(0, 0, 0, 1)}, 0,
         "capture worker 2 sent a picture of segment 0 out of turn"},
        {"a picture of its later segment first", 0, Joined({loaded, {Picture(2, 0, 0, 1)}}), 0,
         "capture worker 1 sent a picture of segment 2 out of turn"},
        {"a picture after its last segment", 1,
         {Loaded(), Picture(1, 0, 0, 1), Picture(1, 1, 1), Picture(1, 2, 2), SegmentEnd(1), Picture(3, 0, 0, 1)}, 0,
         "capture worker 2 sent a picture of segment 3 out of turn"},
        {"a picture before its segment's first frame", 1, {Loaded(), Picture(1, -1, 0, 1)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times -1 and 0 of 3 frames)"},
        {"a picture past its segment's last frame", 1, {Loaded(), Picture(1, 3, 0, 1)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times 3 and 0 of 3 frames)"},
        {"a decoding time a segment too early", 1, {Loaded(), Picture(1, 0, -4, 1)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times 0 and -4 of 3 frames)"},
        {"a decoding time past the segment", 1, {Loaded(), Picture(1, 0, 3, 1)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times 0 and 3 of 3 frames)"},
        {"times at the int64 ends", 1, {Loaded(), Picture(1, INT64_MAX, INT64_MIN, 1)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times 9223372036854775807 and "
         "-9223372036854775808 of 3 frames)"},
        {"a key flag of 2", 1, {Loaded(), Picture(1, 0, 0, 2)}, 0,
         "capture worker 2 sent a picture that does not fit its segment (4 bytes, times 0 and 0 of 3 frames)"},
        {"an empty picture", 1, {Loaded(), Picture(1, 0, 0, 1, {})}, 0,
         "capture worker 2 sent a picture that does not fit its segment (0 bytes, times 0 and 0 of 3 frames)"},
        {"one picture too many", 0, Joined({loaded, segment0, {Picture(0, 0, 0)}}), 0,
         "capture worker 1 sent a picture that does not fit its segment (4 bytes, times 0 and 0 of 3 frames)"},
        {"a segment end with a picture missing", 1, {Loaded(), Picture(1, 0, 0, 1), Picture(1, 1, 1), SegmentEnd(1)},
         0, "capture worker 2 sent 2 pictures for a segment of 3 frames"},
        {"a segment end of another segment", 0, Joined({loaded, segment0, {SegmentEnd(1)}}), 0,
         "capture worker 1 sent a picture of segment 1 out of turn"},
        {"the pictures of the next segment counted afresh", 0,
         Joined({loaded, segment0, {SegmentEnd(0), Picture(2, 0, 0, 1), Picture(2, 1, 1), Picture(2, 1, 1)}}), 0,
         "capture worker 1 sent a picture that does not fit its segment (4 bytes, times 1 and 1 of 2 frames)"},
        {"nothing at all", 1, {}, 0, "ended"},
        {"a clean end between two pictures", 1, {Loaded(), Picture(1, 0, 0, 1)}, 0, "ended"},
    };
    // Each case gets a new pipe and a new receiver, so no state carries over, and What names the
    // one that failed.
    for (const TCase& c : cases)
        EXPECT_EQ(Outcome(c.Index, c.Messages, c.Cut), c.Outcome) << c.What;
}

TEST(WorkerPipe, AWellFormedWorkerGivesEachMessageAsSent)
{
    // Covers values at the edge of what is accepted: a picture of exactly PictureLimit bytes,
    // where 65 is refused, and a decoding time of -2 in a segment of 2 frames.
    const TSentPipe sent(Joined({FirstLoading(),
                                 {Picture(0, 0, -1, 1, {1, 2, 3}), Picture(0, 2, 0, 0, {4}), Picture(0, 1, 1, 0, {5}),
                                  SegmentEnd(0), Picture(2, 0, -2, 1, std::vector<std::uint8_t>(PictureLimit, 9)),
                                  Picture(2, 1, 1, 0, {6}), SegmentEnd(2)}}),
                         0);
    TWorkerReceiver receiver(0, Plan(0), PictureLimit);
    using K = TReceived::TKind;
    TReceived r = receiver.Receive(sent.ReadEnd);
    ASSERT_EQ(r.Kind, K::Line);
    EXPECT_EQ(r.Text, "font loaded");
    r = receiver.Receive(sent.ReadEnd);
    ASSERT_EQ(r.Kind, K::Song);
    EXPECT_EQ(r.Rate, 48000);
    EXPECT_EQ(r.Channels, 2);
    EXPECT_EQ(r.Samples, (std::vector<std::int16_t>{1, -2, 3, -4}));
    // The song alone does not finish the loading; Loaded() turns true only once the worker's own
    // message for it has been received.
    EXPECT_FALSE(receiver.Loaded());
    EXPECT_EQ(receiver.Receive(sent.ReadEnd).Kind, K::Loaded);
    EXPECT_TRUE(receiver.Loaded());

    struct TPicture {
        std::int64_t Segment;
        std::vector<std::uint8_t> Data;
        bool Key;
        std::int64_t Pts, Dts;
    };
    // Empty Data stands for a segment's end. That is unambiguous because the receiver refuses an
    // empty picture. The rows for an end also expect the picture fields at false and 0, so nothing
    // of the previous picture may linger in the result.
    const TPicture pictures[] = {{0, {1, 2, 3}, true, 0, -1},
                                 {0, {4}, false, 2, 0},
                                 {0, {5}, false, 1, 1},
                                 {0, {}, false, 0, 0}, // the segment's end
                                 {2, std::vector<std::uint8_t>(PictureLimit, 9), true, 0, -2},
                                 {2, {6}, false, 1, 1},
                                 {2, {}, false, 0, 0}};
    for (const TPicture& p : pictures) {
        // Checked before each message, the last segment end included: having received the last
        // picture is not enough, its segment must be closed too.
        EXPECT_FALSE(receiver.SentAll());
        r = receiver.Receive(sent.ReadEnd);
        ASSERT_EQ(r.Kind, p.Data.empty() ? K::SegmentEnd : K::Picture) << "segment " << p.Segment;
        EXPECT_EQ(r.Segment, p.Segment);
        EXPECT_EQ(r.Picture.Data, p.Data);
        EXPECT_EQ(r.Picture.Key, p.Key);
        EXPECT_EQ(r.Picture.Pts, p.Pts);
        EXPECT_EQ(r.Picture.Dts, p.Dts);
    }
    EXPECT_TRUE(receiver.SentAll());
    EXPECT_EQ(receiver.Receive(sent.ReadEnd).Kind, K::Ended);
}

TEST(WorkerPipe, AWorkersFailureGivesItsLineOrAWordOfItsOwn)
{
    // Line is what the worker sends and Text what the receiver must give. They differ only for the
    // empty line, where the receiver puts in words of its own so that the failure is never
    // reported without a reason.
    struct TCase {
        TMessage Type;
        std::string Line;
        TReceived::TKind Kind;
        std::string Text;
    };
    const TCase cases[] = {
        {TMessage::LoadFailed, "font.ttf: not a font", TReceived::TKind::LoadFailed, "font.ttf: not a font"},
        {TMessage::Failed, "the encoder failed", TReceived::TKind::Failed, "the encoder failed"},
        {TMessage::Failed, "", TReceived::TKind::Failed, "a capture worker failed"},
    };
    for (const TCase& c : cases) {
        // A failure may come at any time, before the loading's end or after it.
        const TSentPipe sent({Loaded(), Message(c.Type, {c.Line.begin(), c.Line.end()})}, 0);
        // The second worker is used because it owes no song: Loaded may be its first message,
        // which keeps the fixture to two messages.
        TWorkerReceiver receiver(1, Plan(1), PictureLimit);
        ASSERT_EQ(receiver.Receive(sent.ReadEnd).Kind, TReceived::TKind::Loaded);
        const TReceived r = receiver.Receive(sent.ReadEnd);
        EXPECT_EQ(r.Kind, c.Kind) << c.Text;
        EXPECT_EQ(r.Text, c.Text);
    }
}

TEST(WorkerPipe, TheSendersMessagesAreReadBackWhole)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Ten bytes over the limit: sent as it stands, the receiver would refuse it as 65546 bytes,
    // more than 65536.
    const std::string longLine(LineBytesLimit + 10, 'x');
    const std::vector<std::int16_t> samples = {5, -5};
    // More than a pipe holds: the worker's side sends while the capture's reads.
    std::thread worker([&] {
        const TWorkerPipe out{ends[1]};
        out.SendLine(TMessage::Line, longLine);
        // The last two arguments are Pts and Dts, read for a song as 8000 Hz and 1 channel, so the
        // two samples are two whole frames.
        out.Send(TMessage::Song, samples.data(), samples.size() * sizeof(std::int16_t), 0, 8000, 1);
        out.Send(TMessage::Loaded);
        // The reading side shares this process, so the write end must be closed here for the last
        // Receive to give Ended rather than wait.
        close(ends[1]);
    });
    TWorkerReceiver receiver(0, Plan(0), PictureLimit);
    // The checks from here to the join are EXPECT, not ASSERT: an early return would destroy a
    // thread that is still joinable, which ends the whole test program.
    TReceived r = receiver.Receive(ends[0]);
    EXPECT_EQ(r.Kind, TReceived::TKind::Line);
    // A line longer than the limit goes cut to it, not refused.
    EXPECT_EQ(r.Text, longLine.substr(0, LineBytesLimit));
    r = receiver.Receive(ends[0]);
    EXPECT_EQ(r.Kind, TReceived::TKind::Song);
    EXPECT_EQ(r.Samples, samples);
    EXPECT_EQ(receiver.Receive(ends[0]).Kind, TReceived::TKind::Loaded);
    EXPECT_EQ(receiver.Receive(ends[0]).Kind, TReceived::TKind::Ended);
    // Joined before the read end is closed and before longLine, samples and ends go out of scope,
    // since the thread holds them by reference.
    worker.join();
    close(ends[0]);
}

} // namespace
