// Snacks and paper trays: shapes, palettes and crumb texture.
#include "snacks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The shared palette: warm fried browns, white cardboard, sauces.
constexpr TColour Ink{0.22, 0.10, 0.05};          // outline of fried food
constexpr TColour TrayInk{0.36, 0.29, 0.38};      // outline of the paper
constexpr TColour CrustLight{0.93, 0.68, 0.31};
constexpr TColour CrustMid{0.80, 0.49, 0.16};
constexpr TColour CrustDark{0.53, 0.28, 0.08};
constexpr TColour CrumbDark{0.45, 0.22, 0.06};
constexpr TColour CrumbLight{0.99, 0.83, 0.52};
constexpr TColour MeatLight{0.66, 0.33, 0.19};
constexpr TColour MeatDark{0.34, 0.14, 0.07};
constexpr TColour Mustard{0.97, 0.78, 0.12};
constexpr TColour MustardInk{0.55, 0.38, 0.02};
constexpr TColour Curry{0.80, 0.13, 0.09};
constexpr TColour CurryInk{0.40, 0.04, 0.03};
constexpr TColour Mayo{1.00, 0.96, 0.84};
constexpr TColour MayoInk{0.62, 0.55, 0.40};
constexpr TColour Onion{0.97, 0.95, 0.90};
constexpr TColour FryLight{1.00, 0.85, 0.38};
constexpr TColour FryDark{0.88, 0.58, 0.16};
constexpr TColour FryInk{0.50, 0.30, 0.05};
constexpr TColour Paper{1.00, 0.99, 0.97};
constexpr TColour PaperShade{0.86, 0.82, 0.87};
constexpr TColour PaperDeep{0.74, 0.69, 0.77};

// Fills the current path with a top-to-bottom gradient between y0 and y1.
void FillVertical(cairo_t* cr, double y0, double y1, const TColour& top, const TColour& middle,
                  const TColour& bottom) {
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, y0, 0, y1);
  AddStop(fill, 0.0, top);
  AddStop(fill, 0.45, middle);
  AddStop(fill, 1.0, bottom);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
}

