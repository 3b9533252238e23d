// The horizon picture: a dark tree line of pines and leafy crowns in two depths
// along the bottom edge, everything above it fully transparent. The renderer
// stretches it vertically between 0.875 and 1.625 times, so the shapes are
// upright, pointed and layered: they read as trees at every stretch. Depends on Cairo.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw.h"
#include "pictures.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

// Adds a pine: a trunk and tiers of drooping, slightly ragged boughs.
void PinePath(cairo_t* cr, double x, double base, double height, double width,
              TSeededRandom& random) {
  const double trunk = width * 0.08;
  cairo_rectangle(cr, x - trunk, base - height * 0.2, trunk * 2, height * 0.2 + 2);
  const int tiers = 4 + random.Below(3);
  const double top = base - height;
  for (int t = 0; t < tiers; ++t) {
    const double f = double(t) / tiers;  // 0 at the lowest tier
    const double tierBottom = base - height * (0.12 + 0.8 * f);
    const double tierTop = top + height * 0.02 * t;
    const double half = width / 2 * (1.0 - 0.78 * f) * random.Uniform(0.85, 1.1);
    cairo_move_to(cr, x, tierTop);
    cairo_curve_to(cr, x + half * 0.3, tierBottom - (tierBottom - tierTop) * 0.45,
                   x + half * 0.8, tierBottom - (tierBottom - tierTop) * 0.1, x + half,
                   tierBottom + half * 0.08);
    cairo_line_to(cr, x + half * 0.55, tierBottom - half * 0.03);
    cairo_line_to(cr, x + half * 0.3, tierBottom + half * 0.06);
    cairo_line_to(cr, x, tierBottom - half * 0.02);
    cairo_line_to(cr, x - half * 0.3, tierBottom + half * 0.06);
    cairo_line_to(cr, x - half * 0.55, tierBottom - half * 0.03);
    cairo_line_to(cr, x - half, tierBottom + half * 0.08);
    cairo_curve_to(cr, x - half * 0.8, tierBottom - (tierBottom - tierTop) * 0.1,
                   x - half * 0.3, tierBottom - (tierBottom - tierTop) * 0.45, x, tierTop);
    cairo_close_path(cr);
  }
}

// Adds a leafy tree: a short trunk under a crown of overlapping lobes, taller than wide.
void CrownPath(cairo_t* cr, double x, double base, double height, double width,
               TSeededRandom& random) {
  const double trunk = width * 0.07;
  cairo_rectangle(cr, x - trunk, base - height * 0.45, trunk * 2, height * 0.45 + 2);
  // Irregular lobes of different sizes, so a crown never reads as a plain ball.
  const int lobes = 10 + random.Below(5);
  for (int i = 0; i < lobes; ++i) {
    const double t = double(i) / (lobes - 1);
    const double angle = M_PI * (0.92 + 1.16 * t) + random.Uniform(-0.12, 0.12);
    const double r = width * random.Uniform(0.12, 0.26);
    const double ox = std::cos(angle) * width * random.Uniform(0.26, 0.38);
    const double oy = std::sin(angle) * height * random.Uniform(0.25, 0.36);
    EllipsePath(cr, x + ox, base - height * 0.6 + oy, r, r * 1.3);
  }
  EllipsePath(cr, x, base - height * 0.55, width * 0.4, height * 0.3);
}

// Adds a bumpy strip of undergrowth from x0 to x1 whose top lies near base - height.
void ScrubPath(cairo_t* cr, double base, double height, TSeededRandom& random) {
  cairo_move_to(cr, -10, Height + 10);
  cairo_line_to(cr, -10, base - height);
  for (double x = -10; x < Width + 10;) {
    const double step = random.Uniform(25, 70);
    const double peak = base - height * random.Uniform(0.75, 1.25);
    cairo_curve_to(cr, x + step * 0.2, peak, x + step * 0.8, peak, x + step,
                   base - height * random.Uniform(0.7, 0.9));
    x += step;
  }
  cairo_line_to(cr, Width + 10, Height + 10);
  cairo_close_path(cr);
}

// One depth of forest: undergrowth plus a row of trees whose heights wander,
// spaced so the sky shows between some of them.
void PaintForest(cairo_t* cr, const TParams& params, const std::vector<std::string>& layer,
                 TSeededRandom& random) {
  const auto number = [&](size_t i) { return params.ToNumber(layer[i], "forest"); };
  const double scrub = number(0), low = number(1), high = number(2);
  const double gapMin = number(3), gapMax = number(4), pines = number(5);
  const TColour colour = params.ToColour(layer[6], "forest");
  const double base = Height + 4;
  ScrubPath(cr, base, scrub, random);
  for (double x = random.Uniform(-40, 0); x < Width + 60; x += random.Uniform(gapMin, gapMax)) {
    // A slow wave over the width, so the line has hills and hollows rather than noise.
    const double wave = 0.5 + 0.5 * std::sin(x / Width * 2 * M_PI * 1.5 + low);
    const double height = low + (high - low) * (0.35 * wave + 0.65 * random.Uniform(0, 1));
    if (random.Uniform(0, 1) < pines)
      PinePath(cr, x, base, height, height * random.Uniform(0.42, 0.56), random);
    else
      CrownPath(cr, x, base, height, height * random.Uniform(0.5, 0.62), random);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  SetColour(cr, colour);
  cairo_fill(cr);
}

}  // namespace

// Draws the tree line.
TCanvas DrawWater(const TParams& params) {
  TCanvas canvas(Width, Height);
  cairo_t* cr = canvas.Context();
  TSeededRandom random(uint64_t(params.Int("seed")));

  // Nothing may reach above the band: the rows over it stay exactly transparent.
  const double band = params.Number("band");
  cairo_rectangle(cr, 0, Height - band, Width, band);
  cairo_clip(cr);
  for (const auto& layer : params.All("forest")) {
    if (layer.size() != 7)
      throw std::runtime_error("forest: needs scrub, low, high, gap min, gap max, pines, colour");
    PaintForest(cr, params, layer, random);
  }
  return canvas;
}
