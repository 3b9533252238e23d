// uPartSeal: the placeholder found in the file's tags by walking its top-level
// boxes (.mp4) or elements (.mkv), replaced in place.
#include "uPartSeal.h"

#include "uFiles.h"
#include "uOutputFile.h"
#include "uPartFile.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The tags lie in the first bytes: the .mp4's movie box comes first (faststart),
// the .mkv's Tags element with its header.
constexpr std::size_t HeadBytes = 64U << 20;

constexpr std::uint32_t MkvSegment = 0x18538067;
constexpr std::uint32_t MkvTags = 0x1254C367;
constexpr std::uint32_t MkvCrc32 = 0xBF;

const std::string NoPlace = "the place kept for its pictures' digest is not in its tags";

struct TRange {
    std::size_t Begin = 0;
    std::size_t End = 0;
};

// An EBML element's ID (its length marker kept) and size at at; nothing when
// they run past the bytes.
struct TElement {
    std::uint32_t Id = 0;
    std::size_t Data = 0;   // where its content begins
    std::uint64_t Size = 0;
};
std::optional<TElement> ReadElement(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    if (at >= bytes.size())
        return std::nullopt;
    const std::uint8_t first = bytes[at];
    int idLength = 1;
    while (idLength <= 4 && !(first & (0x80 >> (idLength - 1))))
        ++idLength;
    if (idLength > 4 || at + idLength >= bytes.size())
        return std::nullopt;
    TElement e;
    for (int i = 0; i < idLength; ++i)
        e.Id = (e.Id << 8) | bytes[at + i];
    std::size_t p = at + idLength;
    const std::uint8_t sizeFirst = bytes[p];
    int sizeLength = 1;
    while (sizeLength <= 8 && !(sizeFirst & (0x80 >> (sizeLength - 1))))
        ++sizeLength;
    if (sizeLength > 8 || p + sizeLength > bytes.size())
        return std::nullopt;
    e.Size = sizeFirst & (0xFF >> sizeLength);
    for (int i = 1; i < sizeLength; ++i)
        e.Size = (e.Size << 8) | bytes[p + i];
    e.Data = p + sizeLength;
    return e;
}

// The content of the .mkv's Tags element, and where its CRC-32 lies (0: none).
std::optional<TRange> MkvTagsOf(const std::vector<std::uint8_t>& bytes, std::size_t& crcAt)
{
    const auto header = ReadElement(bytes, 0);
    if (!header || header->Size > bytes.size())
        return std::nullopt;
    const auto segment = ReadElement(bytes, header->Data + header->Size);
    if (!segment || segment->Id != MkvSegment)
        return std::nullopt;
    for (std::size_t at = segment->Data; at < bytes.size();) {
        const auto e = ReadElement(bytes, at);
        if (!e || e->Size > bytes.size() - e->Data)
            return std::nullopt;
        if (e->Id == MkvTags) {
            const TRange range{e->Data, e->Data + static_cast<std::size_t>(e->Size)};
            const auto crc = ReadElement(bytes, range.Begin);
            crcAt = crc && crc->Id == MkvCrc32 && crc->Size == 4 ? crc->Data : 0;
            return range;
        }
        at = e->Data + static_cast<std::size_t>(e->Size);
    }
    return std::nullopt;
}

// The content of the .mp4's movie box.
std::optional<TRange> Mp4MovieOf(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = (std::uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        std::size_t head = 8;
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | bytes[at + 8 + i];
            head = 16;
        }
        if (size < head || size > bytes.size() - at)
            return std::nullopt;
        if (std::memcmp(&bytes[at + 4], "moov", 4) == 0)
            return TRange{at + head, at + static_cast<std::size_t>(size)};
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

// Writes digest over the one PendingDigest in the tags of the part of kind at path.
void WriteDigest(int fd, const std::string& path, TCaptureKind kind, const std::string& digest)
{
    const std::string_view pending = PendingDigest;
    std::vector<std::uint8_t> bytes(HeadBytes);
    bytes.resize(ReadAt(fd, bytes.data(), bytes.size(), 0));
    std::size_t crcAt = 0;
    const std::optional<TRange> range = kind == TCaptureKind::Mp4 ? Mp4MovieOf(bytes) : MkvTagsOf(bytes, crcAt);
    std::uint8_t* const begin = bytes.data();
    std::uint8_t* const found =
        range ? std::search(begin + range->Begin, begin + range->End, pending.begin(), pending.end()) : nullptr;
    if (!range || digest.size() != pending.size() || found == begin + range->End)
        throw ECaptureError(CannotWrite(path, NoPlace));
    std::copy(digest.begin(), digest.end(), found);
    auto first = static_cast<std::size_t>(found - begin);
    const std::size_t end = first + digest.size();
    if (crcAt != 0) {
        // Matroska's CRC-32 covers the element's content after the CRC element.
        const std::size_t from = crcAt + 4;
        const std::uint32_t crc =
            av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, &bytes[from], range->End - from) ^ UINT32_MAX;
        for (int i = 0; i < 4; ++i)
            bytes[crcAt + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        first = crcAt;
    }
    if (pwrite(fd, &bytes[first], end - first, static_cast<off_t>(first)) != static_cast<ssize_t>(end - first))
        throw ECaptureError(CannotWrite(path, std::strerror(errno)));
}

} // namespace

void SealPart(int descriptor, const std::string& path, const TCaptureOptions& options)
{
    TPartInfo info;
    info.Kind = options.Kind;
    info.Width = options.Width;
    info.Height = options.Height;
    info.Fps = options.Fps;
    std::string digest;
    try {
        digest = PictureDigestOfFile(descriptor, info);
    } catch (const EPartUnreadable& e) {
        throw ECaptureError("cannot read back " + path + ": " + e.what());
    }
    WriteDigest(descriptor, path, options.Kind, digest);
}
