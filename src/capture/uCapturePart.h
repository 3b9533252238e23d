// uCapturePart: what a part of a capture (--part K/N) records about itself in its
// file's metadata so that a join can put the parts together (the range, K and N,
// size, rate, kind, the program's version and FFmpeg's), read back strictly, and
// the checks that a set of parts makes one whole capture. Depends on
// uCaptureOptions; on FFmpeg only for the libraries' versions.
#pragma once

#include "uCaptureOptions.h"
#include "uPartSeal.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The metadata keys, in the container's tags (Matroska keeps tag names in capitals).
namespace PartTag {
inline constexpr const char* Part = "NALVO_RUMO_MRVEL_PART";              // "K/N"
inline constexpr const char* RangeFirst = "NALVO_RUMO_MRVEL_RANGE_FIRST";  // the run's frame the range starts at
inline constexpr const char* RangeFrames = "NALVO_RUMO_MRVEL_RANGE_FRAMES"; // the frames of the whole range
inline constexpr const char* Size = "NALVO_RUMO_MRVEL_SIZE";              // "WxH"
inline constexpr const char* Fps = "NALVO_RUMO_MRVEL_FPS";
inline constexpr const char* Kind = "NALVO_RUMO_MRVEL_KIND";              // "mkv" or "mp4"
inline constexpr const char* Version = "NALVO_RUMO_MRVEL_VERSION";        // the capture's version
inline constexpr const char* Libraries = "NALVO_RUMO_MRVEL_FFMPEG";       // FFmpeg's libraries and versions
inline constexpr const char* Pictures = "NALVO_RUMO_MRVEL_PICTURES";      // the digest of its pictures
inline constexpr const char* Demo = "NALVO_RUMO_MRVEL_DEMO";              // the digest of the demo's assets
} // namespace PartTag

// The key and value pairs that a part's file carries, in a fixed order.
using TPartTags = std::vector<std::pair<std::string, std::string>>;

// What a part says about itself, and where it was found.
struct TPartInfo {
    std::string Path;
    TCapturePart Part;
    std::int64_t RangeFirstFrame = 0;
    std::int64_t RangeFrames = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Fps = 0;
    TCaptureKind Kind = TCaptureKind::Mkv;
    std::string Version;
    std::string Libraries;
    std::string PicturesDigest;
    std::string DemoDigest;

    // The whole run's frame that the part's first picture is, and its pictures.
    std::int64_t FirstFrame() const;
    std::int64_t Frames() const;
};

// "libavutil 57.28.100, libavcodec 59.37.100, ...": the FFmpeg libraries this
// process runs with, each one whose output or bytes a part depends on.
std::string FFmpegLibraries();

// The tags of the part that options describe (options.Part is set), made with
// the given FFmpeg libraries; its pictures' digest is PendingDigest until the
// finished part is sealed (uPartSeal).
TPartTags PartTags(const TCaptureOptions& options, const std::string& libraries);

// Reads a part's tags back; every one must be there and well formed, and they
// must describe a part that a capture could have made. On a fault returns
// nothing and the reason (without the path).
std::optional<TPartInfo> ReadPartTags(const std::map<std::string, std::string>& tags, std::string& error);

// Checks that parts (in the order given) are every part of one capture, each
// once, of outputKind, and made by this version with these libraries (a join
// writes the sound and muxes as the capture would, so both must be the same).
// Returns the one-line reason naming the part, or an empty text.
std::string CheckParts(const std::vector<TPartInfo>& parts, TCaptureKind outputKind, const std::string& output,
                       const std::string& version, const std::string& libraries);

// The one-line reason why parts made from the demo's assets of digest (first's)
// cannot be joined by a program whose demo's assets have demoDigest, or an
// empty text: the join takes the sound from its own demo.
std::string CheckDemo(const TPartInfo& first, const std::string& demoDigest);

// The options of the capture of the parts' whole range into output, as a
// capture without --part would have them.
TCaptureOptions WholeCaptureOf(const TPartInfo& part, const std::string& output);
