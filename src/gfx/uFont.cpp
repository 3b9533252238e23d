// uFont: the font atlas generator. Writes the font to a private temporary file,
// rasterises codes 0 to 255 with FreeType (which reads that file through its
// descriptor), lays them out in rows of cells and uploads the atlas as one GL
// texture.
#include "uFont.h"

#include "uFiles.h"
#include "uGL.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr std::int32_t ColorTableSize = 256;
// Red stops growing at this coverage, whatever the font size.
constexpr std::uint32_t RedCap = 180;
// The atlas is a square of 16 x 16 cells.
constexpr std::int64_t CellsPerSide = 16;

static_assert(FontLoadFlags == (FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT));

// FreeType handles, each with one owner. The face is declared after the library
// so it is released first.
struct TFTLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct TFTFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using TFTLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, TFTLibraryDeleter>;
using TFTFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, TFTFaceDeleter>;

// A computed position or size as 32 bits, or EFontError naming what overflowed.
std::int32_t Narrow32(std::int64_t value, const char* what)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw EFontError(std::string("[uFont] ") + what + " " + std::to_string(value) + " does not fit in 32 bits");
    return static_cast<std::int32_t>(value);
}

// How much of an extent starting at start fits below limit: 0 to length.
std::int64_t VisiblePart(std::int64_t start, std::int64_t length, std::int64_t limit)
{
    return std::clamp<std::int64_t>(limit - start, 0, std::max<std::int64_t>(length, 0));
}

// The FreeType failure as our error, naming the step and FreeType's code.
[[noreturn]] void FontStepFailed(const std::string& step, FT_Error code)
{
    throw EFontError("[uFont] GenerateTextureAtlasBMP: " + step + " (FreeType error " + std::to_string(code) + ")");
}

// FreeType's reads of the font file, through the descriptor it was created with.
unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    // A count of 0 only asks whether the position can be reached: 0 says it can.
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    return ReadAt(static_cast<int>(stream->descriptor.value), buffer, count, offset);
}

// Reads the glyph slot after a successful load; false for an image we cannot
// read as one coverage byte per pixel.
bool ReadGlyphSlot(FT_GlyphSlot slot, TGlyphBitmap& bitmap)
{
    const FT_Bitmap& image = slot->bitmap;
    constexpr unsigned MaxSide = static_cast<unsigned>(std::numeric_limits<std::int32_t>::max());
    if (image.rows > MaxSide || image.width > MaxSide)
        return false;
    const bool empty = image.rows == 0 || image.width == 0;
    if (!empty && (image.pixel_mode != FT_PIXEL_MODE_GRAY || image.buffer == nullptr ||
                   static_cast<unsigned>(std::abs(image.pitch)) < image.width))
        return false;
    bitmap.Buffer = image.buffer;
    bitmap.Rows = static_cast<std::int32_t>(image.rows);
    bitmap.Width = static_cast<std::int32_t>(image.width);
    bitmap.Pitch = image.pitch;
    bitmap.Left = slot->bitmap_left;
    bitmap.Top = slot->bitmap_top;
    bitmap.AdvanceX = slot->advance.x;
    return true;
}

// The upload of the atlas's texture: the top TextureHeight rows of Pixels. Rows
// below the glyph images are never written, so reading the transparent rows the
// texture keeps below them maps no new memory.
void UploadTopRows(const TTextureAtlas& atlas, GLenum target)
{
    PrepareTextureStorage(atlas.Width, atlas.TextureHeight);
    glTexImage2D(target, 0, GL_RGBA, atlas.Width, atlas.TextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 atlas.Pixels.Data());
}

GLenum AtlasTarget(const TTextureAtlas& atlas)
{
    return atlas.Rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
}

// The "major.minor" at the start of a GL version string, as major * 10 + minor
// (0 when it does not start that way).
int VersionNumber(std::string_view version)
{
    int major = 0, minor = 0;
    std::size_t i = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9')
        major = major * 10 + (version[i++] - '0');
    if (i == 0 || i >= version.size() || version[i] != '.' || i + 1 >= version.size() || version[i + 1] < '0' ||
        version[i + 1] > '9')
        return 0;
    minor = version[i + 1] - '0';
    return major * 10 + minor;
}

} // namespace

std::uint32_t CoverageColor(std::uint8_t coverage)
{
    const std::uint32_t k = coverage;
    return (std::min(k, RedCap) << 24) | (k << 8) | k;
}

void GenerateGLColorTable(TUInt32DynArray& table, const TLogSink& log)
{
    table.SetLength(ColorTableSize);
    for (std::int32_t k = 0; k < ColorTableSize; ++k)
        table[static_cast<std::size_t>(k)] = CoverageColor(static_cast<std::uint8_t>(k));
    log("[uFont] GenerateGLColorTable: Generated " + std::to_string(table.Length()) + " colors");
}

