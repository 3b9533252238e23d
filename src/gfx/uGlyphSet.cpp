// uGlyphSet: kept glyphs, their bytes and a source over them.
#include "uGlyphSet.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Moves glyphs from one source to another through a byte string. KeepGlyphs drains a source into a
// set of tightly packed, top-row-first images, EncodeGlyphSet flattens the set, DecodeGlyphSet
// rebuilds it through TReader, and KeptGlyphSource serves it again in the form the atlas layout
// takes. Encoder and decoder share no field table, so the order and width of their fields must
// change together. The signature comes first, so other data is turned away before its numbers are
// read.
constexpr std::string_view Signature = "MRVLGLY1";
// No glyph image of a font fits an atlas side larger than this, the largest
// texture GL promises for it.
constexpr std::int32_t MaxSide = 8192;

void Put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the set's fields in order, refusing to run past the end.
class TReader {
public:
    explicit TReader(std::string_view bytes) : Bytes(bytes) {}
    const std::uint8_t* Take(std::size_t count)
    {
        // At never exceeds the size, so the subtraction cannot wrap, whereas At + count could
        // overflow for a huge count.
        if (count > Bytes.size() - At)
            throw EFontError("[uFont] the glyph set ends early, at byte " + std::to_string(At));
        const auto* p = reinterpret_cast<const std::uint8_t*>(Bytes.data() + At);
        At += count;
        return p;
    }
    // The cast brings negative values back: a Left of -3 is stored as FD FF FF FF and read as -3
    // again.
    std::int32_t Int32() { return static_cast<std::int32_t>(LittleEndian32(Take(4))); }
    std::int64_t Int64() { return static_cast<std::int64_t>(LittleEndian64(Take(8))); }
    bool AtEnd() const { return At == Bytes.size(); }

private:
    std::string_view Bytes;
    std::size_t At = 0;
};

} // namespace

TGlyphSet KeepGlyphs(std::int32_t lineHeight, const TGlyphSource& source)
{
    TGlyphSet set;
    set.LineHeight = lineHeight;
    set.Glyphs.resize(AtlasGlyphCount);
    for (std::int32_t k = 0; k < AtlasGlyphCount; ++k) {
        TKeptGlyph& kept = set.Glyphs[static_cast<std::size_t>(k)];
        TGlyphBitmap bitmap;
        kept.Loaded = source(static_cast<std::uint32_t>(k), bitmap);
        // A code that did not load keeps zero Rows and Width, which DecodeGlyphSet insists on.
        if (!kept.Loaded)
            continue;
        kept.Rows = std::max(bitmap.Rows, 0);
        kept.Width = std::max(bitmap.Width, 0);
        kept.Left = bitmap.Left;
        kept.Top = bitmap.Top;
        kept.AdvanceX = bitmap.AdvanceX;
        // Sized without the source's row padding, so the rows lie Width bytes apart.
        kept.Coverage.resize(static_cast<std::size_t>(kept.Rows) * static_cast<std::size_t>(kept.Width));
        const std::int64_t stride = std::abs(static_cast<std::int64_t>(bitmap.Pitch));
        for (std::int32_t r = 0; r < kept.Rows; ++r) {
            // A negative pitch stores the rows bottom-up: the top row comes last.
            const std::int64_t stored = bitmap.Pitch >= 0 ? r : kept.Rows - 1 - r;
            // With 3 rows and a pitch of -4, row 0 is read from byte 8 and row 2 from byte 0. The
            // bytes are copied because the source may reuse its buffer on the next call.
            std::copy_n(bitmap.Buffer + stored * stride, kept.Width,
                        kept.Coverage.begin() + static_cast<std::ptrdiff_t>(r) * kept.Width);
        }
    }
    return set;
}

std::string EncodeGlyphSet(const TGlyphSet& set)
{
    std::string out(Signature);
    Put32(out, static_cast<std::uint32_t>(set.LineHeight));
    Put32(out, static_cast<std::uint32_t>(set.Glyphs.size()));
    for (const TKeptGlyph& g : set.Glyphs) {
        out.push_back(g.Loaded ? 1 : 0);
        Put32(out, static_cast<std::uint32_t>(g.Rows));
        Put32(out, static_cast<std::uint32_t>(g.Width));
        Put32(out, static_cast<std::uint32_t>(g.Left));
        Put32(out, static_cast<std::uint32_t>(g.Top));
        Put64(out, static_cast<std::uint64_t>(g.AdvanceX));
        // No length is written: the reader takes Rows x Width bytes, so Coverage must hold exactly
        // that many or every later field shifts.
        out.append(reinterpret_cast<const char*>(g.Coverage.data()), g.Coverage.size());
    }
    return out;
}

TGlyphSet DecodeGlyphSet(std::string_view bytes)
{
    TReader in(bytes);
    if (std::string_view(reinterpret_cast<const char*>(in.Take(Signature.size())), Signature.size()) != Signature)
        throw EFontError("[uFont] not a glyph set: its signature is missing");
    TGlyphSet set;
    set.LineHeight = in.Int32();
    if (set.LineHeight < 0 || set.LineHeight > MaxSide)
        throw EFontError("[uFont] a glyph set with the line height " + std::to_string(set.LineHeight));
    if (in.Int32() != AtlasGlyphCount)
        throw EFontError("[uFont] a glyph set of other than 256 glyphs");
    set.Glyphs.resize(AtlasGlyphCount);
    for (TKeptGlyph& g : set.Glyphs) {
        g.Loaded = *in.Take(1) != 0;
        g.Rows = in.Int32();
        g.Width = in.Int32();
        g.Left = in.Int32();
        g.Top = in.Int32();
        g.AdvanceX = in.Int64();
        // Checked before the product below, which therefore stays within 8192 x 8192 = 67108864
        // bytes.
        if (g.Rows < 0 || g.Width < 0 || g.Rows > MaxSide || g.Width > MaxSide || (!g.Loaded && (g.Rows || g.Width)))
            throw EFontError("[uFont] a glyph set with an image of " + std::to_string(g.Width) + "x" +
                             std::to_string(g.Rows));
        const std::size_t size = static_cast<std::size_t>(g.Rows) * static_cast<std::size_t>(g.Width);
        // Take throws on a short input before assign allocates anything for the image.
        const std::uint8_t* coverage = in.Take(size);
        g.Coverage.assign(coverage, coverage + size);
    }
    if (!in.AtEnd())
        throw EFontError("[uFont] a glyph set with bytes after its last glyph");
    return set;
}

TGlyphSource KeptGlyphSource(const TGlyphSet& set)
{
    return [&set](std::uint32_t code, TGlyphBitmap& bitmap) {
        if (code >= set.Glyphs.size() || !set.Glyphs[code].Loaded)
            return false;
        const TKeptGlyph& g = set.Glyphs[code];
        // Points into the set's own bytes, so changing that glyph's Coverage invalidates a bitmap
        // already handed out.
        bitmap.Buffer = g.Coverage.data();
        bitmap.Rows = g.Rows;
        bitmap.Width = g.Width;
        bitmap.Pitch = g.Width;
        bitmap.Left = g.Left;
        bitmap.Top = g.Top;
        bitmap.AdvanceX = g.AdvanceX;
        return true;
    };
}
