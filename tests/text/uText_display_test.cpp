// Display tests of the font atlas and the text renderers: the atlas of our font
// checked against FreeType's own rendering of the same face and size, the
// temporary font file, the upload, and the pixels the scroller and the character
// renderer put on screen. Needs an X server with GLX (the headless harness).
#include "uCharacter.h"
#include "uFont.h"
#include "uGLX.h"
#include "uScroller.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the greeting of the scene these scrollers belong to has scrolled off.
bool ScrollFinished = false;

const std::string FontPath = MORVEL_SOURCE_DIR "/assets/ComicNeue-Regular.ttf";

bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The atlas of our font at the demo's size, generated once: it takes 256 MiB.
struct TSharedAtlas {
    TTextureAtlas Atlas;
    std::string Log;
    std::string Directory;
    GLint BoundAfter = 0;
    GLenum ErrorAfter = GL_NO_ERROR;
};

const TSharedAtlas& OurAtlas()
{
    static TSharedAtlas* shared = nullptr;
    if (!shared) {
        SharedDisplay();
        shared = new TSharedAtlas();
        TTempDir dir;
        TResource font = ResourceFromFile("FONT", FontPath);
        testing::internal::CaptureStdout();
        shared->Atlas = GenerateTextureAtlasBMP(font, 180, TLoadingContext(LogLine, dir.Path));
        shared->Log = testing::internal::GetCapturedStdout();
        shared->Directory = dir.Path;
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &shared->BoundAfter);
        shared->ErrorAfter = glGetError();
        std::cout << "atlas of our font at 180 pt: " << shared->Atlas.Width << "x" << shared->Atlas.Height << "\n";
    }
    return *shared;
}

// The same face at the same size, straight from FreeType opening the font file
// by its name, to compare against.
class ReferenceFace {
public:
    explicit ReferenceFace(std::int32_t size = 180)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) == 0)
            Library.reset(library);
        FT_Face face = nullptr;
        if (Library && FT_New_Face(Library.get(), FontPath.c_str(), 0, &face) == 0)
            Face.reset(face);
        if (Face)
            FT_Set_Char_Size(Face.get(), 0, FT_F26Dot6{size} * 64, 96, 96);
    }
    FT_Face Get() const { return Face.get(); }
    // Renders a character as the generator does; null when FreeType refuses.
    FT_GlyphSlot Load(FT_ULong code) const
    {
        return FT_Load_Char(Face.get(), code, FontLoadFlags) == 0 ? Face->glyph : nullptr;
    }
    std::int32_t CellHeight() const { return static_cast<std::int32_t>(Face->size->metrics.height >> 6) + 1; }

private:
    struct LibraryDeleter {
        void operator()(FT_Library l) const { FT_Done_FreeType(l); }
    };
    struct FaceDeleter {
        void operator()(FT_Face f) const { FT_Done_Face(f); }
    };
    std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter> Library;
    std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter> Face;
};

// The atlas's texels and glyph records as laid out from the reference face,
// which FreeType opened by the font file's name.
TTextureAtlas ReferenceAtlas(std::int32_t size)
{
    const ReferenceFace face(size);
    TTextureAtlas atlas;
    if (!face.Get())
        return atlas;
    atlas.Width = atlas.Height = AtlasSide(face.CellHeight() - 1);
    atlas.Pixels.SetLength(static_cast<std::size_t>(atlas.Width) * static_cast<std::size_t>(atlas.Width) * 4);
    atlas.Glyphs.SetLength(AtlasGlyphCount);
    TUInt32DynArray colors;
    testing::internal::CaptureStdout();
    GenerateGLColorTable(colors, LogLine);
    RasterizeGlyphs(atlas, face.CellHeight(), colors, [&face](std::uint32_t code, TGlyphBitmap& bitmap) {
        const FT_GlyphSlot slot = face.Load(code);
        if (!slot)
            return false;
        bitmap = {slot->bitmap.buffer, static_cast<std::int32_t>(slot->bitmap.rows),
                  static_cast<std::int32_t>(slot->bitmap.width), slot->bitmap.pitch, slot->bitmap_left,
                  slot->bitmap_top, slot->advance.x};
        return true;
    }, LogLine);
    testing::internal::GetCapturedStdout();
    return atlas;
}