std::int32_t AtlasCellHeight(std::int32_t lineHeightPixels)
{
    return Narrow32(static_cast<std::int64_t>(lineHeightPixels) + 1, "cell height");
}

std::int32_t AtlasSide(std::int32_t lineHeightPixels)
{
    const std::int64_t needed = CellsPerSide * (static_cast<std::int64_t>(lineHeightPixels) + 1);
    std::int64_t side = 1;
    while (side < needed)
        side *= 2;
    return Narrow32(side, "atlas side");
}

TAtlasPen PlaceGlyph(TAtlasPen pen, std::int32_t bitmapWidth, std::int32_t atlasSide, std::int32_t cellHeight)
{
    // Greater-or-equal: an image ending exactly at the right edge starts a new row too.
    if (pen.X + bitmapWidth >= atlasSide) {
        pen.X = 0;
        pen.Y += cellHeight;
    }
    return pen;
}

TGlyphInfo GlyphRecord(TAtlasPen pen, const TGlyphBitmap& bitmap, std::int32_t atlasSide)
{
    const std::int64_t side = atlasSide;
    const std::int64_t x = std::min(pen.X, side);
    const std::int64_t y = std::min(pen.Y, side);
    const std::int64_t width = VisiblePart(pen.X, bitmap.Width, side);
    const std::int64_t rows = VisiblePart(pen.Y, bitmap.Rows, side);
    const double s = static_cast<double>(side);
    TGlyphInfo info{};
    info.TexLeft = static_cast<double>(x) / s;
    info.TexRight = static_cast<double>(x + width) / s;
    info.TexTop = static_cast<double>(y) / s;
    info.TexBottom = static_cast<double>(y + rows) / s;
    info.Width = static_cast<std::int32_t>(width);
    info.Height = static_cast<std::int32_t>(rows);
    info.BearingX = bitmap.Left;
    info.BearingY = bitmap.Top;
    info.Advance = Narrow32(bitmap.AdvanceX >> 6, "glyph advance");
    return info;
}

bool CopyGlyphImage(TUInt8DynArray& pixels, std::int32_t atlasSide, TAtlasPen pen, const TGlyphBitmap& bitmap,
                    const TUInt32DynArray& colors)
{
    const std::int64_t side = atlasSide;
    if (side < 0 || pixels.Length() < static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(side) * 4)
        throw EFontError("[uFont] the atlas texels do not cover its side " + std::to_string(side));
    if (colors.Length() < static_cast<std::size_t>(ColorTableSize))
        throw EFontError("[uFont] the colour table has fewer than 256 entries");
    if (pen.X < 0 || pen.Y < 0)
        throw EFontError("[uFont] a glyph pen left of or above the atlas");

    const std::int64_t width = VisiblePart(pen.X, bitmap.Width, side);
    const std::int64_t rows = VisiblePart(pen.Y, bitmap.Rows, side);
    const std::int64_t stride = std::abs(static_cast<std::int64_t>(bitmap.Pitch));
    std::uint8_t* atlas = pixels.Data();
    for (std::int64_t r = 0; r < rows; ++r) {
        // A negative pitch stores the rows bottom-up: the top row comes last.
        const std::int64_t stored = bitmap.Pitch >= 0 ? r : bitmap.Rows - 1 - r;
        const std::uint8_t* coverage = bitmap.Buffer + stored * stride;
        std::uint8_t* texel = atlas + ((pen.Y + r) * side + pen.X) * 4;
        for (std::int64_t c = 0; c < width; ++c) {
            const std::uint32_t color = colors[coverage[c]];
            texel[0] = static_cast<std::uint8_t>(color >> 24);
            texel[1] = static_cast<std::uint8_t>(color >> 16);
            texel[2] = static_cast<std::uint8_t>(color >> 8);
            texel[3] = static_cast<std::uint8_t>(color);
            texel += 4;
        }
    }
    return width == std::max(bitmap.Width, 0) && rows == std::max(bitmap.Rows, 0);
}

