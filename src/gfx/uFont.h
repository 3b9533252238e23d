// uFont: rasterises the embedded TrueType font with FreeType into one RGBA atlas
// texture holding the images of the character codes 0 to 255, with a glyph record
// per code. Depends on uShared, uFiles, uResources, uGL, FreeType and OpenGL.
#pragma once

#include "uResources.h"
#include "uShared.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Where one character's image lies in the atlas and how to place it on a line.
struct TGlyphInfo {
    long double TexLeft, TexRight, TexTop, TexBottom;
    std::int32_t Width, Height, BearingX, BearingY, Advance;
};
using TGlyphInfoDynArray = TDynArray<TGlyphInfo>;

// The font atlas: texels (red, green, blue, alpha; first row at t = 0), its side,
// its GL texture name and one glyph record per character code. Copies share arrays.
// The GL texture is a rectangle texture (GL_TEXTURE_RECTANGLE, addressed in texels)
// of the atlas's top TextureHeight rows: every row with a glyph image in it and
// one transparent row below them (all Height rows when the images reach the last);
// 0 means all Height rows. Rows further down are transparent like that last row,
// and clamping to the edge reads that row for them, so every texture coordinate
// reads what it would read in a texture of the whole atlas.
struct TTextureAtlas {
    TUInt8DynArray Pixels;
    std::int32_t Width = 0, Height = 0, TextureID = 0;
    TGlyphInfoDynArray Glyphs;
    std::int32_t TextureHeight = 0;
    // False where the GL has no rectangle textures: the texture is then a
    // two-dimensional one of the whole atlas (TextureHeight = Height), addressed
    // from 0 to 1 as the glyph records are.
    bool Rectangle = true;
};

// Where a glyph's image lies in the atlas's GL texture, as GL takes rectangle
// texture coordinates: in texels, the record's s times Width and t times Height.
// The side is a power of two, so the products are exact in floating point and
// every fragment samples the very texel it would sample in a texture of the whole
// atlas addressed from 0 to 1. For a two-dimensional texture (no Rectangle), the
// record's own s and t.
struct TGlyphTexCoords {
    float Left, Right, Top, Bottom;
};
TGlyphTexCoords GlyphTexCoords(const TTextureAtlas& atlas, const TGlyphInfo& glyph);

// The height of the atlas's GL texture: the given number of top rows with glyph
// images plus one transparent row, at most the atlas's height, at least 1.
std::int32_t AtlasTextureHeight(std::int32_t atlasHeight, std::int64_t usedRows);

// Draws from the atlas: enables rectangle texturing, which takes precedence over
// the two-dimensional target (that stays enabled and keeps its binding), and
// binds the atlas texture to it; without rectangle textures, binds the atlas to
// the two-dimensional target.
void EnableAtlasTexture(const TTextureAtlas& atlas);
// Ends drawing from the atlas: rectangle texturing off again, so the layers after
// it draw from the two-dimensional target as before.
void DisableAtlasTexture(const TTextureAtlas& atlas);

// True when a GL of this version string ("major.minor ...") and extension list
// (names between spaces) has rectangle textures.
bool HasRectangleTextures(std::string_view version, std::string_view extensions);

// The height of a two-dimensional atlas texture of the top rows: the smallest
// power of two that holds AtlasTextureHeight's rows, at most the atlas's height.
std::int32_t AtlasTopRowsHeight(std::int32_t atlasHeight, std::int64_t usedRows);

// Creates the atlas's GL texture for a GL that has neither rectangle textures nor
// room for the whole atlas (WebGL): a two-dimensional texture of the top
// AtlasTopRowsHeight rows, whose t GlyphTexCoords stretches by the ratio of the
// heights. Sets TextureID, TextureHeight and Rectangle (false).
void CreateAtlasTopRowsTexture(TTextureAtlas& atlas, std::int64_t usedRows);

// Creates the atlas's GL texture from Pixels, whose glyph images fill the given
// number of top rows: a rectangle texture of those rows and one more, or a
// two-dimensional texture of the whole atlas. Sets TextureID, TextureHeight and
// Rectangle; the texture is left bound to its target. Needs a current context.
void CreateAtlasTexture(TTextureAtlas& atlas, std::int64_t usedRows, bool rectangle);

// The atlas holds exactly the character codes 0 to 255, 16 x 16 cells.
inline constexpr std::int32_t AtlasGlyphCount = 256;
// The resolution the font size is rasterised at (180 pt gives 240 pixels per em).
inline constexpr std::uint32_t FontDPI = 96;
// Render, force the auto-hinter, light hinting target.
inline constexpr std::int32_t FontLoadFlags = 0x10024;
// The temporary file FreeType opens the font from, beside the executable in its
// build tree, otherwise in a private directory.
inline constexpr const char* TempFontFileName = "nalvo-rumo-mrvel-temp-font.ttf";

