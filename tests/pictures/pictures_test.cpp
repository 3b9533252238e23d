// Tests of the pictures the build draws: the BMP layout read byte by byte
// (independently of the generator's writer), what each picture must show,
// that drawing is deterministic, the desktop icon's PNGs, and how the generator
// fails.
#include <gtest/gtest.h>

#include <cairo.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Name goes into the asset path, the picgen command, the parameter file's name and the name of the
// test instance, so it has to suit all four; gtest accepts only letters, digits and underscores
// there.
struct TPictureFacts {
  const char* Name;  // picgen's name and the file's stem
  uint32_t Width;
  uint32_t Height;
};

// A new row gives both PictureFormat tests another instance and needs a built BMP and a parameter
// file of the same name. The content tests further down repeat the sizes as literals, so a changed
// size has to be changed there too.
const TPictureFacts Pictures[] = {
    {"background", 1920, 1080}, {"boat", 640, 480},    {"boot", 1920, 1080},
    {"sun", 1280, 1280},        {"water", 1920, 1080},
};

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into the result.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// BMP fields are little-endian. Putting the bytes together by hand keeps the result independent of
// the host's byte order and of alignment: 46 00 00 00 in hex gives 70. Each byte is widened to
// unsigned first, so the shift by 24 cannot reach a sign bit. offset + 3 must lie inside the
// vector.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
         uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// A loaded picture; Pixel(x, row) counts rows from the bottom, as stored.
struct TPicture {
  // The whole file: 70 header bytes, then the pixels.
  std::vector<uint8_t> Bytes;
  // Both stay 0 when the file is missing or shorter than its header. Loops over the pixels would
  // then run zero times and pass, which is why the tests assert the size of Bytes first.
  uint32_t Width = 0, Height = 0;
  const uint8_t* Pixel(uint32_t x, uint32_t row) const {
    // Pixels of four bytes need no padding at the end of a row, so the position is a plain
    // product. In a picture 1920 wide, x = 5 in row 5 is pixel 9605 and starts at byte 70 + 38420
    // = 38490. Nothing checks the range of x and row.
    return &Bytes[70 + 4 * (size_t(row) * Width + x)];
  }
  // The alpha mask 0xFF000000 is the highest byte of a little-endian pixel, hence the fourth byte
  // in the file.
  uint8_t Alpha(uint32_t x, uint32_t row) const { return Pixel(x, row)[3]; }
};

// Reads the copy the build made and does not run picgen, so the content tests judge the built
// assets themselves.
TPicture LoadBuilt(const char* name) {
  TPicture picture;
  picture.Bytes = ReadFile(fs::path(MORVEL_ASSET_DIR) / (std::string(name) + ".bmp"));
  if (picture.Bytes.size() >= 70) {
    picture.Width = U32(picture.Bytes, 18);
    picture.Height = U32(picture.Bytes, 22);
  }
  return picture;
}

