// The sun picture: five snack trays pointing outwards as a five-pointed star
// around a golden disc, with a one-word caption below, transparent around them.
// Depends on the snack shapes and on FreeType for the caption's glyph outlines.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <memory>
#include <stdexcept>

#include "pictures.h"
#include "snacks.h"

namespace {

constexpr int Side = 1280;

struct TFreeTypeDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct TFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using TLibraryRef = std::unique_ptr<std::remove_pointer_t<FT_Library>, TFreeTypeDeleter>;
using TFaceRef = std::unique_ptr<std::remove_pointer_t<FT_Face>, TFaceDeleter>;

// Where one glyph's outline goes: font units to canvas units, y flipped.
struct TGlyphPen {
  cairo_t* Cr;
  double X, Y, Scale;
  double LastX, LastY;  // current point in font units, for the quadratic segments
};

double PenX(const TGlyphPen& pen, FT_Pos x) { return pen.X + double(x) * pen.Scale; }
double PenY(const TGlyphPen& pen, FT_Pos y) { return pen.Y - double(y) * pen.Scale; }

int MoveTo(const FT_Vector* to, void* user) {
  auto& pen = *static_cast<TGlyphPen*>(user);
  cairo_close_path(pen.Cr);
  cairo_move_to(pen.Cr, PenX(pen, to->x), PenY(pen, to->y));
  pen.LastX = double(to->x);
  pen.LastY = double(to->y);
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto& pen = *static_cast<TGlyphPen*>(user);
  cairo_line_to(pen.Cr, PenX(pen, to->x), PenY(pen, to->y));
  pen.LastX = double(to->x);
  pen.LastY = double(to->y);
  return 0;
}

// TrueType outlines are quadratic; Cairo draws cubics, which hold them exactly.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& pen = *static_cast<TGlyphPen*>(user);
  const double c1x = pen.LastX + 2.0 / 3.0 * (double(control->x) - pen.LastX);
  const double c1y = pen.LastY + 2.0 / 3.0 * (double(control->y) - pen.LastY);
  const double c2x = double(to->x) + 2.0 / 3.0 * (double(control->x) - double(to->x));
  const double c2y = double(to->y) + 2.0 / 3.0 * (double(control->y) - double(to->y));
  cairo_curve_to(pen.Cr, pen.X + c1x * pen.Scale, pen.Y - c1y * pen.Scale, pen.X + c2x * pen.Scale,
                 pen.Y - c2y * pen.Scale, PenX(pen, to->x), PenY(pen, to->y));
  pen.LastX = double(to->x);
  pen.LastY = double(to->y);
  return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
            void* user) {
  auto& pen = *static_cast<TGlyphPen*>(user);
  cairo_curve_to(pen.Cr, PenX(pen, control1->x), PenY(pen, control1->y), PenX(pen, control2->x),
                 PenY(pen, control2->y), PenX(pen, to->x), PenY(pen, to->y));
  pen.LastX = double(to->x);
  pen.LastY = double(to->y);
  return 0;
}

// Loads the unhinted, unscaled outline of a character; throws if the font lacks it.
void LoadOutline(FT_Face face, unsigned long character) {
  const FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING |
                                                   FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    throw std::runtime_error(std::string("the font has no outline for '") + char(character) + "'");
}

// Draws the caption centred on (centreX, baseline): the letters' outlines from
// the font, each letter tilted and lifted a little for a hand-lettered bounce,
// filled in colour over a thick dark contour.
void DrawCaption(cairo_t* cr, const TParams& params, const std::string& fontPath,
                 TSeededRandom& random) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) throw std::runtime_error("cannot start FreeType");
  TLibraryRef library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0)
    throw std::runtime_error("cannot open the font " + fontPath);
  TFaceRef face(rawFace);

  const std::string text = params.Text("caption");
  const double size = params.Number("caption_size");
  const double baseline = params.Number("caption_baseline");
  const double spacing = params.Number("caption_spacing");
  const double scale = size / double(face->units_per_EM);

  double width = 0;
  for (unsigned char c : text) {
    LoadOutline(face.get(), c);
    width += double(face->glyph->advance.x) * scale + spacing;
  }
  width -= spacing;

  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;

  double x = Side / 2.0 - width / 2;
  cairo_new_path(cr);
  for (unsigned char c : text) {
    LoadOutline(face.get(), c);
    const double advance = double(face->glyph->advance.x) * scale;
    cairo_save(cr);
    // Tilt each letter about its own middle.
    const double middle = x + advance / 2;
    cairo_translate(cr, middle, baseline - size * 0.35);
    cairo_rotate(cr, random.Uniform(-0.07, 0.07));
    cairo_translate(cr, -middle, -(baseline - size * 0.35));
    TGlyphPen pen{cr, x, baseline + random.Uniform(-0.03, 0.03) * size, scale, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &pen) != 0)
      throw std::runtime_error("cannot read a glyph outline");
    cairo_close_path(cr);
    cairo_restore(cr);
    x += advance + spacing;
  }

  // Comic Neue's strokes are slim: a stroke in the fill's own colour thickens
  // the letters, and a wider dark stroke under it gives the contour.
  const auto outline = params.All("caption_outline").front();
  if (outline.size() != 2) throw std::runtime_error("caption_outline: needs a colour and a width");
  const double bold = params.Number("caption_bold");
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetColour(cr, params.ToColour(outline[0], "caption_outline"));
  cairo_set_line_width(cr, bold + params.ToNumber(outline[1], "caption_outline"));
  cairo_stroke_preserve(cr);
  // A top-to-bottom sheen so the word pops against the sky.
  const TColour colour = params.Colour("caption_colour");
  cairo_pattern_t* fill =
      cairo_pattern_create_linear(0, baseline - size * 0.75, 0, baseline);
  AddStop(fill, 0.0, Mix(colour, {1, 1, 1}, 0.45));
  AddStop(fill, 0.5, colour);
  AddStop(fill, 1.0, Scale(colour, 0.75));
  cairo_set_source(cr, fill);
  cairo_set_line_width(cr, bold);
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
}

