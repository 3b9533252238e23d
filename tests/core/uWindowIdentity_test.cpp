// Tests of what the window says it is, without a window: the title in Latin-1,
// the class's bytes and the icons scaled from small pictures made here.
#include "uWindowIdentity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A picture stored as BMP keeps it: BGRA texels, bottom row first. Rows are given
// top first, as one reads them; each texel is 0xAARRGGBB.
struct TPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Bytes;
};
TPicture Picture(const std::vector<std::vector<std::uint32_t>>& rowsTopFirst)
{
    TPicture p;
    p.Height = static_cast<std::int32_t>(rowsTopFirst.size());
    p.Width = static_cast<std::int32_t>(rowsTopFirst[0].size());
    for (std::size_t row = rowsTopFirst.size(); row-- > 0;)
        for (const std::uint32_t argb : rowsTopFirst[row])
            p.Bytes.insert(p.Bytes.end(), {static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
                                           static_cast<std::uint8_t>(argb >> 16),
                                           static_cast<std::uint8_t>(argb >> 24)});
    return p;
}

constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Clear = 0x00000000;

} // namespace

TEST(Latin1FromUtf8, KeepsWhatLatin1HoldsAndMarksTheRest)
{
    struct TCase {
        std::string Utf8;
        std::string Latin1;
    };
    const std::vector<TCase> cases = {
        {"Nalvo Rumo M\xc3\xb6rvel", "Nalvo Rumo M\xf6rvel"},
        {"", ""},
        {"\xc2\xa0\xc3\xbf", "\xa0\xff"},       // the first and last two-byte characters Latin-1 holds
        {"\xc4\x80", "?"},                      // U+0100, just beyond it
        {"a\xe2\x82\xac" "b", "a?b"},           // the euro sign, three bytes, one mark
        {"\xf0\x9f\x8d\x9f!", "?!"},            // four bytes, one mark
        {"\xc3(", "?("},                        // a lead byte without its follower
        {"\xc3", "?"},                          // cut off at the end
        {"\x80\xbf", "??"},                     // followers without a lead
        {"\xc0\xaf", "??"},                     // an overlong form is no character
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Latin1FromUtf8(c.Utf8), c.Latin1) << c.Utf8;
}

