// Tests of the kept glyph set: what it keeps from a source, its bytes and their
// refusals, and that an atlas laid out from the kept glyphs is the atlas laid out
// from the source itself.
#include "uGlyphSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three images: code 65 stored top-down, code 66 bottom-up (negative pitch, with
// padding), code 67 unloadable; every other code an empty image that advances.
struct TFixtureSource {
    std::vector<std::uint8_t> A = {10, 20, 30, 40, 50, 60};                  // 3 wide, 2 rows
    std::vector<std::uint8_t> B = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0};      // 2 wide, 3 rows, pitch -4
    bool operator()(std::uint32_t code, TGlyphBitmap& bitmap) const
    {
        bitmap = TGlyphBitmap{};
        bitmap.AdvanceX = std::int64_t{64} * 7;
        if (code == 65) {
            bitmap.Buffer = A.data();
            bitmap.Width = 3;
            bitmap.Rows = 2;
            bitmap.Pitch = 3;
            bitmap.Left = -1;
            bitmap.Top = 2;
        } else if (code == 66) {
            bitmap.Buffer = B.data();
            bitmap.Width = 2;
            bitmap.Rows = 3;
            bitmap.Pitch = -4;
            bitmap.Top = 3;
        } else if (code == 67) {
            return false;
        }
        return true;
    }
};

void Silent(std::string_view) {}

} // namespace

TEST(GlyphSet, KeepsEachImageTopRowFirstWithItsMetrics)
{
    const TFixtureSource source;
    const TGlyphSet set = KeepGlyphs(9, source);
    ASSERT_EQ(set.Glyphs.size(), 256u);
    EXPECT_EQ(set.LineHeight, 9);
    const TKeptGlyph& a = set.Glyphs[65];
    EXPECT_TRUE(a.Loaded);
    EXPECT_EQ(a.Coverage, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(a.Left, -1);
    EXPECT_EQ(a.Top, 2);
    EXPECT_EQ(a.AdvanceX, std::int64_t{64} * 7);
    // Bottom-up rows come back top row first, without the padding.
    EXPECT_EQ(set.Glyphs[66].Coverage, (std::vector<std::uint8_t>{5, 6, 3, 4, 1, 2}));
    EXPECT_FALSE(set.Glyphs[67].Loaded);
    EXPECT_TRUE(set.Glyphs[32].Loaded);
    EXPECT_TRUE(set.Glyphs[32].Coverage.empty());
}

TEST(GlyphSet, ItsBytesReadBackAsTheSameSet)
{
    const TGlyphSet set = KeepGlyphs(9, TFixtureSource{});
    const std::string bytes = EncodeGlyphSet(set);
    const TGlyphSet back = DecodeGlyphSet(bytes);
    EXPECT_EQ(back.LineHeight, set.LineHeight);
    ASSERT_EQ(back.Glyphs.size(), set.Glyphs.size());
    for (std::size_t k = 0; k < set.Glyphs.size(); ++k) {
        const TKeptGlyph &g = set.Glyphs[k], &h = back.Glyphs[k];
        EXPECT_EQ(h.Loaded, g.Loaded) << k;
        EXPECT_EQ(h.Rows, g.Rows) << k;
        EXPECT_EQ(h.Width, g.Width) << k;
        EXPECT_EQ(h.Left, g.Left) << k;
        EXPECT_EQ(h.Top, g.Top) << k;
        EXPECT_EQ(h.AdvanceX, g.AdvanceX) << k;
        EXPECT_EQ(h.Coverage, g.Coverage) << k;
    }
    EXPECT_EQ(EncodeGlyphSet(back), bytes);
}

TEST(GlyphSet, BytesThatAreNoWholeSetAreAFontError)
{
    const std::string good = EncodeGlyphSet(KeepGlyphs(9, TFixtureSource{}));
    // The first glyph's record starts after the signature, the line height and the count.
    constexpr std::size_t FirstGlyph = 8 + 4 + 4;
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    struct Case {
        const char* What;
        std::string Bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"another signature", "MRVLGLY2" + good.substr(8)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"a negative line height", patched(8, 0xFFFFFFFFu)},
        {"fewer glyphs", patched(12, 255)},
        {"an image wider than any atlas", patched(FirstGlyph + 1 + 4, 8193)},
        // Code 67 follows 67 records of 25 bytes and the 6 + 6 coverage bytes of 65 and 66.
        {"an unloaded glyph with an image", patched(FirstGlyph + std::size_t{67} * 25 + 12 + 1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(DecodeGlyphSet(c.Bytes), EFontError) << c.What;
}

// The atlas laid out from the kept glyphs is texel for texel and record for
// record the one laid out from the source they were kept from.
TEST(GlyphSet, AnAtlasFromTheKeptGlyphsIsTheAtlasFromTheSource)
{
    const TFixtureSource source;
    const TGlyphSet set = DecodeGlyphSet(EncodeGlyphSet(KeepGlyphs(9, source)));
    TTextureAtlas direct, kept;
    const std::int64_t directRows = BuildAtlas(direct, 9, source, Silent);
    const std::int64_t keptRows = BuildAtlas(kept, set.LineHeight, KeptGlyphSource(set), Silent);
    EXPECT_EQ(keptRows, directRows);
    ASSERT_EQ(kept.Width, direct.Width);
    ASSERT_EQ(kept.Pixels.Length(), direct.Pixels.Length());
    EXPECT_EQ(std::memcmp(kept.Pixels.Data(), direct.Pixels.Data(), direct.Pixels.Length()), 0);
    for (std::size_t k = 0; k < 256; ++k) {
        const TGlyphInfo &a = direct.Glyphs[k], &b = kept.Glyphs[k];
        EXPECT_EQ(b.TexLeft, a.TexLeft) << k;
        EXPECT_EQ(b.TexRight, a.TexRight) << k;
        EXPECT_EQ(b.TexTop, a.TexTop) << k;
        EXPECT_EQ(b.TexBottom, a.TexBottom) << k;
        EXPECT_EQ(b.Width, a.Width) << k;
        EXPECT_EQ(b.Height, a.Height) << k;
        EXPECT_EQ(b.BearingX, a.BearingX) << k;
        EXPECT_EQ(b.BearingY, a.BearingY) << k;
        EXPECT_EQ(b.Advance, a.Advance) << k;
    }
}