// Strokes the current path with the outline colour and width.
void Outline(cairo_t* cr, const TColour& ink, double width) {
  SetColour(cr, ink);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

// Sprinkles breadcrumb specks inside the current path (which it consumes as a clip).
void Crumbs(cairo_t* cr, double x, double y, double w, double h, double size,
            TSeededRandom& random) {
  cairo_save(cr);
  cairo_clip(cr);
  const int count = int(w * h / (size * size * 14));
  for (int i = 0; i < count; ++i) {
    const double cx = random.Uniform(x, x + w);
    const double cy = random.Uniform(y, y + h);
    const bool dark = random.Below(3) != 0;
    SetColour(cr, dark ? CrumbDark : CrumbLight, dark ? 0.45 : 0.7);
    EllipsePath(cr, cx, cy, size * random.Uniform(0.6, 1.2), size * random.Uniform(0.5, 0.9));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// A soft shine along the upper part of a rounded body.
void Shine(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  CapsulePath(cr, x + w * 0.12, y + h * 0.14, w * 0.62, h * 0.2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.28);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Strokes a sauce line along the current path: a dark rim, then the sauce.
void Sauce(cairo_t* cr, const TColour& sauce, const TColour& ink, double width) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetColour(cr, ink);
  cairo_set_line_width(cr, width * 1.45);
  cairo_stroke_preserve(cr);
  SetColour(cr, sauce);
  cairo_set_line_width(cr, width);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);  // a wet highlight
  cairo_set_line_width(cr, width * 0.3);
  cairo_stroke(cr);
}

// Adds a zigzag from (x0, y) to (x1, y) with the given amplitude and number of turns.
void ZigzagPath(cairo_t* cr, double x0, double x1, double y, double amplitude, int turns) {
  cairo_move_to(cr, x0, y);
  for (int i = 1; i <= turns; ++i) {
    const double t = double(i) / turns;
    const double xm = x0 + (x1 - x0) * (t - 0.5 / turns);
    const double sign = (i % 2) ? -1.0 : 1.0;
    cairo_curve_to(cr, xm - (x1 - x0) * 0.2 / turns, y + sign * amplitude,
                   xm + (x1 - x0) * 0.2 / turns, y + sign * amplitude, x0 + (x1 - x0) * t, y);
  }
}

// A croquette: a golden crumb-coated log with a dab of mustard.
void Croquette(cairo_t* cr, double x, double y, double w, double h, double ink,
               TSeededRandom& random) {
  CapsulePath(cr, x, y, w, h);
  FillVertical(cr, y, y + h, CrustLight, CrustMid, CrustDark);
  Crumbs(cr, x, y, w, h, h * 0.045, random);
  Shine(cr, x, y, w, h);
  CapsulePath(cr, x, y, w, h);
  Outline(cr, Ink, ink);
  // The mustard: a short fat squiggle on the top right.
  cairo_move_to(cr, x + w * 0.55, y + h * 0.28);
  cairo_curve_to(cr, x + w * 0.62, y + h * 0.05, x + w * 0.68, y + h * 0.45, x + w * 0.76,
                 y + h * 0.22);
  Sauce(cr, Mustard, MustardInk, h * 0.2);
}

// A frikandel "special": a long dark-brown roll under curry sauce, mayonnaise and onion.
void Frikandel(cairo_t* cr, double x, double y, double w, double h, double ink,
               TSeededRandom& random) {
  CapsulePath(cr, x, y, w, h);
  FillVertical(cr, y, y + h, MeatLight, Mix(MeatLight, MeatDark, 0.4), MeatDark);
  cairo_new_path(cr);
  Shine(cr, x, y, w, h);
  CapsulePath(cr, x, y, w, h);
  Outline(cr, Ink, ink);
  ZigzagPath(cr, x + h * 0.5, x + w - h * 0.5, y + h * 0.45, h * 0.26, 7);
  Sauce(cr, Curry, CurryInk, h * 0.22);
  ZigzagPath(cr, x + h * 0.9, x + w - h * 0.9, y + h * 0.5, h * 0.2, 6);
  Sauce(cr, Mayo, MayoInk, h * 0.14);
  const int onions = int(w / h * 4);
  for (int i = 0; i < onions; ++i) {
    const double cx = random.Uniform(x + h * 0.5, x + w - h * 0.5);
    const double cy = random.Uniform(y + h * 0.2, y + h * 0.75);
    const double side = h * random.Uniform(0.09, 0.14);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, random.Uniform(0, M_PI));
    RoundedRectPath(cr, -side / 2, -side / 2, side, side, side * 0.2);
    cairo_restore(cr);
    FillAndOutline(cr, Onion, MayoInk, ink * 0.35);
  }
}

// Bitterballen: a row of round crumbed balls, one with a dot of mustard beside it.
void Bitterballen(cairo_t* cr, double x, double y, double w, double h, double ink,
                  TSeededRandom& random) {
  const int count = std::max(2, int(w / h + 0.6));
  const double step = (w - h) / (count - 1);
  for (int i = 0; i < count; ++i) {
    const double cx = x + h / 2 + i * step;
    const double cy = y + h / 2 + random.Uniform(-0.04, 0.04) * h;
    const double r = h * random.Uniform(0.46, 0.5);
    cairo_pattern_t* fill = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.1,
                                                        cx, cy, r);
    AddStop(fill, 0.0, CrustLight);
    AddStop(fill, 0.6, CrustMid);
    AddStop(fill, 1.0, CrustDark);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    Crumbs(cr, cx - r, cy - r, 2 * r, 2 * r, h * 0.05, random);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    Outline(cr, Ink, ink);
  }
  cairo_move_to(cr, x + w * 0.5, y + h * 0.2);
  cairo_line_to(cr, x + w * 0.52, y + h * 0.22);
  Sauce(cr, Mustard, MustardInk, h * 0.3);
}