std::int64_t RasterizeGlyphs(TTextureAtlas& atlas, std::int32_t cellHeight, const TUInt32DynArray& colors,
                             const TGlyphSource& source, const TLogSink& log)
{
    std::int64_t usedRows = 0;
    if (atlas.Glyphs.Length() < static_cast<std::size_t>(AtlasGlyphCount))
        throw EFontError("[uFont] the atlas has room for fewer than 256 glyph records");
    TAtlasPen pen;
    for (std::int32_t k = 0; k < AtlasGlyphCount; ++k) {
        TGlyphInfo& record = atlas.Glyphs[static_cast<std::size_t>(k)];
        TGlyphBitmap bitmap;
        if (!source(static_cast<std::uint32_t>(k), bitmap)) {
            record = TGlyphInfo{};
            log("[uFont] WARNING: character " + std::to_string(k) + " cannot be loaded, its glyph stays empty");
            continue;
        }
        pen = PlaceGlyph(pen, bitmap.Width, atlas.Width, cellHeight);
        if (!CopyGlyphImage(atlas.Pixels, atlas.Width, pen, bitmap, colors))
            log("[uFont] WARNING: the image of character " + std::to_string(k) +
                " does not fit into the atlas and is clipped");
        record = GlyphRecord(pen, bitmap, atlas.Width);
        if (record.Width > 0 && record.Height > 0)
            usedRows = std::max(usedRows, pen.Y + record.Height);
        // One empty column between neighbouring images.
        pen.X += static_cast<std::int64_t>(bitmap.Width) + 1;
    }
    return usedRows;
}

std::int32_t AtlasTextureHeight(std::int32_t atlasHeight, std::int64_t usedRows)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(usedRows + 1, 1, std::max(atlasHeight, 1)));
}

TGlyphTexCoords GlyphTexCoords(const TTextureAtlas& atlas, const TGlyphInfo& glyph)
{
    if (!atlas.Rectangle) {
        // A two-dimensional texture of fewer rows than the atlas stretches t by
        // their ratio, a power of two, so the product stays exact.
        const long double stretch =
            atlas.TextureHeight > 0 ? static_cast<long double>(atlas.Height) / atlas.TextureHeight : 1.0L;
        return {static_cast<float>(glyph.TexLeft), static_cast<float>(glyph.TexRight),
                static_cast<float>(glyph.TexTop * stretch), static_cast<float>(glyph.TexBottom * stretch)};
    }
    // Width and Height are powers of two: the products are exact.
    const long double width = atlas.Width, height = atlas.Height;
    return {static_cast<float>(glyph.TexLeft * width), static_cast<float>(glyph.TexRight * width),
            static_cast<float>(glyph.TexTop * height), static_cast<float>(glyph.TexBottom * height)};
}

void EnableAtlasTexture(const TTextureAtlas& atlas)
{
    if (atlas.Rectangle)
        glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(AtlasTarget(atlas), static_cast<GLuint>(atlas.TextureID));
}

void DisableAtlasTexture(const TTextureAtlas& atlas)
{
    if (atlas.Rectangle)
        glDisable(GL_TEXTURE_RECTANGLE);
}

bool HasRectangleTextures(std::string_view version, std::string_view extensions)
{
    // Core from OpenGL 3.1 on; before that one of the extensions that brought them.
    if (VersionNumber(version) >= 31)
        return true;
    for (const std::string_view name :
         {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}) {
        // A whole name between spaces, not the start of a longer one.
        for (std::size_t at = extensions.find(name); at != std::string_view::npos;
             at = extensions.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            if ((at == 0 || extensions[at - 1] == ' ') && (end == extensions.size() || extensions[end] == ' '))
                return true;
        }
    }
    return false;
}

std::int32_t AtlasTopRowsHeight(std::int32_t atlasHeight, std::int64_t usedRows)
{
    const std::int32_t needed = AtlasTextureHeight(atlasHeight, usedRows);
    std::int32_t rows = 1;
    while (rows < needed && rows < atlasHeight)
        rows *= 2;
    return std::min(rows, std::max(atlasHeight, 1));
}

namespace {

// The atlas's GL texture of the given target and height, uploaded from Pixels.
void CreateAtlasTextureOf(TTextureAtlas& atlas, bool rectangle, std::int32_t textureHeight)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    atlas.TextureID = Narrow32(name, "texture name");
    atlas.Rectangle = rectangle;
    atlas.TextureHeight = textureHeight;
    const GLenum target = AtlasTarget(atlas);
    glBindTexture(target, name);
    UploadTopRows(atlas, target);
    // A GL that cannot hold the atlas (a font whose metrics make it too large)
    // says so only through its error flag: unchecked, the text would be missing
    // with nothing said.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        throw EFontError("[uFont] GenerateTextureAtlasBMP: the GL cannot make the atlas's texture of " +
                         std::to_string(atlas.Width) + "x" + std::to_string(textureHeight) + " (GL error " +
                         std::to_string(error) + ")");
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

void CreateAtlasTexture(TTextureAtlas& atlas, std::int64_t usedRows, bool rectangle)
{
    // A rectangle texture holds only the top rows that glyphs occupy and one
    // transparent row below them (see TTextureAtlas): the rest of the atlas is
    // transparent black, and a texture of the whole 8192 x 8192 would cost 256 MiB
    // of the GL's own memory. It can be exactly that high and still be sampled
    // texel for texel as the whole atlas (see GlyphTexCoords). A GL without
    // rectangle textures gets the whole atlas as a two-dimensional texture.
    CreateAtlasTextureOf(atlas, rectangle, rectangle ? AtlasTextureHeight(atlas.Height, usedRows) : atlas.Height);
}

