// uGlyphSet: the rendered glyphs of character codes 0 to 255 kept as data (what a
// glyph source gave, coverage bytes and metrics), written to bytes and read back.
// The build renders them with FreeType once; a program without FreeType (the
// browser's) lays its atlas out from them with the same code. Depends on uFont
// and uShared.
#pragma once

#include "uFont.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One glyph as its source rendered it; Coverage holds Rows x Width bytes, the
// top row first.
struct TKeptGlyph {
    bool Loaded = false;
    std::int32_t Rows = 0;
    std::int32_t Width = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int64_t AdvanceX = 0;
    std::vector<std::uint8_t> Coverage;
};

// The face's line height in whole pixels and the glyphs of codes 0 to 255.
struct TGlyphSet {
    std::int32_t LineHeight = 0;
    std::vector<TKeptGlyph> Glyphs;
};

// Asks the source for every code from 0 to 255 in turn and keeps what it gives.
TGlyphSet KeepGlyphs(std::int32_t lineHeight, const TGlyphSource& source);

// The set as bytes: a signature, the line height, then per code whether it
// loaded, its metrics and its coverage; numbers little-endian.
std::string EncodeGlyphSet(const TGlyphSet& set);

// The set back from bytes; EFontError for bytes that are not a whole set.
TGlyphSet DecodeGlyphSet(std::string_view bytes);

// A glyph source that hands out the kept glyphs (the set must outlive it).
TGlyphSource KeptGlyphSource(const TGlyphSet& set);