TEST(WMClassBytes, InstanceIsTheProgramsNameAndTheClassIsTheMenuEntrys)
{
    using namespace std::string_literals;
    struct TCase {
        std::string Path;
        std::string Bytes;
    };
    const std::vector<TCase> cases = {
        {"/usr/games/nalvo-rumo-mrvel", "nalvo-rumo-mrvel\0Nalvo-rumo-mrvel\0"s},
        {"./build/nalvo-rumo-mrvel", "nalvo-rumo-mrvel\0Nalvo-rumo-mrvel\0"s},
        {"morvel-copy", "morvel-copy\0Nalvo-rumo-mrvel\0"s},
        {"", "nalvo-rumo-mrvel\0Nalvo-rumo-mrvel\0"s},
        {"/weird/dir/", "nalvo-rumo-mrvel\0Nalvo-rumo-mrvel\0"s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WMClassBytes(c.Path), c.Bytes) << c.Path;
}

TEST(ScaleToIcon, AveragesTheCoveredAreaWeightedByAlphaAndFitsTheShownShape)
{
    struct TCase {
        const char* What;
        TPicture Source;
        TTexelRect Rect; // rows from the bottom, as stored
        double StretchX;
        std::int32_t Side;
        std::vector<std::uint32_t> Icon; // rows top first
    };
    const TPicture four = Picture({{Red, Green}, {Blue, White}});
    const std::vector<TCase> cases = {
        {"same size: the top row first, channels in ARGB", four, {0, 0, 2, 2}, 1.0, 2, {Red, Green, Blue, White}},
        {"four texels into one", Picture({{Red, Red}, {Red, Red}}), {0, 0, 2, 2}, 1.0, 1, {Red}},
        {"a half-transparent average keeps the opaque colour",
         Picture({{White, Clear}}), {0, 0, 2, 1}, 2.0, 1, {0x80FFFFFF}},
        {"averaged colours", Picture({{0xFF000000, 0xFFFFFFFF}}), {0, 0, 2, 1}, 0.5, 1, {0xFF808080}},
        {"a texel shared by four pixels gives each its covered share",
         Picture({{Clear, Clear, Clear}, {Clear, White, Clear}, {Clear, Clear, Clear}}), {0, 0, 3, 3}, 1.0, 2,
         {0x1CFFFFFF, 0x1CFFFFFF, 0x1CFFFFFF, 0x1CFFFFFF}},
        {"a narrow rectangle is centred between transparent columns", Picture({{Red}, {Blue}}), {0, 0, 1, 2}, 1.0,
         4, {Clear, Red, Red, Clear, Clear, Red, Red, Clear, Clear, Blue, Blue, Clear, Clear, Blue, Blue, Clear}},
        {"stretched across, it fills the square", Picture({{Red}, {Blue}}), {0, 0, 1, 2}, 2.0, 2,
         {Red, Red, Blue, Blue}},
        {"a wide rectangle is centred between transparent rows", Picture({{Red, Green, Blue, White}}),
         {0, 0, 4, 1}, 1.0, 4,
         {Clear, Clear, Clear, Clear, Red, Green, Blue, White, Clear, Clear, Clear, Clear, Clear, Clear, Clear,
          Clear}},
        {"only the rectangle: the lower-right texel alone", four, {1, 0, 2, 1}, 1.0, 1, {White}},
        {"only the rectangle: the upper-left texel alone", four, {0, 1, 1, 2}, 1.0, 1, {Red}},
        {"a rectangle beyond the picture is cut to it", four, {1, 1, 9, 9}, 1.0, 1, {Green}},
        {"an empty rectangle gives a transparent square", four, {1, 1, 1, 2}, 1.0, 2, {Clear, Clear, Clear, Clear}},
        {"no side, no pixels", four, {0, 0, 2, 2}, 1.0, 0, {}},
    };
    for (const TCase& c : cases) {
        const TIconImage icon =
            ScaleToIcon(c.Source.Bytes.data(), c.Source.Width, c.Source.Height, c.Rect, c.StretchX, c.Side);
        EXPECT_EQ(icon.Side, c.Side) << c.What;
        ASSERT_EQ(icon.Pixels.size(), c.Icon.size()) << c.What;
        for (std::size_t i = 0; i < c.Icon.size(); ++i)
            EXPECT_EQ(icon.Pixels[i], c.Icon[i]) << c.What << ", pixel " << i << std::hex << ": " << icon.Pixels[i]
                                                 << " instead of " << c.Icon[i];
    }
}

TEST(WindowIconItems, EachSideAsWidthHeightAndPixelsFromAnyPictureSize)
{
    // A sun picture of a fifth of the design's size, opaque red everywhere.
    TTexture sun;
    sun.Width = 256;
    sun.Height = 256;
    sun.Pixels.SetLength(std::size_t{256} * 256 * 4);
    for (std::size_t i = 0; i < sun.Pixels.Length(); i += 4) {
        sun.Pixels[i + 2] = 0xFF;
        sun.Pixels[i + 3] = 0xFF;
    }
    const std::vector<unsigned long> items = WindowIconItems(sun);
    std::size_t at = 0;
    for (const std::int32_t side : {16, 32, 48, 64}) {
        ASSERT_LE(at + 2, items.size()) << side;
        EXPECT_EQ(items[at], static_cast<unsigned long>(side));
        EXPECT_EQ(items[at + 1], static_cast<unsigned long>(side));
        at += 2;
        ASSERT_LE(at + static_cast<std::size_t>(side * side), items.size()) << side;
        // The star's rectangle is shown wider than tall: full width, transparent
        // rows above and below, red in between.
        const auto pixel = [&](int x, int y) { return items[at + static_cast<std::size_t>(y * side + x)]; };
        EXPECT_EQ(pixel(0, side / 2), Red) << side;
        EXPECT_EQ(pixel(side - 1, side / 2), Red) << side;
        EXPECT_EQ(pixel(side / 2, 0), Clear) << side;
        EXPECT_EQ(pixel(side / 2, side - 1), Clear) << side;
        at += static_cast<std::size_t>(side * side);
    }
    EXPECT_EQ(at, items.size());

    TTexture cut = sun;
    cut.Height = 257; // the bytes of one row are missing
    EXPECT_TRUE(WindowIconItems(cut).empty());
    EXPECT_TRUE(WindowIconItems(TTexture{}).empty());
}
