// Tests of the font atlas logic that needs neither GL nor a real font: the colour
// table, the atlas side, the cell layout, the glyph copy with its clipping, and
// the FreeType failures that end the generation before anything is uploaded.
#include "uFont.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The texel of a packed colour, in atlas byte order.
std::vector<std::uint8_t> Texel(const TUInt8DynArray& pixels, std::int32_t side, std::int64_t x, std::int64_t y)
{
    const std::size_t at = static_cast<std::size_t>((y * side + x) * 4);
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// An atlas of the given side with every array sized, as the generator prepares it.
TTextureAtlas EmptyAtlas(std::int32_t side)
{
    TTextureAtlas atlas;
    atlas.Width = atlas.Height = side;
    atlas.Pixels.SetLength(static_cast<std::size_t>(side) * side * 4);
    atlas.Glyphs.SetLength(AtlasGlyphCount);
    return atlas;
}

TUInt32DynArray ColorTable()
{
    TUInt32DynArray table;
    testing::internal::CaptureStdout();
    GenerateGLColorTable(table, LogLine);
    testing::internal::GetCapturedStdout();
    return table;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(ColorTable, CoverageBecomesVioletWithRedCappedAt180)
{
    struct Case {
        std::uint8_t Coverage;
        std::vector<std::uint8_t> Rgba;
    };
    const std::vector<Case> cases = {
        {0, {0, 0, 0, 0}},          {100, {100, 0, 100, 100}}, {180, {180, 0, 180, 180}},
        {181, {180, 0, 181, 181}},  {200, {180, 0, 200, 200}}, {255, {180, 0, 255, 255}},
    };
    const TUInt32DynArray table = ColorTable();
    ASSERT_EQ(table.Length(), 256u);
    for (const Case& c : cases) {
        const std::uint32_t packed = table[c.Coverage];
        EXPECT_EQ(packed, CoverageColor(c.Coverage));
        const std::vector<std::uint8_t> rgba = {static_cast<std::uint8_t>(packed >> 24),
                                                static_cast<std::uint8_t>(packed >> 16),
                                                static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
        EXPECT_EQ(rgba, c.Rgba) << "coverage " << int(c.Coverage);
    }
}

TEST(ColorTable, LogsOneLineAndResizesAnyTable)
{
    TUInt32DynArray table(3);
    testing::internal::CaptureStdout();
    GenerateGLColorTable(table, LogLine);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[uFont] GenerateGLColorTable: Generated 256 colors\n");
    EXPECT_EQ(table.Length(), 256u);
}

TEST(AtlasSide, SmallestPowerOfTwoHoldingSixteenCells)
{
    struct Case {
        std::int32_t LineHeight;
        std::int32_t Side;
    };
    const std::vector<Case> cases = {
        {30, 512},   // 16 x 31 = 496
        {31, 512},   // 16 x 32 = 512: equal is not doubled again
        {32, 1024},  // 528
        {0, 16},     // a single-pixel cell
        {334, 8192}, // our font at 180 pt: 5360
        {511, 8192}, // exactly 8192
        {512, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtlasSide(c.LineHeight), c.Side) << "line height " << c.LineHeight;
    EXPECT_EQ(AtlasCellHeight(334), 335);
}

TEST(AtlasSide, ASideBeyond32BitsIsAFontError)
{
    EXPECT_THROW(AtlasSide(200'000'000), EFontError);
}

TEST(PlaceGlyph, MovesToTheNextRowWhenTheImageWouldReachTheRightEdge)
{
    struct Case {
        std::int64_t PenX;
        std::int32_t Width;
        std::int64_t X, Y;
    };
    // A 64-wide atlas with cells 10 high, the pen on the second row (y 10).
    const std::vector<Case> cases = {
        {0, 10, 0, 10},  {50, 13, 50, 10}, // ends one texel short of the edge
        {50, 14, 0, 20},                   // ends exactly at the edge: next row
        {50, 20, 0, 20}, {63, 0, 63, 10},  // an empty image left of the edge stays
        {64, 0, 0, 20},                    // the pen itself at the edge
    };
    for (const Case& c : cases) {
        const TAtlasPen pen = PlaceGlyph({c.PenX, 10}, c.Width, 64, 10);
        EXPECT_EQ(pen.X, c.X) << "pen " << c.PenX << " width " << c.Width;
        EXPECT_EQ(pen.Y, c.Y) << "pen " << c.PenX << " width " << c.Width;
    }
}

TEST(GlyphRecord, TextureCoordinatesAreTexelsOverTheSideAndMetricsPassThrough)
{
    TGlyphBitmap bitmap;
    bitmap.Width = 16;
    bitmap.Rows = 32;
    bitmap.Left = -3;
    bitmap.Top = 25;
    bitmap.AdvanceX = 20 * 64 + 63; // the fraction is dropped
    const TGlyphInfo g = GlyphRecord({64, 128}, bitmap, 256);
    EXPECT_EQ(g.TexLeft, 0.25L);
    EXPECT_EQ(g.TexRight, 80.0L / 256.0L);
    EXPECT_EQ(g.TexTop, 0.5L);
    EXPECT_EQ(g.TexBottom, 160.0L / 256.0L);
    EXPECT_EQ(g.Width, 16);
    EXPECT_EQ(g.Height, 32);
    EXPECT_EQ(g.BearingX, -3);
    EXPECT_EQ(g.BearingY, 25);
    EXPECT_EQ(g.Advance, 20);
}

TEST(GlyphRecord, AClippedImageKeepsItsRecordInsideTheAtlas)
{
    TGlyphBitmap bitmap;
    bitmap.Width = 4;
    bitmap.Rows = 6;
    bitmap.Top = 6;
    const TGlyphInfo g = GlyphRecord({2, 12}, bitmap, 16); // rows 12..17 of 16
    EXPECT_EQ(g.Height, 4);
    EXPECT_EQ(g.TexBottom, 1.0L);
    EXPECT_EQ(g.BearingY, 6); // the top row stays where it was
    const TGlyphInfo outside = GlyphRecord({0, 20}, bitmap, 16);
    EXPECT_EQ(outside.Height, 0);
    EXPECT_EQ(outside.TexTop, 1.0L);
    EXPECT_EQ(outside.TexBottom, 1.0L);
}

TEST(CopyGlyphImage, WritesColoursRowByRowHonouringThePitch)
{
    const TUInt32DynArray colors = ColorTable();
    // 2 x 2 coverage with a padded pitch of 3; the padding must never be read.
    const std::uint8_t down[] = {255, 100, 77, 0, 200, 77};
    // The same image stored bottom-up, as a negative pitch says.
    const std::uint8_t up[] = {0, 200, 77, 255, 100, 77};
    struct Case {
        const char* Name;
        const std::uint8_t* Buffer;
        std::int32_t Pitch;
    };
    for (const Case& c : {Case{"top-down", down, 3}, Case{"bottom-up", up, -3}}) {
        TTextureAtlas atlas = EmptyAtlas(4);
        TGlyphBitmap bitmap;
        bitmap.Buffer = c.Buffer;
        bitmap.Width = 2;
        bitmap.Rows = 2;
        bitmap.Pitch = c.Pitch;
        EXPECT_TRUE(CopyGlyphImage(atlas.Pixels, 4, {1, 2}, bitmap, colors)) << c.Name;
        EXPECT_EQ(Texel(atlas.Pixels, 4, 1, 2), (std::vector<std::uint8_t>{180, 0, 255, 255})) << c.Name;
        EXPECT_EQ(Texel(atlas.Pixels, 4, 2, 2), (std::vector<std::uint8_t>{100, 0, 100, 100})) << c.Name;
        EXPECT_EQ(Texel(atlas.Pixels, 4, 1, 3), (std::vector<std::uint8_t>{0, 0, 0, 0})) << c.Name;
        EXPECT_EQ(Texel(atlas.Pixels, 4, 2, 3), (std::vector<std::uint8_t>{180, 0, 200, 200})) << c.Name;
        // Nothing around the image is touched.
        EXPECT_EQ(Texel(atlas.Pixels, 4, 0, 2), (std::vector<std::uint8_t>{0, 0, 0, 0})) << c.Name;
        EXPECT_EQ(Texel(atlas.Pixels, 4, 3, 2), (std::vector<std::uint8_t>{0, 0, 0, 0})) << c.Name;
    }
}

TEST(CopyGlyphImage, AnImagePastTheLastRowOrRightEdgeIsClipped)
{
    const TUInt32DynArray colors = ColorTable();
    const std::vector<std::uint8_t> full(std::size_t{6} * 6, 255);
    TGlyphBitmap bitmap;
    bitmap.Buffer = full.data();
    bitmap.Width = 6;
    bitmap.Rows = 6;
    bitmap.Pitch = 6;
    // Exactly sized texels: a write past them is caught by AddressSanitizer, and
    // the counts below show that only the part inside was written.
    TTextureAtlas atlas = EmptyAtlas(4);
    EXPECT_FALSE(CopyGlyphImage(atlas.Pixels, 4, {2, 1}, bitmap, colors));
    int written = 0;
    for (std::int64_t y = 0; y < 4; ++y)
        for (std::int64_t x = 0; x < 4; ++x)
            written += Texel(atlas.Pixels, 4, x, y)[3] == 255;
    EXPECT_EQ(written, 2 * 3); // columns 2..3, rows 1..3
    EXPECT_FALSE(CopyGlyphImage(atlas.Pixels, 4, {0, 9}, bitmap, colors)); // wholly below
}

TEST(RasterizeGlyphs, LaysOutCellsSkipsUnloadableCodesAndWarnsOnceForAClippedImage)
{
    const TUInt32DynArray colors = ColorTable();
    // Every code renders a 3 x 5 image except 1 (cannot be loaded) and 255 (too tall).
    const std::vector<std::uint8_t> small(std::size_t{3} * 5, 255);
    const std::vector<std::uint8_t> tall(std::size_t{3} * 400, 255);
    const TGlyphSource source = [&](std::uint32_t code, TGlyphBitmap& bitmap) {
        if (code == 1)
            return false;
        bitmap.Buffer = code == 255 ? tall.data() : small.data();
        bitmap.Width = 3;
        bitmap.Rows = code == 255 ? 400 : 5;
        bitmap.Pitch = 3;
        bitmap.Left = 1;
        bitmap.Top = 5;
        bitmap.AdvanceX = std::int64_t{4} * 64;
        return true;
    };
    // Side 64, cells 6 high: 16 images of 3 + 1 texels per row. Code 1 takes no
    // room, so code k > 1 is image k - 1: row (k - 1) / 16 at y 6 x row.
    TTextureAtlas atlas = EmptyAtlas(64);
    testing::internal::CaptureStdout();
    const std::int64_t usedRows = RasterizeGlyphs(atlas, 6, colors, source, LogLine);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(usedRows, 64) << "images reach the last row";

    const TGlyphInfo& empty = atlas.Glyphs[1];
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.Advance, 0);
    EXPECT_EQ(empty.TexRight, 0.0L);
    EXPECT_EQ(atlas.Glyphs[0].TexLeft, 0.0L);
    EXPECT_EQ(atlas.Glyphs[0].TexTop, 0.0L);
    EXPECT_EQ(atlas.Glyphs[2].TexLeft, 4.0L / 64.0L) << "code 1 must not take a cell";
    EXPECT_EQ(atlas.Glyphs[16].TexLeft, 60.0L / 64.0L); // ends at 63, one short of the edge
    EXPECT_EQ(atlas.Glyphs[17].TexLeft, 0.0L);
    EXPECT_EQ(atlas.Glyphs[17].TexTop, 6.0L / 64.0L);
    EXPECT_EQ(atlas.Glyphs[65].Advance, 4);

    // Row 10 (codes 161..176) starts at y 60 and keeps 4 of its 5 rows; the rows
    // after it start at y 66 and are clipped to nothing.
    EXPECT_EQ(atlas.Glyphs[170].TexTop * 64, 60.0L);
    EXPECT_EQ(atlas.Glyphs[170].Height, 4);
    EXPECT_EQ(atlas.Glyphs[255].Height, 0);
    EXPECT_NE(log.find("[uFont] WARNING: character 1 cannot be loaded"), std::string::npos) << log;
    EXPECT_EQ(atlas.Glyphs[160].Height, 5);
    EXPECT_NE(log.find("[uFont] WARNING: the image of character 161 does not fit into the atlas and is clipped\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[uFont] WARNING: the image of character 255 "), std::string::npos) << log;
    // One warning line per clipped character.
    std::size_t warnings = 0;
    for (std::size_t at = log.find("does not fit"); at != std::string::npos; at = log.find("does not fit", at + 1))
        ++warnings;
    const std::size_t clipped = 255 - 161 + 1;
    EXPECT_EQ(warnings, clipped);
}

// The rows from the top down to the lowest image texel: what the GL texture must hold.
TEST(RasterizeGlyphs, ReturnsTheRowsDownToTheLowestImage)
{
    const TUInt32DynArray colors = ColorTable();
    const std::vector<std::uint8_t> coverage(std::size_t{3} * 5, 255);
    struct Case {
        const char* Name;
        std::uint32_t Images;  // codes below this render a 3 x 5 image
        std::uint32_t Loaded;  // codes below this load at all; the rest cannot
        std::int64_t UsedRows;
    };
    const std::vector<Case> cases = {
        {"nothing loads", 0, 0, 0},
        {"only images without area", 0, 256, 0},
        {"one row of images", 16, 256, 5},
        {"a second row begun", 17, 256, 6 + 5},
        {"an unloadable code takes no room", 17, 16, 5},
    };
    for (const Case& c : cases) {
        const TGlyphSource source = [&](std::uint32_t code, TGlyphBitmap& bitmap) {
            if (code >= c.Loaded)
                return false;
            if (code < c.Images) {
                bitmap.Buffer = coverage.data();
                bitmap.Width = 3;
                bitmap.Rows = 5;
                bitmap.Pitch = 3;
            }
            return true;
        };
        TTextureAtlas atlas = EmptyAtlas(64);
        testing::internal::CaptureStdout();
        const std::int64_t usedRows = RasterizeGlyphs(atlas, 6, colors, source, LogLine);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(usedRows, c.UsedRows) << c.Name;
    }
}

// One transparent row below the glyph images: clamping to the texture's edge
// then reads transparent black wherever a texture of the whole atlas would.
TEST(AtlasTextureHeight, TheUsedRowsAndOneTransparentRowWithinTheAtlas)
{
    struct Case {
        std::int32_t AtlasHeight;
        std::int64_t UsedRows;
        std::int32_t Height;
    };
    const std::vector<Case> cases = {
        {8192, 1059, 1060}, {8192, 1024, 1025}, {8192, 8191, 8192}, // the last row is the transparent one
        {8192, 8192, 8192}, {8192, 9000, 8192},                     // images reach the last row: all of it
        {8192, 1, 2},       {8192, 0, 1},       {8192, -5, 1},      // nothing drawn: one row
        {512, 300, 301},    {1, 0, 1},          {1, 1, 1},          {0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtlasTextureHeight(c.AtlasHeight, c.UsedRows), c.Height)
            << c.AtlasHeight << " rows, " << c.UsedRows << " used";
}

// The text layers address the rectangle texture in texels: the record's
// coordinates times the atlas's side, whatever part of the atlas the texture holds.
TEST(GlyphTexCoords, TheRecordsCoordinatesInTexels)
{
    struct Case {
        std::int32_t Side;
        long double Left, Right, Top, Bottom;
        std::int32_t TextureHeight;
        float TexelLeft, TexelRight, TexelTop, TexelBottom;
    };
    const std::vector<Case> cases = {
        {8192, 100.0L / 8192, 212.0L / 8192, 831.0L / 8192, 995.0L / 8192, 1060, 100, 212, 831, 995},
        {8192, 100.0L / 8192, 212.0L / 8192, 831.0L / 8192, 995.0L / 8192, 0, 100, 212, 831, 995},
        {8192, 0.0L, 8191.0L / 8192, 8191.0L / 8192, 1.0L, 8192, 0, 8191, 8191, 8192}, // the far edges
        {64, 0.125L, 0.25L, 0.5L, 0.75L, 49, 8, 16, 32, 48},
        {64, 0.0L, 0.0L, 0.0L, 0.0L, 1, 0, 0, 0, 0}, // an empty record
    };
    for (const Case& c : cases) {
        TTextureAtlas atlas;
        atlas.Width = atlas.Height = c.Side;
        atlas.TextureHeight = c.TextureHeight;
        TGlyphInfo g{};
        g.TexLeft = c.Left;
        g.TexRight = c.Right;
        g.TexTop = c.Top;
        g.TexBottom = c.Bottom;
        const TGlyphTexCoords tex = GlyphTexCoords(atlas, g);
        EXPECT_EQ(tex.Left, c.TexelLeft) << c.Side << " " << c.TexelLeft;
        EXPECT_EQ(tex.Right, c.TexelRight) << c.Side << " " << c.TexelLeft;
        EXPECT_EQ(tex.Top, c.TexelTop) << c.Side << " " << c.TexelLeft;
        EXPECT_EQ(tex.Bottom, c.TexelBottom) << c.Side << " " << c.TexelLeft;
        // Exactly the side times what a texture of the whole atlas is given.
        EXPECT_EQ(tex.Top, static_cast<float>(g.TexTop) * static_cast<float>(c.Side));
        EXPECT_EQ(tex.Right, static_cast<float>(g.TexRight) * static_cast<float>(c.Side));
        // A two-dimensional texture of the whole atlas takes the records' own.
        atlas.Rectangle = false;
        atlas.TextureHeight = c.Side;
        const TGlyphTexCoords flat = GlyphTexCoords(atlas, g);
        EXPECT_EQ(flat.Left, static_cast<float>(c.Left));
        EXPECT_EQ(flat.Right, static_cast<float>(c.Right));
        EXPECT_EQ(flat.Top, static_cast<float>(c.Top));
        EXPECT_EQ(flat.Bottom, static_cast<float>(c.Bottom));
    }
}

// A two-dimensional texture of only the top rows (WebGL's) stretches t by the
// heights' ratio, a power of two: a glyph's rows land on the very texels they
// have in the whole atlas, and s is the record's own.
TEST(GlyphTexCoords, ATextureOfTheTopRowsStretchesTByTheHeightsRatio)
{
    struct Case {
        std::int32_t Side, TextureHeight;
        long double Left, Top, Bottom;
        float Top2D, Bottom2D;
    };
    const std::vector<Case> cases = {
        {8192, 2048, 100.0L / 8192, 831.0L / 8192, 995.0L / 8192, 831.0f / 2048, 995.0f / 2048},
        {8192, 8192, 100.0L / 8192, 831.0L / 8192, 995.0L / 8192, 831.0f / 8192, 995.0f / 8192},
        {64, 16, 0.5L, 0.0L, 15.0L / 64, 0.0f, 15.0f / 16},
    };
    for (const Case& c : cases) {
        TTextureAtlas atlas;
        atlas.Width = atlas.Height = c.Side;
        atlas.TextureHeight = c.TextureHeight;
        atlas.Rectangle = false;
        TGlyphInfo g{};
        g.TexLeft = c.Left;
        g.TexTop = c.Top;
        g.TexBottom = c.Bottom;
        const TGlyphTexCoords tex = GlyphTexCoords(atlas, g);
        EXPECT_EQ(tex.Left, static_cast<float>(c.Left)) << c.TextureHeight;
        EXPECT_EQ(tex.Top, c.Top2D) << c.TextureHeight;
        EXPECT_EQ(tex.Bottom, c.Bottom2D) << c.TextureHeight;
        EXPECT_EQ(tex.Bottom * static_cast<float>(c.TextureHeight), static_cast<float>(c.Bottom * c.Side));
    }
}

// The top rows' texture is a power of two high and holds the used rows and the
// transparent one below them, never more than the atlas.
TEST(AtlasTopRowsHeight, ThePowerOfTwoThatHoldsTheUsedRowsAndOneMore)
{
    struct Case {
        std::int32_t AtlasHeight;
        std::int64_t UsedRows;
        std::int32_t Expected;
    };
    const std::vector<Case> cases = {
        {8192, 2010, 2048}, {8192, 2047, 2048}, {8192, 2048, 4096}, {8192, 0, 1},
        {8192, 8191, 8192}, {8192, 8192, 8192}, {64, 31, 32},       {1, 5, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtlasTopRowsHeight(c.AtlasHeight, c.UsedRows), c.Expected) << c.AtlasHeight << " " << c.UsedRows;
}

// FreeType refusals: each ends the generation with EFontError naming the step,
// before anything is uploaded, and leaves no temporary file behind.
TEST(GenerateTextureAtlasBMP, AFileThatIsNoFontIsAFontErrorAndTheTemporaryFileGoes)
{
    TTempDir dir;
    const std::string garbage = dir.Path + "garbage.bin";
    std::ofstream(garbage) << "this is not a TrueType font at all";
    TResource resource = ResourceFromFile("FONT", garbage);
    testing::internal::CaptureStdout();
    try {
        GenerateTextureAtlasBMP(resource, 180, TLoadingContext(LogLine, dir.Path));
        testing::internal::GetCapturedStdout();
        FAIL() << "no error";
    } catch (const EFontError& e) {
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string(e.what()).find("cannot open the font file"), std::string::npos) << e.what();
        EXPECT_EQ(log, "[uFont] GenerateTextureAtlasBMP: Generating Font Atlas\n"
                       "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: " +
                           dir.Path + TempFontFileName + "\n");
    }
    EXPECT_FALSE(Exists(dir.Path + TempFontFileName));
}

TEST(GenerateTextureAtlasBMP, ASizeFreeTypeRefusesIsAFontErrorAndTheTemporaryFileGoes)
{
    TTempDir dir;
    TResource resource = ResourceFromFile("FONT", MORVEL_SOURCE_DIR "/assets/ComicNeue-Regular.ttf");
    testing::internal::CaptureStdout();
    try {
        GenerateTextureAtlasBMP(resource, 1'000'000, TLoadingContext(LogLine, dir.Path));
        testing::internal::GetCapturedStdout();
        FAIL() << "no error";
    } catch (const EFontError& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string(e.what()).find("cannot set the character size 1000000"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Exists(dir.Path + TempFontFileName));
}

TEST(GenerateTextureAtlasBMP, ADirectoryThatCannotHoldTheFileIsACreateError)
{
    TResource resource = ResourceFromFile("FONT", MORVEL_SOURCE_DIR "/assets/ComicNeue-Regular.ttf");
    testing::internal::CaptureStdout();
    EXPECT_THROW(GenerateTextureAtlasBMP(resource, 180, TLoadingContext(LogLine, "/nonexistent-morvel-dir/")), EFCreateError);
    testing::internal::GetCapturedStdout();
}
