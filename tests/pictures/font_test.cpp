// Tests of the committed TrueType font: its signature, that FreeType opens it
// as TrueType outlines, and that it covers printable Latin-1. Depends on FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TFreeTypeDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct TFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

class FontAsset : public ::testing::Test {
protected:
  void SetUp() override {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    Library.reset(library);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(Library.get(), MORVEL_FONT_FILE, 0, &face), 0)
        << "FreeType cannot open " << MORVEL_FONT_FILE;
    Face.reset(face);
  }
  // Declared in this order so the face goes before its library.
  std::unique_ptr<std::remove_pointer_t<FT_Library>, TFreeTypeDeleter> Library;
  std::unique_ptr<std::remove_pointer_t<FT_Face>, TFaceDeleter> Face;
};

TEST(FontFile, BeginsWithTheTrueTypeSignature) {
  std::ifstream file(MORVEL_FONT_FILE, std::ios::binary);
  ASSERT_TRUE(file) << MORVEL_FONT_FILE;
  unsigned char head[4] = {};
  file.read(reinterpret_cast<char*>(head), 4);
  ASSERT_EQ(file.gcount(), 4);
  EXPECT_EQ(head[0], 0x00);
  EXPECT_EQ(head[1], 0x01);
  EXPECT_EQ(head[2], 0x00);
  EXPECT_EQ(head[3], 0x00);
}

TEST_F(FontAsset, HoldsQuadraticOutlinesInAGlyfTable) {
  EXPECT_TRUE(FT_IS_SFNT(Face.get()));
  FT_ULong length = 0;
  EXPECT_EQ(FT_Load_Sfnt_Table(Face.get(), TTAG_glyf, 0, nullptr, &length), 0);
  EXPECT_GT(length, 0u);
  FT_ULong cffLength = 0;
  EXPECT_NE(FT_Load_Sfnt_Table(Face.get(), TTAG_CFF, 0, nullptr, &cffLength), 0)
      << "the font still carries CFF outlines";
}

TEST_F(FontAsset, MapsEveryPrintableLatin1Character) {
  std::vector<unsigned> missing;
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    if (code >= 0x7F && code < 0xA0) continue;  // control codes
    if (FT_Get_Char_Index(Face.get(), code) == 0) missing.push_back(code);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " characters unmapped, first U+" << std::hex
                               << (missing.empty() ? 0u : missing.front());
}

// The atlas renders at 180 points and 96 dpi with light auto-hinting; the
// scroll text's letters and the digits must come out as real bitmaps that way.
TEST_F(FontAsset, RendersGlyphsTheWayTheAtlasDoes) {
  ASSERT_EQ(FT_Set_Char_Size(Face.get(), 0, FT_F26Dot6{180} * 64, 96, 96), 0);
  for (unsigned char code : std::string("Aag0123456789!\xE9\xFC")) {
    ASSERT_EQ(FT_Load_Char(Face.get(), code, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT |
                                                 FT_LOAD_TARGET_LIGHT),
              0)
        << "character " << unsigned(code);
    const FT_Bitmap& bitmap = Face->glyph->bitmap;
    EXPECT_GT(bitmap.width, 10u) << "character " << unsigned(code);
    EXPECT_GT(bitmap.rows, 50u) << "character " << unsigned(code);
    EXPECT_GT(Face->glyph->advance.x, 0) << "character " << unsigned(code);
  }
  // 240 pixels per em: the line height must fit the 8192-texel atlas (16 cells of line + 1).
  const long lineHeight = Face->size->metrics.height >> 6;
  EXPECT_GT(lineHeight, 240);
  EXPECT_LT(16 * (lineHeight + 1), 8192);
}

}  // namespace
