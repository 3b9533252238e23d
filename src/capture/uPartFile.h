// uPartFile: a part of a capture read back with libavformat, as untrusted input:
// only a regular file (or bytes in memory), read through a descriptor of our own
// by the one demuxer of its kind, never probed, so that no file dressed as a part
// makes FFmpeg open anything else; its tags, its one video stream checked against
// what the tags say, and its pictures in file order with their times in frames;
// and the digest of those pictures that a part records and a join checks.
// Depends on uCapturePart, uVideoWriter (the picture record) and FFmpeg.
#pragma once

#include "uCaptureOptions.h"
#include "uCapturePart.h"
#include "uVideoWriter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A part that cannot be read as one: the reason, without the path.
class EPartUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The digest that a part records of its pictures and of the demo's assets it was
// made from: MurmurHash3's 128 bits (libavutil). It tells a damaged part from a
// whole one, or the parts of two demos apart; a part is no signed document, and
// whoever can write one could write its digest too.
class TDigest {
public:
    TDigest();
    ~TDigest();
    TDigest(const TDigest&) = delete;
    TDigest& operator=(const TDigest&) = delete;
    // A picture as a join reads it: its times in frames, its size, its key flag
    // and its bytes.
    void Add(const TEncodedPicture& picture);
    // Bytes as they are.
    void AddBytes(const void* bytes, std::size_t count);
    // 32 lower-case hex digits; the digest starts again afterwards.
    std::string Text();

private:
    struct TState;
    std::unique_ptr<TState> State;
};

class TPartFile {
public:
    // Opens the regular file at path as a part, an .mkv or an .mp4 by its first
    // bytes; throws EPartUnreadable saying why (no such file, not a regular file,
    // neither kind).
    explicit TPartFile(const std::string& path);
    // Reads the part that the descriptor is open on (a copy of it is taken).
    explicit TPartFile(int descriptor);
    // Reads a part from bytes in memory, which must outlive it.
    TPartFile(const std::uint8_t* bytes, std::size_t size);
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // The file's tags.
    std::map<std::string, std::string> Tags() const;
    // Finds the one video stream and checks it against what info says (codec,
    // size, rate); throws EPartUnreadable otherwise. Before the pictures.
    void UseVideoOf(const TPartInfo& info);
    // The video stream's codec header.
    std::vector<std::uint8_t> Header() const;
    // The next picture, its times counted in frames of the part's rate from its
    // first; false at the end. The picture's bytes last until the next call.
    // Throws EPartUnreadable for times that are not whole frames or a failed read.
    bool NextPicture(TEncodedPicture& picture);

private:
    struct TState;
    std::unique_ptr<TState> State;
    void Open();
};

// The largest block FFmpeg may allocate from now on in this process: its demuxers
// size a buffer by what a file's bytes claim before they read them, so a part of
// a few bytes could ask for gigabytes. Far above any picture a capture makes (a
// lossless 4096x4096 picture takes 64 MiB); for a process that reads others' parts.
inline constexpr std::size_t MaxFFmpegBlock = std::size_t{256} << 20;
void LimitFFmpegBlocks();

// The digest of the pictures of the part that info describes (its kind, size and
// rate), open on descriptor, as a join reads them; throws EPartUnreadable.
std::string PictureDigestOfFile(int descriptor, const TPartInfo& info);