// Runs a shell command and returns its exit status (-1 if it did not exit normally).
int RunCommand(const std::string& command) {
  // std::system hands back a wait status, not the exit code, so it has to be decoded. The call
  // blocks until the command ends, so its output files can be read right afterwards.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Quotes a path for the shell. (Built with += because g++ 12 warns falsely
// about "literal" + std::string&&.)
std::string Quote(const fs::path& path) {
  // Inside single quotes the shell leaves spaces and dollar signs in a path alone.
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

// Parameter files are read from the source tree, unlike the pictures, which come from the build's
// asset folder.
std::string ParamFile(const char* name) {
  return std::string(MORVEL_SOURCE_DIR) + "/assets/pictures/" + name + ".txt";
}

// The picgen command line for one picture.
std::string PicgenCommand(const char* name, const fs::path& output) {
  std::string command = Quote(MORVEL_PICGEN);
  for (const std::string& argument : {std::string(name), Quote(ParamFile(name)), Quote(output)}) {
    command += ' ';
    command += argument;
  }
  // The sun alone takes a font as a fourth argument; the failure table below expects exit code 1
  // when it is left out.
  if (std::string(name) == "sun") {
    command += ' ';
    command += Quote(MORVEL_FONT_FILE);
  }
  return command;
}

// A private scratch folder, removed with everything in it.
class TScratch {
public:
  TScratch() {
    // mkdtemp overwrites the six X in place, so it needs a writable string of its own. If it
    // fails, Path stays empty, and each test asserts on that before using the folder.
    std::string pattern = (fs::temp_directory_path() / "picgen-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~TScratch() {
    // With an error code, remove_all reports a failed removal instead of throwing a filesystem
    // error out of the destructor.
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
  fs::path Path;
};

class PictureFormat : public ::testing::TestWithParam<TPictureFacts> {};

TEST_P(PictureFormat, HasTheCatalogueLayout) {
  const TPictureFacts facts = GetParam();
  const auto bytes = ReadFile(fs::path(MORVEL_ASSET_DIR) / (std::string(facts.Name) + ".bmp"));
  const uint32_t imageSize = 4 * facts.Width * facts.Height;
  // This has to be an ASSERT: every read below uses a fixed offset under 70 and would run past the
  // end of a missing or short file. For the boat, imageSize is 4 * 640 * 480 = 1228800 and the
  // file has 1228870 bytes.
  ASSERT_EQ(bytes.size(), 70u + imageSize);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // Size selects the reader in the loop below: 2 means U16, anything else is read as four bytes.
  struct TField {
    const char* What;
    size_t Offset;
    int Size;
    uint32_t Expected;
  };
  // The pixel offset is the sum of the 14-byte file header and the 56-byte information header. The
  // four masks fill the last 16 of those 70 bytes, from 54 to 69.
  const TField fields[] = {
      {"file size", 2, 4, 70 + imageSize},
      {"reserved 1", 6, 2, 0},
      {"reserved 2", 8, 2, 0},
      {"pixel offset", 10, 4, 70},
      {"information header size", 14, 4, 56},
      {"width", 18, 4, facts.Width},
      {"height (positive: bottom-up)", 22, 4, facts.Height},
      {"planes", 26, 2, 1},
      {"bits per pixel", 28, 2, 32},
      {"compression (bit fields)", 30, 4, 3},
      {"image size", 34, 4, imageSize},
      {"colours used", 46, 4, 0},
      {"important colours", 50, 4, 0},
      {"red mask", 54, 4, 0x00FF0000u},
      {"green mask", 58, 4, 0x0000FF00u},
      {"blue mask", 62, 4, 0x000000FFu},
      {"alpha mask", 66, 4, 0xFF000000u},
  };
  for (const TField& field : fields) {
    const uint32_t value = field.Size == 2 ? U16(bytes, field.Offset) : U32(bytes, field.Offset);
    EXPECT_EQ(value, field.Expected) << facts.Name << ": " << field.What;
  }
  // The resolutions only have to be non-zero; no particular value is required.
  EXPECT_GT(U32(bytes, 38), 0u) << "horizontal resolution";
  EXPECT_GT(U32(bytes, 42), 0u) << "vertical resolution";
}

// Generating a picture twice gives the same bytes, and the same as the build's copy.
TEST_P(PictureFormat, IsDrawnDeterministically) {
  const TPictureFacts facts = GetParam();
  TScratch scratch;
  ASSERT_FALSE(scratch.Path.empty());
  const fs::path first = scratch.Path / "first.bmp";
  const fs::path second = scratch.Path / "second.bmp";
  // Each run is a process of its own, so a picture that depended on the time or on memory
  // addresses could differ between the two.
  ASSERT_EQ(RunCommand(PicgenCommand(facts.Name, first)), 0);
  ASSERT_EQ(RunCommand(PicgenCommand(facts.Name, second)), 0);
  const auto a = ReadFile(first);
  // Two unreadable files would compare equal as empty vectors; the size check catches that.
  EXPECT_EQ(a.size(), 70u + 4u * facts.Width * facts.Height);
  EXPECT_TRUE(a == ReadFile(second)) << facts.Name << " differs between two runs";
  EXPECT_TRUE(a == ReadFile(fs::path(MORVEL_ASSET_DIR) / (std::string(facts.Name) + ".bmp")))
      << facts.Name << " differs from the build's copy";
}

// The last argument names the instances after their pictures, as in
// All/PictureFormat.HasTheCatalogueLayout/boat, so one picture can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(All, PictureFormat, ::testing::ValuesIn(Pictures),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PictureContent, BackgroundIsNeverBelowAlpha140AndOpaqueNearlyEverywhere) {
  const TPicture sky = LoadBuilt("background");
  ASSERT_EQ(sky.Bytes.size(), 70u + 4u * 1920 * 1080);
  size_t opaque = 0;
  // Starts at the top of the range so that the first pixel can only lower it.
  uint8_t lowest = 255;
  for (uint32_t row = 0; row < sky.Height; ++row)
    for (uint32_t x = 0; x < sky.Width; ++x) {
      const uint8_t a = sky.Alpha(x, row);
      lowest = std::min(lowest, a);
      opaque += a == 255;
    }
  EXPECT_GE(lowest, 140);
  // Of the 2073600 pixels more than 1658880 must be fully opaque.
  EXPECT_GT(double(opaque) / (sky.Width * sky.Height), 0.8);
  // A purple sky: in the middle of the picture blue and red both beat green.
  const uint8_t* middle = sky.Pixel(960, 700);
  EXPECT_GT(middle[0], middle[1]);
  EXPECT_GT(middle[2], middle[1]);
}

// Counts pixels whose alpha lies strictly between 0 and 255, and those at 255.
void CountAlpha(const TPicture& picture, size_t& partial, size_t& opaque) {
  // Both results are reset here, so callers may pass variables already used. Fully transparent
  // pixels go into neither count.
  partial = opaque = 0;
  for (uint32_t row = 0; row < picture.Height; ++row)
    for (uint32_t x = 0; x < picture.Width; ++x) {
      const uint8_t a = picture.Alpha(x, row);
      partial += a != 0 && a != 255;
      opaque += a == 255;
    }
}

TEST(PictureContent, BoatAndSunAreCutOutWithCleanEdges) {
  for (const char* name : {"boat", "sun"}) {
    const TPicture picture = LoadBuilt(name);
    // Without a loaded picture w and h would be 0, and w - 1 would wrap around to a huge column.
    ASSERT_GT(picture.Bytes.size(), 70u) << name;
    const uint32_t w = picture.Width, h = picture.Height;
    for (const auto& [x, row] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(picture.Alpha(x, row), 0) << name << " corner " << x << "," << row;
    // At least an eighth of the picture must be exceeded by solid pixels: 38400 for the boat,
    // 204800 for the sun.
    size_t partial = 0, opaque = 0;
    CountAlpha(picture, partial, opaque);
    // Something solid is there, and soft alpha exists only along the anti-aliased
    // edges: a haze or glow would give the sun's shadow a grey halo.
    EXPECT_GT(opaque, size_t(w) * h / 8) << name;
    // With 100000 opaque pixels, for example, fewer than 5000 may be partly transparent.
    EXPECT_LT(partial, opaque / 20) << name;
  }
}

TEST(PictureContent, SunHasAMagentaCaptionBelowTheStar) {
  const TPicture sun = LoadBuilt("sun");
  ASSERT_EQ(sun.Bytes.size(), 70u + 4u * 1280 * 1280);
  // Rows are counted from the bottom: the caption lives in the lowest fifth.
  size_t below = 0, above = 0;
  // sun.Height / 5 is 256, so rows 0 to 255 count as below and the rest as above.
  for (uint32_t row = 0; row < sun.Height; ++row)
    for (uint32_t x = 0; x < sun.Width; ++x) {
      const uint8_t* p = sun.Pixel(x, row);  // B, G, R, A
      // Asking for full alpha leaves out the blended edge pixels. A pixel of blue 180, green 60,
      // red 230 and alpha 255 counts; raising its green to 110 rules it out.
      const bool magenta = p[3] == 255 && p[2] > 200 && p[0] > 120 && p[1] < 110;
      (row < sun.Height / 5 ? below : above) += magenta;
    }
  EXPECT_GT(below, 20000u);
  // The limit grows with the caption: 20001 magenta pixels below allow at most 1999 above.
  EXPECT_LT(above, below / 10);
}

TEST(PictureContent, BootScreenIsOpaqueGreyWithADarkLogo) {
  const TPicture boot = LoadBuilt("boot");
  ASSERT_EQ(boot.Bytes.size(), 70u + 4u * 1920 * 1080);
  for (uint32_t row = 0; row < boot.Height; ++row)
    for (uint32_t x = 0; x < boot.Width; ++x)
      ASSERT_EQ(boot.Alpha(x, row), 255) << "at " << x << "," << row;
  const uint8_t* corner = boot.Pixel(5, 5);
  EXPECT_NEAR(corner[0], corner[1], 8) << "grey: nearly equal channels";
  EXPECT_NEAR(corner[2], corner[1], 8) << "grey: nearly equal channels";
  EXPECT_GT(corner[1], 120);
  size_t dark = 0;  // in the middle third
  // These bounds are the middle third of 1080 rows and of 1920 columns, 230400 pixels in all, so
  // the logo has to darken under a twentieth of them. Only the green channel is compared.
  for (uint32_t row = 360; row < 720; ++row)
    for (uint32_t x = 640; x < 1280; ++x) dark += boot.Pixel(x, row)[1] < 70;
  EXPECT_GT(dark, 10000u);
}

TEST(PictureContent, WaterIsATreeLineInTheLowest252Rows) {
  const TPicture water = LoadBuilt("water");
  ASSERT_EQ(water.Bytes.size(), 70u + 4u * 1920 * 1080);
  for (uint32_t row = 252; row < water.Height; ++row)
    for (uint32_t x = 0; x < water.Width; ++x)
      ASSERT_EQ(water.Alpha(x, row), 0) << "at " << x << ", row " << row << " from the bottom";
  for (uint32_t x = 0; x < water.Width; ++x) {
    const uint8_t* p = water.Pixel(x, 0);
    ASSERT_EQ(p[3], 255) << "bottom row at " << x;
    ASSERT_LT(std::max({p[0], p[1], p[2]}), 64) << "bottom row at " << x;
  }
  // The band is not a flat wall: its top rows let the sky through in places
  // and the tallest trees reach them.
  size_t clear = 0, solid = 0;
  // Row 200 lies inside the 252-row band. Partly transparent pixels are counted in neither sum, so
  // the two need not add up to 1920.
  for (uint32_t x = 0; x < water.Width; ++x) {
    clear += water.Alpha(x, 200) == 0;
    solid += water.Alpha(x, 200) == 255;
  }
  EXPECT_GT(clear, 200u);
  EXPECT_GT(solid, 100u);
}

// The desktop icon at the usual icon-theme sizes, as the build draws it.
const int IconSides[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The file name is the same for every size; only the folder tells them apart.
fs::path BuiltIcon(int side) {
  return fs::path(MORVEL_ASSET_DIR) / "icons" / std::to_string(side) / "nalvo-rumo-mrvel.png";
}

// PNG stores its numbers with the highest byte first, the reverse of BMP: 00 00 01 00 in hex gives
// 256.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
}

TEST(Icon, EveryUsualSideIsAnRGBAPNGOfThatSide) {
  for (const int side : IconSides) {
    const auto bytes = ReadFile(BuiltIcon(side));
    // The 8-byte signature and the complete IHDR chunk of 25 bytes make 33, so the reads below, up
    // to byte 25, stay inside the file.
    ASSERT_GT(bytes.size(), 33u) << side;
    const std::string signature(bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << side;
    // The chunk's type follows the signature and the 4-byte chunk length, and its data starts at
    // byte 16 with the width.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR") << side;
    EXPECT_EQ(BigEndian32(bytes, 16), uint32_t(side)) << "width";
    EXPECT_EQ(BigEndian32(bytes, 20), uint32_t(side)) << "height";
    EXPECT_EQ(bytes[24], 8) << side << ": bit depth";
    EXPECT_EQ(bytes[25], 6) << side << ": colour type RGBA";
  }
}

TEST(Icon, IsTheStarFillingTheSquareOnATransparentGround) {
  // Owning the surface through unique_ptr frees it even when an ASSERT leaves the test early.
  struct TSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  const std::unique_ptr<cairo_surface_t, TSurfaceDeleter> icon(
      cairo_image_surface_create_from_png(BuiltIcon(256).c_str()));
  // cairo reports a failed load through the surface's status, not through a null pointer, so this
  // must come before any access to the pixels.
  ASSERT_EQ(cairo_surface_status(icon.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(icon.get()), 256);
  const unsigned char* data = cairo_image_surface_get_data(icon.get());
  const int stride = cairo_image_surface_get_stride(icon.get());
  // cairo keeps a pixel as one native 32-bit word with alpha in the top eight bits, and its rows
  // run from the top down, unlike those of TPicture. Rows are stride bytes apart, so y is scaled
  // in bytes before the cast.
  const auto alpha = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x] >> 24;
  };
  for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}})
    EXPECT_EQ(alpha(x, y), 0u) << "corner " << x << "," << y;
  // The golden disc in the middle, opaque and warm (red above blue).
  EXPECT_EQ(alpha(128, 128), 255u);
  const uint32_t middle = reinterpret_cast<const uint32_t*>(data + 128 * size_t(stride))[128];
  EXPECT_GT((middle >> 16) & 0xFF, middle & 0xFF);
  // The upper point reaches the top edge: the star fills the square.
  uint32_t top = 0;
  // Searches a block 32 wide and 8 high around the middle of the top edge; a single opaque pixel
  // is enough.
  for (int y = 0; y < 8; ++y)
    for (int x = 112; x < 144; ++x) top = std::max(top, alpha(x, y));
  EXPECT_EQ(top, 255u);
}

TEST(Icon, IsDrawnDeterministically) {
  TScratch scratch;
  ASSERT_FALSE(scratch.Path.empty());
  // The icon is drawn from the sun's parameter file, takes no font and expects its side as the
  // last argument.
  const std::string command = Quote(MORVEL_PICGEN) + " icon " + Quote(ParamFile("sun")) + " ";
  ASSERT_EQ(RunCommand(command + Quote(scratch.Path / "first.png") + " 48"), 0);
  ASSERT_EQ(RunCommand(command + Quote(scratch.Path / "second.png") + " 48"), 0);
  const auto first = ReadFile(scratch.Path / "first.png");
  // Needed because two missing files would compare equal.
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == ReadFile(scratch.Path / "second.png")) << "differs between two runs";
  EXPECT_TRUE(first == ReadFile(BuiltIcon(48))) << "differs from the build's copy";
}