void CreateAtlasTopRowsTexture(TTextureAtlas& atlas, std::int64_t usedRows)
{
    CreateAtlasTextureOf(atlas, false, AtlasTopRowsHeight(atlas.Height, usedRows));
}

TTextureAtlas GenerateTextureAtlasBMP(TResource& resource, std::int32_t size, const TLoadingContext& context)
{
    const TLogSink& log = context.Log;
    log("[uFont] GenerateTextureAtlasBMP: Generating Font Atlas");
    // Removed when the generation fails part-way, too.
    TStartupFile tempFile(context.StartupDirectory, TempFontFileName,
                          "[uFont] GenerateTextureAtlasBMP: Creating temporary font file: ", PrivateDirectoryBases(),
                          log, resource.Stream().Size());
    CopyResourceToNewFile(resource, tempFile);
    // The name goes as soon as FreeType holds the face: the descriptor keeps the
    // file for as long as the glyphs take.
    const std::string path = tempFile.Path();
    return GenerateTextureAtlasFromFile(tempFile.Descriptor(), path, size, [&tempFile] { tempFile.Remove(); }, log);
}

void WithFontFace(int fd, const std::string& path, std::int32_t size, const std::function<void()>& faceOpened,
                  const std::function<void(std::int32_t lineHeight, const TGlyphSource& source)>& use)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        throw EFontError("[uFont] GenerateTextureAtlasBMP: cannot read the size of the font file " + path);
    // FreeType reads through our descriptor (read() below), not by the file's name.
    FT_StreamRec stream{};
    stream.size = static_cast<unsigned long>(st.st_size);
    stream.descriptor.value = fd;
    stream.read = ReadFontFile;
    FT_Open_Args openArgs{};
    openArgs.flags = FT_OPEN_STREAM;
    openArgs.stream = &stream;

    FT_Library rawLibrary = nullptr;
    if (const FT_Error err = FT_Init_FreeType(&rawLibrary))
        FontStepFailed("FreeType cannot be started", err);
    TFTLibrary library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (const FT_Error err = FT_Open_Face(library.get(), &openArgs, 0, &rawFace))
        FontStepFailed("cannot open the font file " + path + " as a face", err);
    TFTFace face(rawFace);
    if (faceOpened)
        faceOpened();
    const FT_F26Dot6 charHeight = static_cast<FT_F26Dot6>(size) * 64;
    if (const FT_Error err = FT_Set_Char_Size(face.get(), 0, charHeight, FontDPI, FontDPI))
        FontStepFailed("cannot set the character size " + std::to_string(size), err);

    const std::int32_t lineHeight = Narrow32(face->size->metrics.height >> 6, "line height");
    use(lineHeight, [&face](std::uint32_t code, TGlyphBitmap& bitmap) {
        // A failed load leaves the slot undefined: it is never read then.
        if (FT_Load_Char(face.get(), code, FontLoadFlags) != 0)
            return false;
        return ReadGlyphSlot(face->glyph, bitmap);
    });
    // The face goes before the library, both before the stream they read from.
}

std::int64_t BuildAtlas(TTextureAtlas& atlas, std::int32_t lineHeight, const TGlyphSource& source, const TLogSink& log)
{
    atlas.Width = AtlasSide(lineHeight);
    atlas.Height = atlas.Width;
    log("[uFont] GenerateTextureAtlasBMP: Atlas-Texture dimensions: " + std::to_string(atlas.Width) + "x" +
        std::to_string(atlas.Height));
    const std::size_t side = static_cast<std::size_t>(atlas.Width);
    atlas.Pixels.SetLength(side * side * 4);
    atlas.Glyphs.SetLength(AtlasGlyphCount);

    log("[uFont] GenerateTextureAtlasBMP: Rendering Bitmap");
    TUInt32DynArray colors;
    GenerateGLColorTable(colors, log);
    return RasterizeGlyphs(atlas, AtlasCellHeight(lineHeight), colors, source, log);
}

TTextureAtlas GenerateTextureAtlasFromFile(int fd, const std::string& path, std::int32_t size,
                                           const std::function<void()>& faceOpened, const TLogSink& log)
{
    TTextureAtlas atlas;
    std::int64_t usedRows = 0;
    WithFontFace(fd, path, size, faceOpened, [&](std::int32_t lineHeight, const TGlyphSource& source) {
        usedRows = BuildAtlas(atlas, lineHeight, source, log);
    });

    log("[uFont] GenerateTextureAtlasBMP: Creating GL Texture");
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    CreateAtlasTexture(atlas, usedRows, HasRectangleTextures(version ? version : "", extensions ? extensions : ""));
    return atlas;
}
