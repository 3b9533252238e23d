// The demo executable's own resources: the seven assets in catalogue order, each
// stream holding exactly the bytes of the asset the build made.
#include "uResources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A file that cannot be opened yields an empty vector rather than an error, so the caller has to
// check for emptiness.
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<char> StreamBytes(TResourceStream& stream)
{
    // The buffer gets the stream's full size, and the rewind makes the result independent of where
    // an earlier read left the position.
    std::vector<char> bytes(stream.Size());
    stream.Seek(0);
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

// Needs four bytes from at onwards; nothing here checks the bounds. The bytes 00 01 00 00 give
// 256.
std::uint32_t Le32(const std::vector<char>& b, std::size_t at)
{
    // Going through unsigned char matters where char is signed: 0xFF would otherwise widen to
    // 0xFFFFFFFF and spoil the higher bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

} // namespace

TEST(DemoResources, TheSevenAssetsInCatalogueOrderByteForByte)
{
    struct Entry {
        const char* name;
        std::string asset;
        std::string magic;
    };
    const std::string dir = MORVEL_ASSET_DIR;
    const std::vector<Entry> catalogue = {
        {"FONT", MORVEL_ASSET_FONT, std::string("\0\1\0\0", 4)},
        {"SONG", dir + "/song.wav", "RIFF"},
        {"TEX_BACKGROUND", dir + "/background.bmp", "BM"},
        {"TEX_BOAT", dir + "/boat.bmp", "BM"},
        {"TEX_BOOT", dir + "/boot.bmp", "BM"},
        {"TEX_SUN", dir + "/sun.bmp", "BM"},
        {"TEX_WATER", dir + "/water.bmp", "BM"},
    };
    TResourceReader reader = TResourceReader::Open(MORVEL_DEMO_PATH);
    // Fatal on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(reader.Count(), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        TResource& r = reader.Item(i);
        SCOPED_TRACE(catalogue[i].name);
        EXPECT_EQ(r.Name(), catalogue[i].name);
        EXPECT_EQ(r.Type(), 10u);
        EXPECT_EQ(r.Language(), 1033u);
        const std::vector<char> expected = FileBytes(catalogue[i].asset);
        // Without this, an unreadable asset would compare equal to an empty stream.
        ASSERT_FALSE(expected.empty());
        const std::vector<char> got = StreamBytes(r.Stream());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(std::string(got.data(), catalogue[i].magic.size()), catalogue[i].magic);
    }
}

TEST(DemoResources, APicturesPixelsEndExactlyAtItsStreamsEnd)
{
    TResourceReader reader = TResourceReader::Open(MORVEL_DEMO_PATH);
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& r = reader.Item(i);
        if (r.Name().rfind("TEX_", 0) != 0)
            continue;
        SCOPED_TRACE(r.Name());
        std::vector<char> header(30);
        r.Stream().Seek(0);
        r.Stream().ReadBuffer(header.data(), header.size());
        // BMP keeps width at byte 18 and height at byte 22. The 4ull factor makes the product
        // 64-bit; 256 by 256 gives 262144 bytes, so that stream must be 262214 long, counting the
        // 70 before the pixels.
        const std::uint64_t pixels = 4ull * Le32(header, 18) * Le32(header, 22);
        r.Stream().Seek(70);
        std::vector<char> body(pixels);
        r.Stream().ReadBuffer(body.data(), body.size());
        EXPECT_EQ(r.Stream().Position(), r.Stream().Size());
        char extra = 0;
        // Reading one byte more must return zero, which confirms the end independently of Position
        // and Size.
        EXPECT_EQ(r.Stream().Read(&extra, 1), 0u);
    }
}
