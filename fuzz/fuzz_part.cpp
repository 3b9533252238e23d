// Fuzz target: a join's reading of one part from an arbitrary file: the demuxer its
// first bytes name, its tags read and checked, its video stream checked against
// them, and its pictures with their digest, as the join reads them before it
// writes anything. Depends on uPartFile and uCapturePart.
#include "uCapturePart.h"
#include "uPartFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {
// Pictures read at most: a part of a whole run at 240 fps holds 22800, and the
// fuzzer's inputs are far smaller.
constexpr std::int64_t MaxPictures = 100000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As the join reads parts.
    LimitFFmpegBlocks();
    try {
        TPartFile file(data, size);
        std::string reason;
        const std::optional<TPartInfo> info = ReadPartTags(file.Tags(), reason);
        if (!info) {
            if (reason.empty())
                __builtin_trap(); // a refusal must say why
            return 0;
        }
        // What the join computes from accepted tags must lie inside the run, and
        // every part must hold a frame.
        const std::int64_t run = RunFrames(info->Fps);
        if (info->RangeFirstFrame < 0 || info->RangeFrames < info->Part.Count || info->RangeFirstFrame > run ||
            info->RangeFrames > run - info->RangeFirstFrame || info->Frames() < 1 || info->FirstFrame() < 0 ||
            info->FirstFrame() + info->Frames() > run)
            __builtin_trap();
        file.UseVideoOf(*info);
        TDigest digest;
        TEncodedPicture picture;
        for (std::int64_t n = 0; n < MaxPictures && file.NextPicture(picture); ++n) {
            if (picture.Size > 0 && picture.Data == nullptr)
                __builtin_trap();
            digest.Add(picture);
        }
        if (digest.Text().size() != 32)
            __builtin_trap();
    } catch (const EPartUnreadable& e) {
        if (std::string(e.what()).empty())
            __builtin_trap();
    }
    return 0;
}