// Draws the golden disc in the middle of the star.
void DrawDisc(cairo_t* cr, const TParams& params, double cx, double cy, double outline) {
  const double radius = params.Number("disc_radius");
  const TColour inner = params.Colour("disc_inner");
  const TColour outer = params.Colour("disc_outer");
  cairo_pattern_t* fill = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3,
                                                      radius * 0.1, cx, cy, radius);
  AddStop(fill, 0.0, Mix(inner, {1, 1, 1}, 0.5));
  AddStop(fill, 0.4, inner);
  AddStop(fill, 1.0, outer);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  SetColour(cr, params.Colour("disc_ink"));
  cairo_set_line_width(cr, outline);
  cairo_stroke(cr);
  // A ring of short rays inside the rim, like a sun stamped on a snack-bar sign.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SetColour(cr, Mix(inner, {1, 1, 1}, 0.6), 0.9);
  cairo_set_line_width(cr, outline * 0.8);
  for (int i = 0; i < 10; ++i) {
    const double angle = (i + 0.5) * M_PI / 5 - M_PI / 2;
    cairo_move_to(cr, cx + std::cos(angle) * radius * 0.55, cy + std::sin(angle) * radius * 0.55);
    cairo_line_to(cr, cx + std::cos(angle) * radius * 0.75, cy + std::sin(angle) * radius * 0.75);
  }
  cairo_stroke(cr);
}

// Draws the five trays pointing outwards from (cx, cy) and the disc over their
// inner ends, in the sun's own units.
void DrawStar(cairo_t* cr, const TParams& params, double cx, double cy, TSeededRandom& random) {
  const double inner = params.Number("tray_inner");
  const double length = params.Number("tray_length");
  const double width = params.Number("tray_width");
  const double outline = params.Number("outline");
  const auto snacks = params.All("snacks").front();
  if (snacks.size() != 5) throw std::runtime_error("snacks: needs five names");

  for (int i = 0; i < 5; ++i) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, -M_PI / 2 + i * 2 * M_PI / 5);  // the first point goes straight up
    double floorX, floorY, floorW, floorH;
    DrawTrayFromAbove(cr, inner, -width / 2, length, width, outline, floorX, floorY, floorW,
                      floorH);
    const double margin = floorH * 0.08;
    // The inner end of the tray hides under the disc, so the snack keeps to the outer part.
    const double start = floorX + std::max(0.0, params.Number("disc_radius") - inner) * 0.8;
    DrawSnack(cr, SnackByName(snacks[size_t(i)]), start + margin, floorY + margin,
              floorX + floorW - start - 2 * margin, floorH - 2 * margin, outline * 0.8, random);
    cairo_restore(cr);
  }
  DrawDisc(cr, params, cx, cy, outline);
}

}  // namespace

// Draws the sun.
TCanvas DrawSun(const TParams& params, const std::string& fontPath) {
  TCanvas canvas(Side, Side);
  cairo_t* cr = canvas.Context();
  TSeededRandom random(uint64_t(params.Int("seed")));

  // The renderer shows this square picture 1.25 times wider than tall; draw
  // everything narrower by the same factor so it looks round on the screen.
  const double squeeze = params.Number("squeeze");
  cairo_translate(cr, Side / 2.0, 0);
  cairo_scale(cr, squeeze, 1);
  cairo_translate(cr, -Side / 2.0, 0);

  DrawStar(cr, params, Side / 2.0, params.Number("star_centre"), random);
  DrawCaption(cr, params, fontPath, random);
  return canvas;
}

// Draws the icon.
TCanvas DrawIcon(const TParams& params, int side) {
  if (side < 1 || side > 1024) throw std::runtime_error("icon: the side must be 1 to 1024 pixels");
  TCanvas canvas(side, side);
  cairo_t* cr = canvas.Context();
  TSeededRandom random(uint64_t(params.Int("seed")));
  // The farthest the star reaches from its centre: a tray's outer corner and its contour.
  const double reach = std::hypot(params.Number("tray_inner") + params.Number("tray_length"),
                                  params.Number("tray_width") / 2) +
                       params.Number("outline");
  const double scale = side / (2 * reach);
  cairo_scale(cr, scale, scale);
  DrawStar(cr, params, reach, reach, random);
  return canvas;
}
