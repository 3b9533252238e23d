// uWorkerPipe: a capture worker's messages, sent whole by the worker and read one
// at a time, checked before use, by the capture.
#include "uWorkerPipe.h"

#include "uFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// Reads all of size bytes from fd: 1 when read, 0 at the end of the file before
// the first byte, -1 at an end or an error after it.
int ReadAll(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    // A pipe may hand over fewer bytes than asked for, so reading goes on from done until size
    // bytes are in.
    while (done < size) {
        const ssize_t n = read(fd, bytes + done, size - done);
        // A signal can interrupt read before it delivers a byte; done is unchanged, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Only an end of file with nothing read gives 0. An error gives -1 even before the first
        // byte, and so does an end after, say, 12 bytes of a header.
        if (n <= 0)
            return done == 0 && n == 0 ? 0 : -1;
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

} // namespace

void TWorkerPipe::Send(TMessage type, const void* data, std::size_t size, std::int64_t segment, std::int64_t pts,
                       std::int64_t dts, bool key) const
{
    // The header travels as its raw bytes, so both ends must share one struct layout.
    TMessageHeader header;
    header.Type = static_cast<std::uint32_t>(type);
    header.Key = key ? 1 : 0;
    header.Segment = segment;
    header.Pts = pts;
    header.Dts = dts;
    header.Size = size;
    // The header goes first because the reader learns from it how many bytes follow; with size 0
    // it is the whole message and data may be null. _exit ends the process without running
    // destructors or atexit handlers.
    if (WriteAll(Fd, &header, sizeof header) != 0 || (size > 0 && WriteAll(Fd, data, size) != 0))
        _exit(1);
}

void TWorkerPipe::SendLine(TMessage type, std::string_view line) const
{
    // The cut counts bytes, so it can fall inside a multi-byte character. The receiver applies the
    // same limit, so a cut line passes its size check.
    Send(type, line.data(), std::min<std::size_t>(line.size(), LineBytesLimit));
}

TWorkerReceiver::TWorkerReceiver(std::size_t index, std::vector<TOwedSegment> plan, std::uint64_t pictureBytesLimit)
    : Index(index), Plan(std::move(plan)), PictureBytesLimit(pictureBytesLimit)
{
}

void TWorkerReceiver::Refuse(const std::string& what) const
{
    // Workers are counted from 0 inside and from 1 in messages: Index 0 is reported as worker 1.
    throw ECaptureError("capture worker " + std::to_string(Index + 1) + " sent " + what);
}

TReceived TWorkerReceiver::Receive(int fd)
{
    TReceived received;
    TMessageHeader header;
    const int got = ReadAll(fd, &header, sizeof header);
    if (got <= 0) {
        received.Kind = got == 0 ? TReceived::TKind::Ended : TReceived::TKind::CutShort;
        return received;
    }
    const auto type = static_cast<TMessage>(header.Type);
    // The payload's size is checked against its kind's limit before anything is allocated.
    std::uint64_t limit = 0;
    switch (type) {
    case TMessage::Line:
    case TMessage::LoadFailed:
    case TMessage::Failed: limit = LineBytesLimit; break;
    case TMessage::Song: limit = SongBytesLimit; break;
    case TMessage::Picture: limit = PictureBytesLimit; break;
    case TMessage::Loaded:
    case TMessage::SegmentEnd: limit = 0; break;
    // The cast accepts any number, so an unknown type lands here; Refuse throws, and no later step
    // sees it.
    default: Refuse("a message of unknown type " + std::to_string(header.Type));
    }
    if (header.Size > limit)
        Refuse("a message of " + std::to_string(header.Size) + " bytes, more than " + std::to_string(limit));
    const auto size = static_cast<std::size_t>(header.Size);
    // The song's samples are read where they are kept; any other payload as bytes.
    std::vector<std::uint8_t> bytes;
    void* into = nullptr;
    if (type == TMessage::Song) {
        // Rounds up so that an odd size still fits: 5 bytes get 3 samples, 6 bytes of room. The
        // whole-frame check below then refuses such a song.
        received.Samples.resize((size + 1) / sizeof(std::int16_t));
        into = received.Samples.data();
    } else {
        bytes.resize(size);
        into = bytes.data();
    }
    // An end right after the header makes ReadAll return 0, which here is still a broken message,
    // hence the test against 1.
    if (size > 0 && ReadAll(fd, into, size) != 1) {
        received.Kind = TReceived::TKind::CutShort;
        return received;
    }
    switch (type) {
    case TMessage::Line:
        if (Index != 0 || IsLoaded)
            Refuse("a loading line out of turn");
        received.Kind = TReceived::TKind::Line;
        received.Text.assign(bytes.begin(), bytes.end());
        return received;
    case TMessage::Song: {
        if (Index != 0 || IsLoaded || HasSong)
            Refuse("a song out of turn");
        if (header.Pts < SongRateMin || header.Pts > SongRateMax || header.Dts < 1 || header.Dts > SongChannelsMax)
            Refuse("a song of " + std::to_string(header.Pts) + " Hz and " + std::to_string(header.Dts) +
                   " channels");
        // The channels are from 1 to SongChannelsMax here: the frame's size is never 0.
        const auto frameBytes = static_cast<std::uint64_t>(header.Dts) * sizeof(std::int16_t);
        // Two channels make frames of 4 bytes: 4000 bytes pass as 1000 frames, 4002 are refused.
        if (header.Size == 0 || header.Size % frameBytes != 0)
            Refuse("a song of " + std::to_string(header.Size) + " bytes, not whole sample frames");
        received.Kind = TReceived::TKind::Song;
        received.Rate = static_cast<std::int32_t>(header.Pts);
        received.Channels = static_cast<std::int32_t>(header.Dts);
        HasSong = true;
        return received;
    }
    case TMessage::Loaded:
        // Loaded comes once, and from the first worker only after its song; pictures are refused
        // until it has come.
        if (IsLoaded || (Index == 0 && !HasSong))
            Refuse("its loading's end out of turn");
        IsLoaded = true;
        received.Kind = TReceived::TKind::Loaded;
        return received;
    // A failure is accepted at any point, before or after loading, and changes none of the
    // receiver's state.
    case TMessage::LoadFailed:
    case TMessage::Failed:
        received.Kind = type == TMessage::LoadFailed ? TReceived::TKind::LoadFailed : TReceived::TKind::Failed;
        if (bytes.empty())
            received.Text = "a capture worker failed";
        else
            received.Text.assign(bytes.begin(), bytes.end());
        return received;
    case TMessage::Picture:
    case TMessage::SegmentEnd: {
        // SentAll is tested before Plan[Next] is read, so a picture after the last segment is
        // refused without indexing past the plan.
        if (!IsLoaded || SentAll() || header.Segment != Plan[Next].Segment)
            Refuse("a picture of segment " + std::to_string(header.Segment) + " out of turn");
        const std::int64_t frames = Plan[Next].Frames;
        received.Segment = header.Segment;
        if (type == TMessage::SegmentEnd) {
            // The end must come after exactly the owed number of pictures, as the count restarts
            // at 0 for the next segment.
            if (Pictures != frames)
                Refuse(std::to_string(Pictures) + " pictures for a segment of " + std::to_string(frames) +
                       " frames");
            ++Next;
            Pictures = 0;
            received.Kind = TReceived::TKind::SegmentEnd;
            return received;
        }
        // For 60 frames, Pts may be 0 to 59 and Dts -60 to 59: with reordered frames, decoding
        // times can start below 0.
        if (Pictures >= frames || header.Size == 0 || header.Key > 1 || header.Pts < 0 || header.Pts >= frames ||
            header.Dts < -frames || header.Dts >= frames)
            Refuse("a picture that does not fit its segment (" + std::to_string(header.Size) + " bytes, times " +
                   std::to_string(header.Pts) + " and " + std::to_string(header.Dts) + " of " +
                   std::to_string(frames) + " frames)");
        ++Pictures;
        received.Kind = TReceived::TKind::Picture;
        received.Picture.Data = std::move(bytes);
        received.Picture.Key = header.Key == 1;
        received.Picture.Pts = header.Pts;
        received.Picture.Dts = header.Dts;
        return received;
    }
    }
    return received;
}