// Expects two atlases of the same side to hold the same texels and glyph records.
void ExpectSameAtlas(const TTextureAtlas& got, const TTextureAtlas& want)
{
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Pixels.Length(), want.Pixels.Length());
    ASSERT_EQ(got.Glyphs.Length(), want.Glyphs.Length());
    EXPECT_EQ(std::memcmp(got.Pixels.Data(), want.Pixels.Data(), got.Pixels.Length()), 0) << "texels differ";
    std::size_t lit = 0;
    for (std::size_t i = 0; i < want.Pixels.Length(); i += 4)
        lit += want.Pixels[i + 3] != 0;
    EXPECT_GT(lit, 0u) << "an empty atlas shows nothing";
    for (std::size_t k = 0; k < want.Glyphs.Length(); ++k) {
        const TGlyphInfo& a = got.Glyphs[k];
        const TGlyphInfo& b = want.Glyphs[k];
        EXPECT_TRUE(a.TexLeft == b.TexLeft && a.TexRight == b.TexRight && a.TexTop == b.TexTop &&
                    a.TexBottom == b.TexBottom && a.Width == b.Width && a.Height == b.Height &&
                    a.BearingX == b.BearingX && a.BearingY == b.BearingY && a.Advance == b.Advance)
            << "the record of character " << k << " differs";
    }
}

// The texel of the atlas at column x, row y (row 0 is t = 0).
std::vector<int> AtlasTexel(const TTextureAtlas& atlas, std::int64_t x, std::int64_t y)
{
    const std::size_t at = static_cast<std::size_t>((y * atlas.Width + x) * 4);
    return {atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]};
}

// The coverage of a texel's neighbourhood within two texels: 255 when all are
// fully covered, 0 when all are empty, -1 when mixed (an edge: sampling there
// could land on either side, so such texels are not checked).
int Neighbourhood(const TTextureAtlas& atlas, std::int64_t x, std::int64_t y)
{
    const int alpha = AtlasTexel(atlas, x, y)[3];
    if (alpha != 0 && alpha != 255)
        return -1;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (AtlasTexel(atlas, x + dx, y + dy)[3] != alpha)
                return -1;
    return alpha;
}