// Fries: a heap of sticks lying roughly lengthwise, with a blob of mayonnaise.
void Fries(cairo_t* cr, double x, double y, double w, double h, double ink,
           TSeededRandom& random) {
  const int count = 14;
  const double thickness = h * 0.2;
  for (int i = 0; i < count; ++i) {
    const double length = w * random.Uniform(0.45, 0.75);
    const double cx = random.Uniform(x + length * 0.45, x + w - length * 0.45);
    const double cy = random.Uniform(y + thickness, y + h - thickness);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, random.Uniform(-0.18, 0.18));
    RoundedRectPath(cr, -length / 2, -thickness / 2, length, thickness, thickness * 0.25);
    cairo_pattern_t* fill = cairo_pattern_create_linear(-length / 2, 0, length / 2, 0);
    AddStop(fill, 0.0, FryDark);
    AddStop(fill, 0.15, FryLight);
    AddStop(fill, 0.85, FryLight);
    AddStop(fill, 1.0, FryDark);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_restore(cr);
    Outline(cr, FryInk, ink * 0.6);
  }
  // The mayonnaise: three overlapping dollops.
  const double mx = x + w * 0.6, my = y + h * 0.45, mr = h * 0.22;
  for (int i = 0; i < 3; ++i) cairo_arc(cr, mx + (i - 1) * mr * 1.1, my + (i == 1 ? -mr * 0.5 : 0), mr, 0, 2 * M_PI);
  SetColour(cr, MayoInk);
  cairo_set_line_width(cr, ink * 1.2);
  cairo_stroke_preserve(cr);
  SetColour(cr, Mayo);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_arc(cr, mx - mr * 0.3, my - mr * 0.9, mr * 0.25, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

// Maps a parameter-file name to a snack.
TSnack SnackByName(const std::string& name) {
  if (name == "croquette") return TSnack::Croquette;
  if (name == "frikandel") return TSnack::Frikandel;
  if (name == "bitterballen") return TSnack::Bitterballen;
  if (name == "fries") return TSnack::Fries;
  throw std::runtime_error("unknown snack '" + name + "'");
}

// Draws one snack in its box.
void DrawSnack(cairo_t* cr, TSnack snack, double x, double y, double w, double h,
               double outline, TSeededRandom& random) {
  cairo_save(cr);
  cairo_new_path(cr);
  switch (snack) {
    case TSnack::Croquette: Croquette(cr, x, y, w, h, outline, random); break;
    case TSnack::Frikandel: Frikandel(cr, x, y, w, h, outline, random); break;
    case TSnack::Bitterballen: Bitterballen(cr, x, y, w, h, outline, random); break;
    case TSnack::Fries: Fries(cr, x, y, w, h, outline, random); break;
  }
  cairo_restore(cr);
}

// Draws the tray from above: a white rim around a shaded floor, with folded corners.
void DrawTrayFromAbove(cairo_t* cr, double x, double y, double w, double h, double outline,
                       double& floorX, double& floorY, double& floorW, double& floorH) {
  const double rim = h * 0.13;
  const double corner = h * 0.22;
  RoundedRectPath(cr, x, y, w, h, corner);
  FillVertical(cr, y, y + h, Paper, Paper, PaperShade);
  Outline(cr, TrayInk, outline);

  floorX = x + rim;
  floorY = y + rim;
  floorW = w - 2 * rim;
  floorH = h - 2 * rim;
  RoundedRectPath(cr, floorX, floorY, floorW, floorH, corner * 0.6);
  FillVertical(cr, floorY, floorY + floorH, PaperDeep, PaperShade, Paper);
  Outline(cr, TrayInk, outline * 0.5);

  // The folds where the walls of the cardboard meet at each corner.
  SetColour(cr, TrayInk, 0.6);
  cairo_set_line_width(cr, outline * 0.4);
  const double inset = corner * 0.3;
  const double cornersX[2] = {x + inset, x + w - inset};
  const double cornersY[2] = {y + inset, y + h - inset};
  const double floorsX[2] = {floorX + corner * 0.2, floorX + floorW - corner * 0.2};
  const double floorsY[2] = {floorY + corner * 0.2, floorY + floorH - corner * 0.2};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      cairo_move_to(cr, cornersX[i], cornersY[j]);
      cairo_line_to(cr, floorsX[i], floorsY[j]);
    }
  cairo_stroke(cr);
}