// Replaces the first occurrence of token in text.
std::string Substitute(const std::string& text, const std::string& token, const std::string& value) {
  // Only one occurrence is replaced, so a row may use each placeholder once. A text without the
  // token comes back unchanged, which lets every row pass through both substitutions.
  const auto at = text.find(token);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + value + text.substr(at + token.size());
}

struct TBadRun {
  const char* What;
  std::string Arguments;  // after the picgen path; OUT stands for the output file
  std::string Parameters;  // written to the scratch parameter file "bad.txt" when not empty
  // The table expects 2 when picgen gets no arguments at all and 1 in its other rows.
  int ExitCode;
};

TEST(Picgen, FailsWithoutWritingAPicture) {
  // A valid parameter file, so that in its row only the picture's name is wrong.
  const std::string good = Quote(ParamFile("boat"));
  const TBadRun runs[] = {
      {"no arguments", "", "", 2},
      {"unknown picture", "lighthouse " + good + " OUT", "", 1},
      {"missing parameter file", "boat /nonexistent/boat.txt OUT", "", 1},
      {"sun without the font", "sun " + Quote(ParamFile("sun")) + " OUT", "", 1},
      {"sun with a missing font", "sun " + Quote(ParamFile("sun")) + " OUT /nonexistent.ttf", "",
       1},
      {"missing key", "boat BAD OUT", "seed 1\n", 1},
      {"key without value", "boat BAD OUT", "seed\n", 1},
      {"number that is not one", "boot BAD OUT",
       "ground #b9b9bd\nink #2a2a30\nlogo_y high\nlogo_size 170\nspinner_y 790\n"
       "spinner_radius 30\n",
       1},
      {"colour that is not one", "boot BAD OUT",
       "ground grey\nink #2a2a30\nlogo_y 470\nlogo_size 170\nspinner_y 790\nspinner_radius 30\n",
       1},
      {"unknown snack", "boat BAD OUT",
       "seed 1\nsnack pancake\ntray 320 205 560 420 115 74 7\nsnack_box 105 92 430 136\n", 1},
      {"unwritable output", "boot " + Quote(ParamFile("boot")) + " /nonexistent/dir/x.bmp", "",
       1},
      {"icon without a side", "icon " + Quote(ParamFile("sun")) + " OUT", "", 1},
      {"icon with a side that is not a number", "icon " + Quote(ParamFile("sun")) + " OUT 48px", "",
       1},
      {"icon of side 0", "icon " + Quote(ParamFile("sun")) + " OUT 0", "", 1},
      {"icon into an unwritable place", "icon " + Quote(ParamFile("sun")) + " /nonexistent/x.png 48",
       "", 1},
  };
  for (const TBadRun& run : runs) {
    // A fresh folder for each run, so a file left by one row cannot be mistaken for the output of
    // the next.
    TScratch scratch;
    ASSERT_FALSE(scratch.Path.empty());
    const fs::path output = scratch.Path / "out.bmp";
    const fs::path params = scratch.Path / "bad.txt";
    // The temporary stream is closed at the end of this statement, so the parameters are on disk
    // before picgen starts.
    if (!run.Parameters.empty()) std::ofstream(params) << run.Parameters;
    const std::string arguments =
        Substitute(Substitute(run.Arguments, "OUT", Quote(output)), "BAD", Quote(params));
    // Comparing the exact code tells a reported error from a crash or a missing program, for which
    // a shell gives 128 plus the signal number or 127.
    EXPECT_EQ(RunCommand(Quote(MORVEL_PICGEN) + " " + arguments + " 2>/dev/null"), run.ExitCode)
        << run.What;
    EXPECT_FALSE(fs::exists(output)) << run.What;
    // A failed run must not leave a half-written file under this name either.
    EXPECT_FALSE(fs::exists(output.string() + ".partial")) << run.What;
  }
}

}  // namespace