// Prepares a frame as the controller does before the renderers draw.
void BeginFrame()
{
    TMrvlDisplay& d = SharedDisplay();
    d.RefreshSize();
    glViewport(0, 0, d.Width, d.Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glClear(0x4100);
}

// The back buffer's pixel under a point of the virtual screen.
std::vector<int> PixelAt(double vx, double vy)
{
    TMrvlDisplay& d = SharedDisplay();
    const int x = static_cast<int>(std::floor(vx * d.Width / ScreenWidth));
    const int y = static_cast<int>(std::floor(vy * d.Height / ScreenHeight));
    unsigned char px[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

// Compares the drawn image of a glyph with the atlas, texel by texel (every
// third in both directions): fully covered texels must show the violet at the
// given alpha, empty ones black. place maps a point of the unscaled image (in
// virtual-screen units) to where it is drawn.
template <typename Place>
void ExpectGlyphDrawn(const TTextureAtlas& atlas, const TGlyphInfo& g, double x0, double y0, double alpha,
                      Place place, const std::string& what)
{
    const std::int64_t left = std::llround(static_cast<double>(g.TexLeft * atlas.Width));
    const std::int64_t top = std::llround(static_cast<double>(g.TexTop * atlas.Height));
    int solid = 0, empty = 0, wrong = 0;
    for (int r = 2; r + 2 < g.Height; r += 3) {
        for (int c = 2; c + 2 < g.Width; c += 3) {
            const int kind = Neighbourhood(atlas, left + c, top + r);
            if (kind < 0)
                continue;
            // Row r counts from the image's top, which is drawn at y0 + Height.
            const auto [sx, sy] = place(x0 + c + 0.5, y0 + g.Height - r - 0.5);
            const std::vector<int> rgb = PixelAt(sx, sy);
            const bool violet = std::abs(rgb[0] - 180 * alpha) <= 2 && rgb[1] == 0 && std::abs(rgb[2] - 255 * alpha) <= 2;
            const bool black = rgb == std::vector<int>{0, 0, 0};
            if (kind == 255) {
                ++solid;
                wrong += !violet;
            } else {
                ++empty;
                wrong += !black;
            }
        }
    }
    EXPECT_GT(solid, 20) << what;
    EXPECT_GT(empty, 20) << what;
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " of " << solid + empty << " texels drawn wrongly";
}

void ExpectStateRestored()
{
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    GLfloat m[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << "projection element " << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame of text drawn from the given atlas: the scroller with capitals, digits
// and Latin-1 letters, and a digit grown and half faded; the whole back buffer.
std::vector<std::uint8_t> TextFrameFrom(const TTextureAtlas& atlas)
{
    TScrollerRenderer scroller(0, "Gr\xFC\xDF""e, M\xF6rvel! 0123456789 Wq", 1, atlas, ScrollFinished);
    scroller.Position = 40;
    TRandom generator;
    TCharacterRenderer character(0, "5", atlas, generator);
    character.PosX = 800;
    character.PosY = 600;
    for (int i = 0; i < 205; ++i)
        character.Update(0.125);
    BeginFrame();
    scroller.Draw();
    character.Draw();
    TMrvlDisplay& d = SharedDisplay();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, d.Width, d.Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

class TextRenderers : public testing::Test {
protected:
    void SetUp() override
    {
        ScrollFinished = false;
    }
    void TearDown() override
    {
        ScrollFinished = false;
    }
};

} // namespace

TEST(Atlas, OurFontGivesAn8192SquareAndTheLogInOrder)
{
    const TSharedAtlas& shared = OurAtlas();
    const TTextureAtlas& atlas = shared.Atlas;
    EXPECT_EQ(atlas.Width, 8192);
    EXPECT_EQ(atlas.Height, 8192);
    EXPECT_EQ(atlas.Pixels.Length(), 8192u * 8192u * 4u);
    EXPECT_EQ(atlas.Glyphs.Length(), 256u);
    const std::string prefix = "[uFont] GenerateTextureAtlasBMP: ";
    EXPECT_EQ(shared.Log, prefix + "Generating Font Atlas\n" +                                        //
                              prefix + "Creating temporary font file: " + shared.Directory + TempFontFileName + "\n" +
                              prefix + "Atlas-Texture dimensions: 8192x8192\n" +                       //
                              prefix + "Rendering Bitmap\n" +                                          //
                              "[uFont] GenerateGLColorTable: Generated 256 colors\n" +                 //
                              prefix + "Creating GL Texture\n");
}

// An atlas larger than the GL takes (a font with large but valid metrics makes
// one) is a font error naming it, not a greeting missing in silence.
TEST(Atlas, AnAtlasTheGLCannotHoldIsAFontErrorThatSaysSo)
{
    SharedDisplay();
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    TTextureAtlas atlas;
    atlas.Width = max * 2;
    atlas.Height = max * 2;
    // The GL refuses the size before it reads a texel: one row of them is enough.
    atlas.Pixels.SetLength(static_cast<std::size_t>(atlas.Width) * 4);
    for (const bool rectangle : {true, false}) {
        SCOPED_TRACE(rectangle ? "rectangle" : "two-dimensional");
        try {
            CreateAtlasTexture(atlas, 0, rectangle);
            ADD_FAILURE() << "no error";
        } catch (const EFontError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("[uFont] GenerateTextureAtlasBMP: the GL cannot make the atlas's "
                                                  "texture of " + std::to_string(max * 2) + "x",
                                                  0),
                      0u)
                << e.what();
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(Atlas, IsUploadedAsNearestClampedRGBAAndLeftBound)
{
    const TSharedAtlas& shared = OurAtlas();
    EXPECT_GT(shared.Atlas.TextureID, 0);
    EXPECT_EQ(shared.BoundAfter, shared.Atlas.TextureID);
    EXPECT_EQ(shared.ErrorAfter, static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(shared.Atlas.TextureID));
    GLint width = 0, height = 0, format = 0, mag = 0, min = 0, wrapS = 0, wrapT = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(width, 8192);
    EXPECT_EQ(height, shared.Atlas.TextureHeight);
    EXPECT_EQ(format, GL_RGBA);
    EXPECT_EQ(mag, GL_NEAREST);
    EXPECT_EQ(min, GL_NEAREST);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The GL texture holds the atlas's top rows only: every glyph image and exactly
// one transparent row below the lowest (clamping reads it for every row further
// down, which the whole atlas has transparent too), texel for texel as Pixels.
TEST(Atlas, TheTextureHoldsTheRowsWithImagesAndOneTransparentRowTexelForTexel)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    long long lowest = 0;
    for (std::size_t k = 0; k < atlas.Glyphs.Length(); ++k)
        lowest = std::max(lowest, std::llround(static_cast<double>(atlas.Glyphs[k].TexBottom * atlas.Height)));
    ASSERT_GT(lowest, 0);
    ASSERT_LT(lowest, atlas.Height);
    const std::int32_t rows = atlas.TextureHeight;
    EXPECT_EQ(rows, lowest + 1);

    const std::size_t rowBytes = static_cast<std::size_t>(atlas.Width) * 4;
    std::vector<std::uint8_t> texels(rowBytes * static_cast<std::size_t>(rows));
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(atlas.TextureID));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::size_t differ = 0, lit = 0, litInLastImageRow = 0, litInLastRow = 0;
    for (std::size_t i = 0; i < texels.size(); ++i) {
        differ += texels[i] != atlas.Pixels[i];
        lit += texels[i] != 0;
        litInLastImageRow += i / rowBytes == static_cast<std::size_t>(rows) - 2 && texels[i] != 0;
        litInLastRow += i / rowBytes == static_cast<std::size_t>(rows) - 1 && texels[i] != 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 0u);
    EXPECT_GT(litInLastImageRow, 0u) << "the row above the transparent one holds no image texel";
    EXPECT_EQ(litInLastRow, 0u);
}

TEST(Atlas, RecordsAndTexelsMatchFreeTypesRenderingOfTheSameFace)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    const ReferenceFace face;
    ASSERT_NE(face.Get(), nullptr);
    const std::int32_t cell = face.CellHeight();
    // Letters with ascenders, descenders, a negative bearing candidate, accents,
    // the blank (no image) and the control code 0 (the font's missing glyph).
    for (const unsigned code : {0u, 32u, 46u, 53u, 65u, 87u, 103u, 106u, 228u, 233u, 252u, 255u}) {
        SCOPED_TRACE("character " + std::to_string(code));
        const FT_GlyphSlot slot = face.Load(code);
        ASSERT_NE(slot, nullptr);
        const TGlyphInfo& g = atlas.Glyphs[code];
        EXPECT_EQ(g.Width, static_cast<std::int32_t>(slot->bitmap.width));
        EXPECT_EQ(g.Height, static_cast<std::int32_t>(slot->bitmap.rows));
        EXPECT_EQ(g.BearingX, slot->bitmap_left);
        EXPECT_EQ(g.BearingY, slot->bitmap_top);
        EXPECT_EQ(g.Advance, slot->advance.x >> 6);
        // Whole texels over the side, one cell row per line of images.
        const long double left = g.TexLeft * atlas.Width, top = g.TexTop * atlas.Height;
        EXPECT_EQ(left, std::floor(left));
        EXPECT_EQ(std::fmod(top, static_cast<long double>(cell)), 0.0L);
        EXPECT_EQ((g.TexRight - g.TexLeft) * atlas.Width, static_cast<long double>(g.Width));
        EXPECT_EQ((g.TexBottom - g.TexTop) * atlas.Height, static_cast<long double>(g.Height));
        EXPECT_LE(left + g.Width, atlas.Width - 1.0L);
        int mismatches = 0;
        for (int r = 0; r < g.Height; ++r)
            for (int c = 0; c < g.Width; ++c) {
                const std::uint32_t want = CoverageColor(slot->bitmap.buffer[r * slot->bitmap.pitch + c]);
                const std::vector<int> got = AtlasTexel(atlas, static_cast<std::int64_t>(left) + c,
                                                        static_cast<std::int64_t>(top) + r);
                mismatches += got != std::vector<int>{int(want >> 24), int((want >> 16) & 255),
                                                      int((want >> 8) & 255), int(want & 255)};
            }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_EQ(atlas.Glyphs[0].TexLeft, 0.0L);
    EXPECT_EQ(atlas.Glyphs[0].TexTop, 0.0L);
    EXPECT_EQ(atlas.Glyphs[32].Width, 0);
    EXPECT_EQ(atlas.Glyphs[32].TexLeft, atlas.Glyphs[32].TexRight);
    EXPECT_GT(atlas.Glyphs[32].Advance, 0);
}

TEST(Atlas, ImagesFollowEachOtherInRowsOfCellsByFreeTypesWidths)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    const ReferenceFace face;
    ASSERT_NE(face.Get(), nullptr);
    std::int64_t x = 0, y = 0;
    int rows = 1;
    for (unsigned code = 0; code < 256; ++code) {
        const FT_GlyphSlot slot = face.Load(code);
        ASSERT_NE(slot, nullptr) << code;
        const std::int64_t width = slot->bitmap.width;
        if (x + width >= atlas.Width) {
            x = 0;
            y += face.CellHeight();
            ++rows;
        }
        EXPECT_EQ(atlas.Glyphs[code].TexLeft * atlas.Width, static_cast<long double>(x)) << "character " << code;
        EXPECT_EQ(atlas.Glyphs[code].TexTop * atlas.Height, static_cast<long double>(y)) << "character " << code;
        x += width + 1;
    }
    EXPECT_GT(rows, 1) << "the layout never wrapped; the test would not see the row rule";
}

TEST(Atlas, CharactersTheFontLacksShowItsMissingGlyph)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    const ReferenceFace face;
    ASSERT_NE(face.Get(), nullptr);
    ASSERT_EQ(FT_Load_Glyph(face.Get(), 0, FontLoadFlags), 0);
    const FT_GlyphSlot missing = face.Get()->glyph;
    const std::int32_t width = static_cast<std::int32_t>(missing->bitmap.width);
    const std::int32_t rows = static_cast<std::int32_t>(missing->bitmap.rows);
    const std::int32_t advance = static_cast<std::int32_t>(missing->advance.x >> 6);
    int lacking = 0;
    for (unsigned code = 0; code < 256; ++code) {
        if (FT_Get_Char_Index(face.Get(), code) != 0)
            continue;
        ++lacking;
        const TGlyphInfo& g = atlas.Glyphs[code];
        EXPECT_EQ(g.Width, width) << "character " << code;
        EXPECT_EQ(g.Height, rows) << "character " << code;
        EXPECT_EQ(g.Advance, advance) << "character " << code;
    }
    EXPECT_GT(lacking, 0) << "the font maps every code; nothing was checked";
    EXPECT_GT(width, 0) << "the missing glyph should have a visible shape";
}

// FreeType reads the temporary font file through the descriptor it was created
// with: the atlas is the very one FreeType gives opening the font by its name,
// every texel and every record.
TEST(Atlas, ThroughTheFilesDescriptorItIsTheAtlasOfTheFontOpenedByName)
{
    ExpectSameAtlas(OurAtlas().Atlas, ReferenceAtlas(180));
}

// Whatever stands at the file's name once it is written is never read: not a
// file put in its place, and a name that is gone does not matter either.
TEST(Atlas, WhatComesToStandAtTheFontFilesNameIsNeverRead)
{
    SharedDisplay();
    const TTextureAtlas want = ReferenceAtlas(12);
    ASSERT_GT(want.Width, 0);
    const std::string font = ReadFile(FontPath);
    ASSERT_FALSE(font.empty());
    struct Case {
        const char* Name;
        bool Replace;
    };
    for (const Case& c : {Case{"another file at the name", true}, Case{"the name removed", false}}) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string path = dir.Path + TempFontFileName;
        std::ofstream(path, std::ios::binary) << font;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(unlink(path.c_str()), 0);
        if (c.Replace)
            std::ofstream(path, std::ios::binary) << "not a font at all, and far too short to be one";
        testing::internal::CaptureStdout();
        std::optional<TTextureAtlas> atlas;
        std::string error;
        int opened = 0;
        try {
            atlas = GenerateTextureAtlasFromFile(fd, path, 12, [&opened] { ++opened; }, LogLine);
        } catch (const std::exception& e) {
            error = e.what();
        }
        testing::internal::GetCapturedStdout();
        close(fd);
        ASSERT_TRUE(atlas) << error;
        EXPECT_EQ(opened, 1) << "the caller is told once that the face is open";
        ExpectSameAtlas(*atlas, want);
        GLuint name = static_cast<GLuint>(atlas->TextureID);
        glDeleteTextures(1, &name);
    }
}

// The temporary font file in the three situations it can meet beside the
// executable (a directory of the test's stands in for the executable's). A small
// size keeps these generations fast.
TEST(Atlas, TheTemporaryFontFileIsGoneAfterwardsAndAPlantedLinkIsNotFollowed)
{
    SharedDisplay();
    TTempDir beside;
    const std::string path = beside.Path + TempFontFileName;
    TTempDir outside;
    const std::string victim = outside.Path + "victim.txt";
    struct Case {
        const char* Name;
        bool PlantFile;
        bool PlantLink;
    };
    for (const Case& c : {Case{"nothing there", false, false}, Case{"an old file", true, false},
                          Case{"a link to someone's file", false, true}}) {
        SCOPED_TRACE(c.Name);
        unlink(path.c_str());
        std::ofstream(victim) << "precious";
        if (c.PlantFile)
            std::ofstream(path) << "left over from an earlier run";
        if (c.PlantLink) {
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        }
        TResource font = ResourceFromFile("FONT", FontPath);
        testing::internal::CaptureStdout();
        const TTextureAtlas atlas = GenerateTextureAtlasBMP(font, 12, TLoadingContext(LogLine, beside.Path));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("[uFont] GenerateTextureAtlasBMP: Creating temporary font file: " + path + "\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(atlas.Glyphs.Length(), 256u);
        EXPECT_GT(atlas.Width, 0);
        EXPECT_EQ(atlas.Width & (atlas.Width - 1), 0) << "a power of two";
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(ReadFile(victim), "precious");
        GLuint name = static_cast<GLuint>(atlas.TextureID);
        glDeleteTextures(1, &name);
    }
}

TEST_F(TextRenderers, TheScrollerDrawsItsGlyphsOnTheBaselineAtTheFramesPen)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    TScrollerRenderer scroller(0, "FF", 1, atlas, ScrollFinished);
    // 146 frames scrolled past (drawn off screen); the 147th draws at pen 700.
    for (int i = 0; i < 146; ++i)
        ASSERT_TRUE(scroller.NextFrame().has_value());
    ASSERT_EQ(scroller.Position, 700);
    BeginFrame();
    scroller.Draw();
    EXPECT_EQ(scroller.Position, 690);
    ExpectStateRestored();

    const TGlyphInfo& f = atlas.Glyphs['F'];
    const auto same = [](double x, double y) { return std::pair{x, y}; };
    for (const double pen : {700.0, 700.0 + f.Advance})
        ExpectGlyphDrawn(atlas, f, pen + f.BearingX, ScrollerBaseline - (f.Height - f.BearingY), 1.0, same,
                         "F at pen " + std::to_string(pen));
    // Left of the first image the frame stays black.
    EXPECT_EQ(PixelAt(700 + f.BearingX - 5, ScrollerBaseline + 10), (std::vector<int>{0, 0, 0}));
}

TEST_F(TextRenderers, TheCharacterRendererShowsItsDigitGrowingAndFading)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    const TGlyphInfo& five = atlas.Glyphs['5'];
    struct Case {
        int Updates; // of 0.125 s each
        double Elapsed;
        bool Shown;
    };
    const std::vector<Case> cases = {
        {200, 25.0, false}, // 25 s: nothing yet
        {201, 0.0, true},   // the first digit: scale 0.8, opaque
        {205, 0.5, true},   // scale 1.3, half transparent
        {211, 1.25, true},  // drawn, but faded out completely
    };
    TRandom generator;
    TCharacterRenderer character(0, "5", atlas, generator);
    character.PosX = 800;
    character.PosY = 600;
    const double x0 = 800.0 + five.BearingX, y0 = 600.0 - (five.Height - five.BearingY);
    const double cx = x0 + five.Width * 0.5, cy = y0 + five.Height * 0.5;
    int done = 0;
    for (const Case& k : cases) {
        const std::string when = "after " + std::to_string(k.Updates) + " updates";
        for (; done < k.Updates; ++done)
            character.Update(0.125);
        ASSERT_EQ(character.Elapsed, k.Elapsed) << when;
        BeginFrame();
        character.Draw();
        ExpectStateRestored();
        if (!k.Shown) {
            EXPECT_EQ(PixelAt(cx, cy), (std::vector<int>{0, 0, 0})) << when;
            continue;
        }
        const double s = k.Elapsed + 0.8;
        const double alpha = std::max(0.0, 1.0 - k.Elapsed);
        const auto scaled = [&](double x, double y) { return std::pair{cx + s * (x - cx), cy + s * (y - cy)}; };
        ExpectGlyphDrawn(atlas, five, x0, y0, alpha, scaled, "the digit " + when);
    }
}

// A GL without rectangle textures gets the whole atlas as a two-dimensional
// texture addressed by the records' own coordinates, and the text looks the same
// to the last byte.
TEST_F(TextRenderers, WithoutRectangleTexturesTheWholeAtlasDrawsTheSameText)
{
    const TTextureAtlas& atlas = OurAtlas().Atlas;
    ASSERT_TRUE(atlas.Rectangle) << "this GL has rectangle textures: the demo's atlas must use one";
    TTextureAtlas flat = atlas; // shares Pixels and Glyphs
    CreateAtlasTexture(flat, 0, false);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(flat.Rectangle);
    EXPECT_EQ(flat.TextureHeight, flat.Height);
    GLint bound = 0, width = 0, height = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(bound, flat.TextureID);
    EXPECT_EQ(width, 8192);
    EXPECT_EQ(height, 8192);

    const std::vector<std::uint8_t> rectangle = TextFrameFrom(atlas);
    const std::vector<std::uint8_t> whole = TextFrameFrom(flat);
    ExpectStateRestored();
    GLboolean rectangleOn = GL_TRUE;
    glGetBooleanv(GL_TEXTURE_RECTANGLE, &rectangleOn);
    EXPECT_EQ(rectangleOn, GL_FALSE);
    const auto lit = static_cast<std::size_t>(
        std::count_if(rectangle.begin(), rectangle.end(), [](std::uint8_t b) { return b != 0; }));
    EXPECT_GT(lit, 10000u) << "the frame shows hardly any text";
    std::size_t differ = 0;
    for (std::size_t i = 0; i < rectangle.size(); ++i)
        differ += rectangle[i] != whole[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ between the rectangle texture and the whole atlas";

    GLuint name = static_cast<GLuint>(flat.TextureID);
    glDeleteTextures(1, &name);
}

TEST(HasRectangleTextures, FromOpenGL31OnOrThroughAnExtension)
{
    struct Case {
        const char* Version;
        const char* Extensions;
        bool Has;
    };
    const std::vector<Case> cases = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "", true},
        {"3.1 Mesa 9.0", "", true},
        {"10.0", "", true},
        {"3.0 Mesa 8.0", "", false},
        {"2.1 NVIDIA 340.108", "GL_ARB_multitexture GL_ARB_texture_rectangle GL_EXT_bgra", true},
        {"1.5", "GL_EXT_texture_rectangle", true},
        {"1.4", "GL_EXT_bgra GL_NV_texture_rectangle", true},
        {"2.1", "GL_ARB_texture_rectangle_extra GL_EXT_bgra", false}, // a longer name is another one
        {"2.1", "GL_XYZ_GL_ARB_texture_rectangle", false},
        {"2.1", "GL_ARB_texture_rectangle_x GL_ARB_texture_rectangle", true},
        {"", "", false},
        {"3.", "", false},
        {"x3.1", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasRectangleTextures(c.Version, c.Extensions), c.Has) << c.Version << " / " << c.Extensions;
}