// Draws the inside of the tray that shows above the front wall.
void DrawTrayOpening(cairo_t* cr, const TSideTray& tray) {
  EllipsePath(cr, tray.CentreX, tray.RimY, tray.TopWidth / 2, tray.OpeningHeight / 2);
  FillVertical(cr, tray.RimY - tray.OpeningHeight / 2, tray.RimY + tray.OpeningHeight / 2,
               PaperDeep, PaperShade, Paper);
  Outline(cr, TrayInk, tray.Outline);
}

// Draws the front wall: from the near half of the rim down to the narrower flat bottom.
void DrawTrayFront(cairo_t* cr, const TSideTray& tray) {
  const double left = tray.CentreX - tray.TopWidth / 2;
  const double right = tray.CentreX + tray.TopWidth / 2;
  const double bottom = tray.RimY + tray.Depth;
  const double bottomLeft = tray.CentreX - tray.BottomWidth / 2;
  const double bottomRight = tray.CentreX + tray.BottomWidth / 2;
  const double round = tray.Depth * 0.3;

  // The near half of the rim ellipse, then down the right wall, along the
  // bottom with rounded corners, and up the left wall.
  cairo_save(cr);
  cairo_translate(cr, tray.CentreX, tray.RimY);
  cairo_scale(cr, tray.TopWidth / 2, tray.OpeningHeight / 2);
  cairo_arc_negative(cr, 0, 0, 1, M_PI, 0);
  cairo_restore(cr);
  cairo_line_to(cr, right, tray.RimY);
  cairo_curve_to(cr, right - (right - bottomRight) * 0.4, tray.RimY + tray.Depth * 0.6,
                 bottomRight, bottom - round, bottomRight - round, bottom);
  cairo_line_to(cr, bottomLeft + round, bottom);
  cairo_curve_to(cr, bottomLeft, bottom - round, left + (bottomLeft - left) * 0.4,
                 tray.RimY + tray.Depth * 0.6, left, tray.RimY);
  cairo_close_path(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(left, 0, right, 0);
  AddStop(fill, 0.0, PaperShade);
  AddStop(fill, 0.3, Paper);
  AddStop(fill, 0.7, Paper);
  AddStop(fill, 1.0, PaperDeep);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  Outline(cr, TrayInk, tray.Outline);

  // Pleats of the pressed cardboard, fanning out from the bottom.
  SetColour(cr, TrayInk, 0.35);
  cairo_set_line_width(cr, tray.Outline * 0.45);
  for (int i = -3; i <= 3; ++i) {
    if (i == 0) continue;
    const double top = tray.CentreX + i * tray.TopWidth * 0.13;
    const double foot = tray.CentreX + i * tray.BottomWidth * 0.13;
    const double topY = tray.RimY + tray.OpeningHeight / 2 *
                                        std::sqrt(std::max(0.0, 1 - std::pow(i * 0.26, 2)));
    cairo_move_to(cr, top, topY + tray.Outline);
    cairo_line_to(cr, foot, bottom - tray.Depth * 0.18);
  }
  cairo_stroke(cr);

  // The rolled rim along the near edge.
  cairo_save(cr);
  cairo_translate(cr, tray.CentreX, tray.RimY);
  cairo_scale(cr, tray.TopWidth / 2, tray.OpeningHeight / 2);
  cairo_arc_negative(cr, 0, 0, 1, M_PI, 0);
  cairo_restore(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SetColour(cr, Paper);
  cairo_set_line_width(cr, tray.Outline * 2.4);
  cairo_stroke_preserve(cr);
  SetColour(cr, TrayInk);
  cairo_set_line_width(cr, tray.Outline * 0.6);
  cairo_stroke(cr);
}