// Builds the atlas from the font resource at the given size in points. The atlas
// texture is left bound to GL_TEXTURE_RECTANGLE (GL_TEXTURE_2D on a GL without
// rectangle textures). The temporary font file goes into the context's start-up
// directory (ending with "/"; "" for a private directory), and when that is not
// writable, or another run uses the name there, into a private directory
// (see TStartupFile); FreeType reads it through the descriptor it
// was created with, and its name goes as soon as FreeType holds the face. The
// lines go to the context's sink.
TTextureAtlas GenerateTextureAtlasBMP(TResource& resource, std::int32_t size, const TLoadingContext& context);

// The atlas from a font file open for reading at fd, from the "Atlas-Texture
// dimensions" line on. FreeType reads the file through that descriptor alone and
// opens nothing by name, so whatever comes to stand at the file's name meanwhile
// is never read; path only names the file in messages. faceOpened, if given, runs
// once FreeType holds the face, before any glyph is rendered: from then on the
// file's name is no longer needed. Its lines go to log.
TTextureAtlas GenerateTextureAtlasFromFile(int fd, const std::string& path, std::int32_t size,
                                           const std::function<void()>& faceOpened, const TLogSink& log);

// Fills the table with the 256 glyph colours (coverage k -> red min(k, 180),
// green 0, blue k, alpha k; packed red in the highest byte) and logs one line.
void GenerateGLColorTable(TUInt32DynArray& table, const TLogSink& log);

// The packed colour of one coverage value.
std::uint32_t CoverageColor(std::uint8_t coverage);

// The height of one atlas cell: the line height in whole pixels plus one.
std::int32_t AtlasCellHeight(std::int32_t lineHeightPixels);

// The atlas side for a line height: the smallest power of two not below
// 16 cells of AtlasCellHeight. Raises EFontError when it would not fit in 32 bits.
std::int32_t AtlasSide(std::int32_t lineHeightPixels);

// A pen position in the atlas: texels from the left edge, rows from the first row.
struct TAtlasPen {
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

// Where a glyph image of the given width goes: the pen itself, or the start of the
// next row of cells when the image would reach the atlas's right edge or beyond.
TAtlasPen PlaceGlyph(TAtlasPen pen, std::int32_t bitmapWidth, std::int32_t atlasSide, std::int32_t cellHeight);

// One rendered glyph as the rasteriser hands it over: an 8-bit coverage image
// (Pitch bytes from one row's start to the next; negative when the rows are
// stored bottom-up, as FreeType allows), its offsets and its advance (26.6).
struct TGlyphBitmap {
    const std::uint8_t* Buffer = nullptr;
    std::int32_t Rows = 0;
    std::int32_t Width = 0;
    std::int32_t Pitch = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int64_t AdvanceX = 0;
};

// The glyph record of an image placed at pen. Texture coordinates are quotients
// of whole texels over the atlas side; Width and Height cover only the part of
// the image that fits in the atlas, so a clipped glyph never samples outside it.
TGlyphInfo GlyphRecord(TAtlasPen pen, const TGlyphBitmap& bitmap, std::int32_t atlasSide);

// Copies a coverage image through the colour table into the atlas texels at pen,
// clipped to the atlas. Returns true when all of it fitted.
bool CopyGlyphImage(TUInt8DynArray& pixels, std::int32_t atlasSide, TAtlasPen pen, const TGlyphBitmap& bitmap,
                    const TUInt32DynArray& colors);

// Renders character code k into the bitmap; false when it cannot be loaded. The
// bitmap stays valid until the next call.
using TGlyphSource = std::function<bool(std::uint32_t code, TGlyphBitmap& bitmap)>;

// Lays the 256 glyphs out in rows of cells and fills atlas.Pixels and
// atlas.Glyphs (both already sized for atlas.Width). A code that cannot be loaded
// keeps an all-zero record and takes no room; an image that does not fit below
// the last row is clipped; each is reported with one warning line to log. Only
// the texels of the images are written. Returns how many rows from the top hold
// image texels.
std::int64_t RasterizeGlyphs(TTextureAtlas& atlas, std::int32_t cellHeight, const TUInt32DynArray& colors,
                             const TGlyphSource& source, const TLogSink& log);

// Opens the font file at fd with FreeType at the given size in points and hands
// use the face's line height in whole pixels and a glyph source that renders
// from it; both are valid only while use runs. faceOpened, if given, runs once
// FreeType holds the face. Raises EFontError when a FreeType step fails.
void WithFontFace(int fd, const std::string& path, std::int32_t size, const std::function<void()>& faceOpened,
                  const std::function<void(std::int32_t lineHeight, const TGlyphSource& source)>& use);

// Sizes the atlas for a line height and fills its texels and glyph records from
// the source, logging from the "Atlas-Texture dimensions" line to the colour
// table's. Returns how many rows from the top hold image texels.
std::int64_t BuildAtlas(TTextureAtlas& atlas, std::int32_t lineHeight, const TGlyphSource& source,
                        const TLogSink& log);
