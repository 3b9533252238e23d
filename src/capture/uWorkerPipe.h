// uWorkerPipe: the framed messages a capture worker sends through its pipe (a
// header, then its bytes), the worker's sending side, and the capture's reading
// and checking of one worker's messages as untrusted input. Depends on
// uOutputFile (ECaptureError), uSegmentEncoder (TSegmentPicture), uFiles and POSIX.
#pragma once

#include "uOutputFile.h"
#include "uSegmentEncoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a worker sends through its pipe: a header, then Size bytes. The workers
// are this program, but what they send is read like a file from outside: a
// worker that crashed half-way, or one that went wrong, must not make the
// muxing allocate, index or mux what it should not.
enum class TMessage : std::uint32_t {
    Line = 1,   // a loader's line (the first worker only, while it loads)
    Song,       // the song's samples (the first worker only, before Loaded): Pts the rate, Dts the channels
    Loaded,     // the worker's scene is loaded
    Picture,    // one encoded picture of Segment: Key, Pts, Dts (in the segment's frames), its bytes
    SegmentEnd, // every picture of Segment has been sent
    LoadFailed, // the assets cannot be loaded: the refusal's line
    Failed,     // anything else that stopped the worker: its line
};

struct TMessageHeader {
    std::uint32_t Type = 0;
    std::uint32_t Key = 0;
    std::int64_t Segment = 0;
    std::int64_t Pts = 0;
    std::int64_t Dts = 0;
    std::uint64_t Size = 0;
};

// The longest line a worker may send (a loader's line, a failure's reason).
constexpr std::uint64_t LineBytesLimit = std::uint64_t{64} * 1024;
// The song a worker may send: far more than any song lasts.
constexpr std::uint64_t SongBytesLimit = std::uint64_t{1024} << 20;
constexpr std::int64_t SongRateMin = 8000;
constexpr std::int64_t SongRateMax = 384000;
constexpr std::int64_t SongChannelsMax = 8;

// One worker's end of its pipe: a message that cannot be sent ends the worker,
// since nobody reads it any more.
struct TWorkerPipe {
    int Fd;
    void Send(TMessage type, const void* data = nullptr, std::size_t size = 0, std::int64_t segment = 0,
              std::int64_t pts = 0, std::int64_t dts = 0, bool key = false) const;
    // A line, cut to LineBytesLimit.
    void SendLine(TMessage type, std::string_view line) const;
};

// One segment a worker owes, in the order it sends them.
struct TOwedSegment {
    std::int64_t Segment = 0;
    std::int64_t Frames = 0;
};

// One message of a worker as received and checked.
struct TReceived {
    enum class TKind {
        Ended,      // the pipe's end, between two messages
        CutShort,   // the pipe ended inside a message: the worker died while sending it
        Line,       // Text
        Song,       // Samples, Rate, Channels
        Loaded,
        LoadFailed, // Text
        Failed,     // Text
        Picture,    // Segment, Picture (its times in the segment's frames)
        SegmentEnd, // Segment
    };
    TKind Kind = TKind::Ended;
    std::string Text;
    std::vector<std::int16_t> Samples;
    std::int32_t Rate = 0;
    std::int32_t Channels = 0;
    std::int64_t Segment = 0;
    TSegmentPicture Picture;
};

// The capture's side of one worker's pipe: what the worker owes, and what it has
// sent of it so far.
class TWorkerReceiver {
public:
    // For worker index (counted from 0; the first worker alone sends loading
    // lines and the song), owing the segments of plan in that order, each
    // picture of at most pictureBytesLimit bytes.
    TWorkerReceiver(std::size_t index, std::vector<TOwedSegment> plan, std::uint64_t pictureBytesLimit);

    // Reads one message from fd and checks it against what the worker owes now.
    // Throws ECaptureError "capture worker N sent ..." when it does not fit;
    // a size over its kind's limit is refused before anything is allocated.
    TReceived Receive(int fd);

    bool Loaded() const { return IsLoaded; }
    // Every segment of the plan has ended.
    bool SentAll() const { return Next >= Plan.size(); }

private:
    [[noreturn]] void Refuse(const std::string& what) const;

    std::size_t Index;
    std::vector<TOwedSegment> Plan;
    std::uint64_t PictureBytesLimit;
    bool IsLoaded = false;
    bool HasSong = false;
    std::size_t Next = 0;       // the segment of Plan it sends now
    std::int64_t Pictures = 0;  // pictures of that segment received
};
